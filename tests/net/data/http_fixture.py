# A small HTTP/1.0 server on 127.0.0.1 for the replies python's http.server
# does not give: redirects, short bodies, stalls, resets, endless and trickled
# bodies. Usage: http_fixture.py FILE [CERT KEY]
# (FILE served as /a/file.bin; with CERT and KEY over TLS, where a close sends
# no closing alert unless the path asks for one). Prints "PORT <n>" once it
# listens.
import http.server
import socket
import ssl
import struct
import sys
import time

payload = open(sys.argv[1], "rb").read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        p = self.path
        if p == "/a/moved":
            self.raw(b"HTTP/1.0 301 Moved\r\nlocation:   ../file.bin\r\n\r\n")
        elif p == "/abs-moved":
            self.raw(b"HTTP/1.0 302 Found\r\nServer: x\r\nLocation: /a/file.bin\r\n\r\n")
        elif p == "/loop":
            self.raw(b"HTTP/1.0 301 Moved\r\nLocation: /loop\r\n\r\n")
        elif p == "/a/file.bin":
            self.raw(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(payload) + payload)
        elif p == "/short":
            self.raw(b"HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + b"x" * 500)
        elif p == "/empty":
            self.raw(b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
        elif p in ("/noclen", "/noclen-alert"):
            self.raw(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + payload)
            if p == "/noclen-alert" and isinstance(self.connection, ssl.SSLSocket):
                try:
                    self.connection.unwrap()
                except OSError:
                    pass
        elif p == "/lower":
            self.raw(b"http/1.0 200 OK\r\ncontent-length: 5\r\n\r\nhello")
        elif p == "/nocontent":
            self.raw(b"HTTP/1.0 204 No Content\r\n\r\n")
        elif p == "/missing":
            self.raw(b"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")
        elif p == "/headerclose":
            self.raw(b"HTTP/1.0 200 OK\r\nServer: x\r\n")
        elif p in ("/endless", "/huge"):
            # A body without end, without a length or with one no disk holds.
            head = b"Content-Length: 9000000000000000000\r\n" if p == "/huge" else b""
            self.raw(b"HTTP/1.0 200 OK\r\n" + head + b"\r\n")
            block = b"z" * 65536
            try:
                while True:
                    self.raw(block)
            except OSError:
                pass
        elif p.startswith("/trickle"):
            # A steady slow peer, just above the floor: 150 bytes every tenth
            # of a second, without end ("/trickle") or up to the length it
            # announced ("/trickle-3000").
            length = int(p[len("/trickle-"):]) if p.startswith("/trickle-") else None
            head = b"Content-Length: %d\r\n" % length if length is not None else b""
            try:
                self.raw(b"HTTP/1.0 200 OK\r\n" + head + b"\r\n")
                sent = 0
                while length is None or sent < length:
                    piece = 150 if length is None else min(150, length - sent)
                    self.raw(b"t" * piece)
                    sent += piece
                    time.sleep(0.1)
            except OSError:
                pass
        elif p == "/stall":
            self.raw(b"HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" + b"y" * 3000)
            time.sleep(30)
        elif p == "/stall-noclen":
            # Part of a body without a length, then silence on an open
            # connection.
            self.raw(b"HTTP/1.0 200 OK\r\n\r\n" + b"y" * 3000)
            time.sleep(30)
        elif p == "/reset-noclen":
            # Part of a body without a length, then a reset in place of the
            # close (SO_LINGER with a zero time makes close() send RST, and
            # drop what is still unsent: no Nagle delay may hold the part).
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.raw(b"HTTP/1.0 200 OK\r\n\r\n" + b"y" * 3000)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.rfile.close()  # it holds the socket open
            self.connection.close()
        else:
            self.raw(b"HTTP/1.0 404 Not Found\r\n\r\n")

    def log_message(self, *a):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
