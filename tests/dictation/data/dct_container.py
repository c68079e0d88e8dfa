#!/usr/bin/python3
"""An independent reader and writer of ".dct" dictation containers for the tests.

read <file> <outdir> [key]   prints the fields as name=value lines and writes
                             every channel to <outdir>/channel<N>.wav and every
                             attachment to <outdir>/attachment<N>.bin
build <file>                 writes a container from a JSON description on
                             standard input (see build() below)

Blowfish comes from the cryptography package; the container reads each 8-byte
block as two little-endian 32-bit halves, so every 4-byte word is swapped around
the standard (big-endian) cipher.
"""
import json
import os
import struct
import sys
import warnings

warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402


def swap_words(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def decipher(key, data):
    d = Cipher(algorithms.Blowfish(key), modes.ECB()).decryptor()
    return swap_words(d.update(swap_words(data)) + d.finalize())


def encipher(key, data):
    e = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    return swap_words(e.update(swap_words(data)) + e.finalize())


def pad8(n):
    return (n + 7) // 8 * 8


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short read at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def short(self):
        return self.take(self.u8())

    def block(self, length, key):
        if key is None:
            return self.take(length)
        return decipher(key, self.take(pad8(length)))[:length]


def read(path, outdir, key):
    data = open(path, "rb").read()
    r = Reader(data)
    out = []
    version = r.u16()
    length = r.u32()
    flags = r.u32()
    out += [("version", version), ("length", length), ("size", len(data)), ("flags", flags),
            ("userid", r.u32()), ("filenumber", r.u32())]
    if flags & 1:
        return out
    cipher = None
    if flags & 2 and version >= 2:
        out.append(("keycheck", r.u8()))
        if key is None:
            return out
        cipher = key
    out.append(("created", r.u32()))
    out.append(("name", r.short().decode("utf-8", "replace")))
    for field in ["sender", "email", "company", "phone", "cell", "fax", "address1", "address2", "address3",
                  "address4"]:
        out.append((field, r.short().decode("utf-8", "replace")))
    out.append(("priority", r.u8()))
    notes_length = r.u32()
    notes = r.block(notes_length, cipher)
    out.append(("noteslength", notes_length))
    out.append(("notes", notes.hex()))
    if flags & 4:
        count = r.u8()
        out.append(("attachments", count))
        for i in range(count):
            name = r.short().decode("utf-8", "replace")
            n = r.u32()
            body = r.block(n, cipher)
            out.append(("attachment", name))
            open(os.path.join(outdir, "attachment%d.bin" % i), "wb").write(body)
    if version == 0:
        channels = [data[r.pos:]]
        r.pos = len(data)
    else:
        count = r.u8()
        channels = []
        for _ in range(count):
            n = r.u32()
            channels.append(r.block(n, cipher))
    out.append(("channels", len(channels)))
    for i, c in enumerate(channels):
        open(os.path.join(outdir, "channel%d.wav" % i), "wb").write(c)
    out.append(("end", r.pos))
    return out


def build(path, spec):
    """spec: version, flags, userid, filenumber, key (optional), keycheck
    (optional, overrides), created, name, senders (10 texts), priority, notes,
    attachments [[name, hex]], channels [hex], channelcount (optional),
    length (optional, stored length; default the true size)."""
    key = spec.get("key")
    key = key.encode() if key else None
    body = b""
    flags = spec["flags"]
    version = spec["version"]
    if not flags & 1:
        enciphered = key is not None and flags & 2 and version >= 2
        if flags & 2 and version >= 2:
            check = spec.get("keycheck", sum(key) % 256 if key else 0)
            body += bytes([check])

        def blk(b):
            if not enciphered:
                return b
            return encipher(key, b + b"\0" * (pad8(len(b)) - len(b)))

        def short(t):
            t = t.encode()
            return bytes([len(t)]) + t

        body += struct.pack("<I", spec.get("created", 0)) + short(spec.get("name", ""))
        for t in spec.get("senders", [""] * 10):
            body += short(t)
        body += bytes([spec.get("priority", 50)])
        notes = spec.get("notes", "").encode()
        body += struct.pack("<I", len(notes)) + blk(notes)
        if flags & 4:
            atts = spec.get("attachments", [])
            body += bytes([len(atts)])
            for name, hexdata in atts:
                d = bytes.fromhex(hexdata)
                body += short(name) + struct.pack("<I", len(d)) + blk(d)
        chans = [bytes.fromhex(h) for h in spec.get("channels", [])]
        if version == 0:
            body += b"".join(chans)
        else:
            body += bytes([spec.get("channelcount", len(chans))])
            for c in chans:
                body += struct.pack("<I", len(c)) + blk(c)
    head_size = 18
    total = head_size + len(body)
    length = spec.get("length", total)
    head = struct.pack("<HIIII", version, length, flags, spec.get("userid", 0), spec.get("filenumber", 0))
    open(path, "wb").write(head + body)


def main():
    if sys.argv[1] == "read":
        key = sys.argv[4].encode() if len(sys.argv) > 4 else None
        for name, value in read(sys.argv[2], sys.argv[3], key):
            print("%s=%s" % (name, value))
    elif sys.argv[1] == "build":
        build(sys.argv[2], json.load(sys.stdin))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
