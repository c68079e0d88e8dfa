#!/usr/bin/env python3
"""Reads and writes dictation record files (".ddf") from their published
layout, independently of the program: a 224-byte little-endian header, the
notes, length-prefixed attachment paths, then 10-byte cut records.

    ddf_record.py read FILE          prints the record as "field=value" lines
                                     (one "attachment=" and one "cut=id,start,end"
                                     line each)
    ddf_record.py write FILE         writes the record given as JSON on stdin
"""
import json
import struct
import sys

HEADER = struct.Struct("<6I96sI64s4B3I16sI")
assert HEADER.size == 224
MAGIC = 0x0FF04020


def cstr(raw):
    return raw.split(b"\0", 1)[0].decode("utf-8", "surrogateescape")


def read(path):
    data = open(path, "rb").read()
    (version, user_id, file_number, created, modified, sent, name, status_time, status,
     recipient, priority, channels, attachment_count, duration, rate, notes_length,
     reserved, magic) = HEADER.unpack_from(data, 0)
    at = HEADER.size
    notes = data[at:at + notes_length]
    at += len(notes)
    attachments = []
    for _ in range(attachment_count):
        n = data[at]
        at += 1
        attachments.append(data[at:at + n].decode("utf-8", "surrogateescape"))
        at += n
    cuts = []
    while len(data) - at >= 10:
        cuts.append(list(struct.unpack_from("<HII", data, at)))
        at += 10
    return {
        "version": version, "user_id": user_id, "file_number": file_number, "created": created,
        "modified": modified, "sent_time": sent, "name": cstr(name), "status_time": status_time,
        "status": cstr(status), "recipient": recipient, "priority": priority, "channels": channels,
        "attachment_count": attachment_count, "duration": duration, "rate": rate,
        "notes_length": notes_length, "reserved": reserved.hex(), "magic": magic,
        "notes": notes.decode("utf-8", "surrogateescape"), "attachments": attachments, "cuts": cuts,
        "trailing": len(data) - at,
    }


def write(path, record):
    notes = record.get("notes", "").encode("utf-8")
    attachments = [a.encode("utf-8") for a in record.get("attachments", [])]
    header = HEADER.pack(
        record.get("version", 1), record.get("user_id", 0), record["file_number"],
        record.get("created", 0), record.get("modified", 0), record.get("sent_time", 0),
        record.get("name", "").encode("utf-8"), record.get("status_time", 0),
        record.get("status", "").encode("utf-8"), record.get("recipient", 255),
        record.get("priority", 50), record.get("channels", 1), len(attachments),
        record.get("duration", 0), record.get("rate", 22050), len(notes),
        bytes.fromhex(record.get("reserved", "00" * 16)), record.get("magic", MAGIC))
    body = bytearray(header + notes)
    for a in attachments:
        n = min(len(a), 255)
        body.append(n)
        body += a[:n]
    for cut in record.get("cuts", []):
        body += struct.pack("<HII", *cut)
    body += bytes.fromhex(record.get("tail", ""))
    open(path, "wb").write(bytes(body))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        record = read(sys.argv[2])
        out = []
        for key, value in record.items():
            if key == "attachments":
                out += ["attachment=" + a for a in value]
            elif key == "cuts":
                out += ["cut=%d,%d,%d" % tuple(c) for c in value]
            elif key == "notes":
                out.append("notes=" + value.encode("unicode_escape").decode("ascii"))
            else:
                out.append("%s=%s" % (key, value))
        print("\n".join(out))
    else:
        write(sys.argv[2], json.load(sys.stdin))
