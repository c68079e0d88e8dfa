# An SMTP server on 127.0.0.1 that greets, answers EHLO (or HELO) and then says nothing
# more: a client waits until it gives up or is stopped. Each line received
# and each closed connection ("closed") go to --log. Prints "PORT <n>" once
# it accepts connections.
import argparse
import socket
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--log", required=True)
args = parser.parse_args()
lock = threading.Lock()


def log(line):
    with lock:
        with open(args.log, "a") as f:
            f.write(line + "\n")


def serve(conn):
    conn.sendall(b"220 127.0.0.1 ESMTP stalling\r\n")
    pending = b""
    while True:
        data = conn.recv(4096)
        if not data:
            log("closed")
            conn.close()
            return
        pending += data
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            log(line.decode("latin-1"))
            if line.upper().startswith(b"EHLO") or line.upper().startswith(b"HELO"):
                conn.sendall(b"250 127.0.0.1\r\n")


server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print("PORT %d" % server.getsockname()[1], flush=True)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
