# Plays the maker's host for the feedback tests: https on 127.0.0.1 (a free
# port) with the given certificate and key. Every POST is appended to LOG as
# one line "<path> <body>" (the body as it came, one line). Usage:
# form_post_fixture.py CERT KEY LOG. Prints "PORT <n>" once it listens.
import http.server
import ssl
import sys

cert, key, log = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("ascii", "replace")
        with open(log, "a") as f:
            f.write("%s %s %s\n" % (self.path, self.headers.get("Content-Type", ""), body))
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
