# Reads a message with Python's email parser and prints what the tests check,
# as JSON: header names, decoded subject, whether Date parses, the text
# body, and each attachment's type, file name, size and SHA-256.
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import sys

raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw, policy=email.policy.compat32)
subject = msg.get("Subject", "")
decoded = str(email.header.make_header(email.header.decode_header(subject)))
try:
    email.utils.parsedate_to_datetime(msg["Date"])
    date_ok = True
except Exception:
    date_ok = False
parts = []
body = None
for part in msg.walk():
    if part.is_multipart():
        continue
    if part.get_content_disposition() == "attachment":
        data = part.get_payload(decode=True) or b""
        name = part.get_filename() or ""
        name = str(email.header.make_header(email.header.decode_header(name)))
        parts.append({"type": part.get_content_type(), "name": name, "size": len(data),
                      "sha": hashlib.sha256(data).hexdigest()})
    elif body is None:
        body = part.get_payload(decode=True).decode("utf-8")
print(json.dumps({
    "headers": [k for k in msg.keys()],
    "subject": decoded,
    "from": msg.get("From"),
    "to": msg.get("To"),
    "date_ok": date_ok,
    "defects": len(msg.defects),
    "body": body,
    "parts": parts,
}))
