# A scripted FTP peer on 127.0.0.1 for replies no real server gives: prints
# "FTP PORT <n>", takes one connection, greets, and answers each command
# line from a JSON table (command line -> reply text, "" for no reply, null
# to drop the line; a missing line gets "502 Not here."). The commands go to
# the log file.
#
#   ftp_script_server.py LOG '{"USER u": "331 Password.", ...}'
import json
import socket
import sys

log = open(sys.argv[1], "a", buffering=1)
table = json.loads(sys.argv[2])
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print("FTP PORT %d" % server.getsockname()[1], flush=True)
connection, _ = server.accept()
connection.sendall(b"220 Scripted.\r\n")
buffer = b""
while True:
    data = connection.recv(4096)
    if not data:
        break
    buffer += data
    while b"\r\n" in buffer:
        line, buffer = buffer.split(b"\r\n", 1)
        text = line.decode("utf-8", "replace")
        log.write(text + "\n")
        reply = table.get(text, "502 Not here.")
        if reply is None:
            connection.close()
            sys.exit(0)
        if reply:
            connection.sendall(reply.encode() + b"\r\n")
