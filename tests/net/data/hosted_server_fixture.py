# A stand-in for the hosted dictation server ("Vantrel Delegate") on
# 127.0.0.1, for the client's tests. It speaks the protocol as the client is
# meant to: one HTTP/1.0 request per connection to a path "/sdk-...", form
# parameters sorted by name and percent-encoded, "sdkver" = "4", a session
# from the log-on, file parts after the first reply checked against their
# announced sizes and MD5 sums, a second reply, and announced downloads sent
# only after the client's "OK" and NUL.
#
# Everything the client sends is checked strictly; every deviation is written
# to the log as an error and answered with success "false", so a test sees
# both. One JSON object per handled connection goes to the log file, with
# "seq" counting connections in the order they were accepted.
#
# Usage: hosted_server_fixture.py --log FILE --store DIR --email E --password P
#        [--sdk N] [--fault NAME]... [--tls CERT KEY] [--transcript FILE]
# Prints "PORT <n>" once it listens.
import argparse
import hashlib
import json
import os
import re
import socket
import socketserver
import ssl
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--log", required=True)
parser.add_argument("--store", required=True)
parser.add_argument("--email", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--sdk", type=int, default=4)
parser.add_argument("--fault", action="append", default=[])
parser.add_argument("--tls", nargs=2)
parser.add_argument("--transcript")
parser.add_argument("--transcript-name", default="transcript.rtf")
args = parser.parse_args()

USER_AGENT = "Vantrel-Dictate/8.02"
UNRESERVED = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!-._~")
TRANSCRIPT_ID = "TRANSCRIPT000001"
FIXED_RECORDING = "RECORDING0000001"
transcript = open(args.transcript, "rb").read() if args.transcript else b"{\\rtf1 Dear Sir,\\par}"

lock = threading.Lock()
sessions = set()
recordings = {}  # id -> list of part records
counter = [0, 0]  # ids handed out, connections accepted


def log(entry):
    with lock:
        with open(args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def encode(raw):
    return "".join(chr(b) if b in UNRESERVED else "%%%02X" % b for b in raw)


def parse_query(text, errors):
    """Decodes a query and checks that it is exactly what the client must
    send: sorted unique names, only unreserved bytes or %XX in upper case."""
    params = {}
    order = []
    if text == "":
        errors.append("empty query")
        return params
    for item in text.split("&"):
        if item.count("=") != 1:
            errors.append("parameter without exactly one '=': %r" % item)
            continue
        raw_name, raw_value = item.split("=")
        decoded = []
        for raw in (raw_name, raw_value):
            if not re.fullmatch(r"(?:[A-Za-z0-9!\-._~]|%[0-9A-F]{2})*", raw):
                errors.append("badly encoded text %r" % raw)
                decoded.append(raw.encode("latin-1"))
                continue
            value = re.sub(rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), raw.encode("ascii"))
            decoded.append(value)
            if encode(value) != raw:
                errors.append("not canonically encoded: %r" % raw)
        name = decoded[0].decode("utf-8", "replace")
        if name in params:
            errors.append("parameter %r twice" % name)
        order.append(decoded[0])
        params[name] = decoded[1].decode("utf-8", "replace")
    if order != sorted(order):
        errors.append("parameters not in byte order of their names: %r" % order)
    return params


def recv_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(min(65536, n - len(data)))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def reply_text(command, success, description, body="", http=True):
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<delegate><result><command>%s</command>'
            "<success>%s</success><description>%s</description></result>%s</delegate>"
            % (command, "true" if success else "false", xml_escape(description), body))
    if "trailing-newline" in args.fault:
        text += "\r\n"
    if http:
        text = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nServer: delegate-fixture\r\n\r\n" + text
    return text.encode("utf-8")


def file_parts(params, errors):
    """The announced file parts in upload order: "file", then attach0, ..."""
    parts = []
    prefixes = []
    if any(k.startswith("file") for k in params):
        prefixes.append("file")
    n = 0
    while any(k.startswith("attach%d" % n) for k in params):
        prefixes.append("attach%d" % n)
        n += 1
    for prefix in prefixes:
        name = params.get(prefix + "name")
        size = params.get(prefix + "size")
        md5 = params.get(prefix + "md5hash")
        if name is None or size is None or md5 is None:
            errors.append("file part %s incomplete" % prefix)
            continue
        if not re.fullmatch(r"[0-9]+", size):
            errors.append("file part %s size %r" % (prefix, size))
            continue
        if not re.fullmatch(r"[0-9a-f]{32}", md5):
            errors.append("file part %s md5 %r" % (prefix, md5))
        parts.append({"param": prefix, "name": name, "size": int(size), "md5": md5})
    known = set()
    for part in parts:
        for suffix in ("name", "size", "md5hash"):
            known.add(part["param"] + suffix)
    return parts, known


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(30)
        with lock:
            counter[1] += 1
            entry = {"errors": [], "seq": counter[1]}
        try:
            if args.tls:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(args.tls[0], args.tls[1])
                try:
                    conn = context.wrap_socket(conn, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    entry["kind"] = "tls-failed"
                    entry["detail"] = str(e)
                    return
            self.serve(conn, entry)
        except socket.timeout:
            entry["errors"].append("time-out")
        except OSError as e:
            entry["oserror"] = str(e)
        finally:
            log(entry)
            try:
                conn.close()
            except OSError:
                pass

    def serve(self, conn, entry):
        errors = entry["errors"]
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
            if not (65 <= data[0] <= 90) or len(data) > 1 << 20:
                break
        if b"\r\n\r\n" not in data:
            entry["kind"] = "not-http"
            entry["raw"] = data.hex()
            return
        entry["kind"] = "request"
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        request_line = lines[0].split(" ")
        if len(request_line) != 3 or request_line[2] != "HTTP/1.0":
            errors.append("request line %r" % lines[0])
            return
        method, target = request_line[0], request_line[1]
        headers = []
        for line in lines[1:]:
            name, sep, value = line.partition(": ")
            if not sep:
                errors.append("header line %r" % line)
            headers.append((name, value))
        entry["method"] = method
        entry["headers"] = headers
        names = [h[0] for h in headers]
        values = dict(headers)
        if not re.fullmatch(r"(127\.0\.0\.1|localhost)(:[0-9]+)?", values.get("Host", "")):
            errors.append("host %r" % values.get("Host"))
        if values.get("User-Agent") != USER_AGENT:
            errors.append("user agent %r" % values.get("User-Agent"))
        if method == "GET":
            if names != ["Host", "User-Agent"]:
                errors.append("GET headers %r" % names)
            path, sep, query = target.partition("?")
            if not sep:
                errors.append("GET without query")
            if rest:
                errors.append("GET with a body")
        elif method == "POST":
            if names != ["Host", "User-Agent", "Content-Length", "Content-Type"]:
                errors.append("POST headers %r" % names)
            if values.get("Content-Type") != "application/x-www-form-urlencoded":
                errors.append("content type %r" % values.get("Content-Type"))
            path = target
            length = int(values.get("Content-Length", "0"))
            body = rest + recv_exact(conn, max(0, length - len(rest)))
            if len(body) != length:
                errors.append("body of %d bytes, announced %d" % (len(body), length))
            query = body[:length].decode("latin-1")
            if len(rest) > length:
                errors.append("bytes after the form before the server's reply")
        else:
            errors.append("method %r" % method)
            return
        entry["path"] = path
        entry["host"] = values.get("Host")
        params = parse_query(query, errors)
        entry["params"] = {k: v for k, v in params.items() if k != "password"}
        entry["password_sent"] = "password" in params
        entry["password_ok"] = params.get("password") == args.password
        if params.get("sdkver") != "4":
            errors.append("sdkver %r" % params.get("sdkver"))
        route = ROUTES.get(path)
        if route is None:
            errors.append("unknown path %r" % path)
            conn.sendall(reply_text("unknown", False, "Unknown request"))
            return
        want_method, handler, session_rule = route
        if method != want_method:
            errors.append("%s for %s" % (method, path))
        session = params.pop("session", None)
        params.pop("sdkver", None)
        with lock:
            live = session in sessions
        if session_rule == "required" and not live:
            errors.append("no live session (%r)" % session)
        if session_rule == "absent" and session is not None:
            errors.append("session sent with %s" % path)
        if session_rule == "optional" and session is not None and not live:
            errors.append("stale session %r" % session)
        if errors:
            conn.sendall(reply_text(path[5:], False, "Fixture: " + "; ".join(errors)))
            return
        handler(conn, params, entry, session)


def expect_params(params, allowed, errors):
    extra = set(params) - set(allowed)
    missing = set(allowed) - set(params)
    if extra:
        errors.append("unexpected parameters %r" % sorted(extra))
    if missing:
        errors.append("missing parameters %r" % sorted(missing))


def answer(conn, entry, command, body=""):
    errors = entry["errors"]
    if errors:
        conn.sendall(reply_text(command, False, "Fixture: " + "; ".join(errors)))
    else:
        conn.sendall(reply_text(command, True, "Success", body))


def server_details(conn, params, entry, session):
    expect_params(params, [], entry["errors"])
    if "close-on-details" in args.fault:
        return
    machine = "" if "bad-details" in args.fault else \
        "<machine><name>fixture</name><description>Test fixture</description></machine>"
    body = ("<server><application><name>Vantrel Delegate Fixture</name><version><major>4</major>"
            "<minor>2</minor></version><sdk>%d</sdk></application>%s<database><id>DATABASE00000001</id>"
            "</database></server>" % (args.sdk, machine))
    answer(conn, entry, "server-getdetails", body)


def logon(conn, params, entry, session):
    expect_params(params, ["email", "password"], entry["errors"])
    if entry["errors"]:
        return answer(conn, entry, "logon")
    if params["email"] != args.email or params["password"] != args.password:
        conn.sendall(reply_text("logon", False, "Invalid login details"))
        return
    with lock:
        counter[0] += 1
        sid = "S%015d" % counter[0]
        sessions.add(sid)
    answer(conn, entry, "logon", "<session><id>%s</id></session>" % sid)


def logoff(conn, params, entry, session):
    expect_params(params, [], entry["errors"])
    with lock:
        sessions.discard(session)
    if "close-on-logoff" in args.fault:
        return
    answer(conn, entry, "logoff")


def user_details(conn, params, entry, session):
    expect_params(params, ["email"], entry["errors"])
    roles = "<role>typist</role>" if "no-speaker" in args.fault else "<role>speaker</role><role>typist</role>"
    comment = "" if "bad-users" in args.fault else "<comment>made by the fixture</comment>"
    user = ("<user><email>%s</email><name>Test Author</name><authority>Manager</authority><roles>%s</roles>"
            "%s</user>" % (xml_escape(params.get("email", "")), roles, comment))
    if "no-users" in args.fault:
        user = ""
    answer(conn, entry, "user-getdetails", "<userlist>%s</userlist>" % user)


def dict_create(conn, params, entry, session):
    errors = entry["errors"]
    parts, known = file_parts(params, errors)
    allowed = set(known) | {"priority", "notes"}
    n = 0
    while "taglabel%d" % n in params or "tagvalue%d" % n in params:
        if "taglabel%d" % n not in params or "tagvalue%d" % n not in params:
            errors.append("tag %d incomplete" % n)
        allowed |= {"taglabel%d" % n, "tagvalue%d" % n}
        n += 1
    entry["tags"] = n
    extra = set(params) - allowed
    if extra:
        errors.append("unexpected parameters %r" % sorted(extra))
    if params.get("priority") not in ("Low", "Normal", "High"):
        errors.append("priority %r" % params.get("priority"))
    if errors:
        return answer(conn, entry, "dict-create")
    with lock:
        counter[0] += 1
        rid = "REC%013d" % counter[0]
    if "short-recording-id" in args.fault:
        rid = rid[:15]
    if parts:
        # The form is taken: now the files, in the order of their parts.
        conn.sendall(reply_text("dict-create", True, "Send the files"))
        total = sum(p["size"] for p in parts)
        data = recv_exact(conn, total)
        if len(data) != total:
            errors.append("received %d of %d file bytes" % (len(data), total))
        offset = 0
        for index, part in enumerate(parts):
            piece = data[offset:offset + part["size"]]
            offset += part["size"]
            part["received_md5"] = hashlib.md5(piece).hexdigest()
            part["md5ok"] = part["received_md5"] == part["md5"] and len(piece) == part["size"]
            with open(os.path.join(args.store, "%s.%d" % (rid, index)), "wb") as f:
                f.write(piece)
        entry["parts"] = parts
        bad = [p["name"] for p in parts if not p["md5ok"]]
        if errors or bad:
            conn.sendall(reply_text("dict-create", False, "Checksum mismatch for " + ", ".join(bad)
                                    if bad else "Fixture: " + "; ".join(errors), http=False))
            return
    with lock:
        recordings[rid] = parts
    entry["recording"] = rid
    conn.sendall(reply_text("dict-create", True, "Dictation created",
                            "<recording><id>%s</id></recording>" % rid, http=not parts))


def dict_delete(conn, params, entry, session):
    expect_params(params, ["record"], entry["errors"])
    if entry["errors"]:
        return answer(conn, entry, "dict-delete")
    with lock:
        found = recordings.pop(params["record"], None) is not None
    if not found:
        conn.sendall(reply_text("dict-delete", False, "Recording not found"))
        return
    answer(conn, entry, "dict-delete")


def transcript_xml(tid, rid, status, priority, deadline):
    return ("<transcript><id>%s</id><recording>%s</recording><status>%s</status><priority>%s</priority>%s"
            "</transcript>" % (tid, rid, status, priority,
                               "<deadline>%s</deadline>" % deadline if deadline else ""))


def script_details(conn, params, entry, session):
    if "recording" in params:
        expect_params(params, ["recording", "status", "uploader", "typist"], entry["errors"])
        if params.get("uploader") != "1" or params.get("typist") != "1":
            entry["errors"].append("query flags %r" % params)
    else:
        expect_params(params, ["uploader", "typist"], entry["errors"])
        if params.get("uploader") not in ("0", "1") or params.get("typist") not in ("0", "1"):
            entry["errors"].append("list flags %r" % params)
    rows = [(TRANSCRIPT_ID, FIXED_RECORDING, "Finished", "High", "2026-12-24 17:30:00")]
    with lock:
        for i, rid in enumerate(sorted(recordings)):
            rows.append(("TRANSCRIPT%06d" % (i + 2), rid, "Unassigned", "Normal", None))
    if "recording" in params:
        rows = [r for r in rows if r[1] == params["recording"] and r[2] == params["status"]]
    answer(conn, entry, "script-getdetails", "<transcriptlist>%s</transcriptlist>"
           % "".join(transcript_xml(*r) for r in rows))


def script_download(conn, params, entry, session):
    expect_params(params, ["id"], entry["errors"])
    if entry["errors"]:
        return answer(conn, entry, "script-download")
    if params["id"] != TRANSCRIPT_ID:
        conn.sendall(reply_text("script-download", False, "Transcript not found"))
        return
    data = b"" if "zero-file" in args.fault else transcript
    md5 = hashlib.md5(data).hexdigest()
    if "bad-md5" in args.fault:
        md5 = md5.upper()
    answer(conn, entry, "script-download", "<file><name>%s</name><bytecount>%d</bytecount>"
           "<md5hash>%s</md5hash></file>" % (xml_escape(args.transcript_name), len(data), md5))
    if not data:
        # Nothing may follow: the client must not send the go-ahead.
        conn.settimeout(10)
        try:
            after = conn.recv(16)
        except OSError:
            after = b""
        entry["after"] = after.hex()
        return
    go = recv_exact(conn, 3)
    entry["go_ahead"] = go.hex()
    if go != b"OK\x00":
        entry["errors"].append("go-ahead %r" % go)
        return
    if "stop-half" in args.fault:
        conn.sendall(data[:len(data) // 2])
        return
    conn.sendall(data)


ROUTES = {
    "/sdk-server-getdetails": ("GET", server_details, "optional"),
    "/sdk-logon": ("POST", logon, "absent"),
    "/sdk-logoff": ("POST", logoff, "required"),
    "/sdk-user-getdetails": ("GET", user_details, "required"),
    "/sdk-dict-create": ("POST", dict_create, "required"),
    "/sdk-dict-delete": ("POST", dict_delete, "required"),
    "/sdk-script-getdetails": ("GET", script_details, "required"),
    "/sdk-script-download": ("GET", script_download, "required"),
}


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
