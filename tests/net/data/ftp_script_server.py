# A scripted FTP peer on 127.0.0.1 for replies no real server gives: prints
# "FTP PORT <n>", takes one connection, greets, and answers each command
# line from a JSON table (command line -> reply text, "" for no reply, null
# to drop the line; a missing line gets "502 Not here."). The table's entry
# "" is the greeting ("220 Scripted." without it). The commands go to the
# log file.
#
#   ftp_script_server.py LOG '{"USER u": "331 Password.", ...}' [DATA close|stall]
#
# With DATA, PASV opens a data port of its own (the table's answer is not
# used) and RETR of any name answers 150 and sends DATA on the data
# connection; then "close" closes it and answers 226, while "stall" answers
# 226 at once and holds the data connection open without another byte, as a
# server whose data stalled on the way though it called the transfer done.
import json
import socket
import sys

log = open(sys.argv[1], "a", buffering=1)
table = json.loads(sys.argv[2])
data = sys.argv[3].encode() if len(sys.argv) > 4 else None
ending = sys.argv[4] if len(sys.argv) > 4 else ""
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print("FTP PORT %d" % server.getsockname()[1], flush=True)
connection, _ = server.accept()
connection.sendall((table.pop("", "220 Scripted.") + "\r\n").encode())
listener = None
held = []
buffer = b""
while True:
    received = connection.recv(4096)
    if not received:
        break
    buffer += received
    while b"\r\n" in buffer:
        line, buffer = buffer.split(b"\r\n", 1)
        text = line.decode("utf-8", "replace")
        log.write(text + "\n")
        if data is not None and text == "PASV":
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            connection.sendall(b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port // 256, port % 256))
            continue
        if data is not None and text.startswith("RETR ") and listener is not None:
            listener.settimeout(10)
            channel, _ = listener.accept()
            connection.sendall(b"150 Opening data connection.\r\n")
            channel.sendall(data)
            if ending == "close":
                channel.close()
            else:
                held.append(channel)
            connection.sendall(b"226 Transfer complete.\r\n")
            continue
        reply = table.get(text, "502 Not here.")
        if reply is None:
            connection.close()
            sys.exit(0)
        if reply:
            connection.sendall(reply.encode() + b"\r\n")
