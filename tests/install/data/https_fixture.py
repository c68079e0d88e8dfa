# Serves a folder on 127.0.0.1 (a free port) for the component download
# tests: https with the given certificate and key, or plain http when the
# certificate is "-". Each requested path is appended to LOG; DELAY seconds
# pass before each reply. With TRICKLE, every archive (".zip") is answered by
# a steady slow peer instead: TRICKLE bytes every tenth of a second, without a
# length and without end. Usage: https_fixture.py FOLDER CERT KEY LOG [DELAY
# [TRICKLE]]. Prints "PORT <n>" once it listens.
import functools
import http.server
import ssl
import sys
import time

folder, cert, key, log = sys.argv[1:5]
delay = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
trickle = int(sys.argv[6]) if len(sys.argv) > 6 else 0


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        time.sleep(delay)
        if trickle and self.path.endswith(".zip"):
            try:
                self.wfile.write(b"HTTP/1.0 200 OK\r\n\r\n")
                while True:
                    self.wfile.write(b"z" * trickle)
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                return
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
if cert != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
