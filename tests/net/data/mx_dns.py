# A tiny DNS responder on 127.0.0.1 (UDP) for the direct-delivery tests:
# answers an MX query for DOMAIN with the given records, in the given order,
# and every other question with "no such name".
# Usage: mx_dns.py DOMAIN PREF:HOST [PREF:HOST ...]. Prints "PORT <n>".
import socket
import struct
import sys

domain = sys.argv[1].lower().rstrip(".")
records = [(int(p), h) for p, h in (r.split(":", 1) for r in sys.argv[2:])]


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def question_of(packet):
    labels, at = [], 12
    while packet[at] != 0:
        n = packet[at]
        labels.append(packet[at + 1:at + 1 + n].decode())
        at += 1 + n
    qtype, qclass = struct.unpack("!HH", packet[at + 1:at + 5])
    return ".".join(labels).lower(), qtype, packet[12:at + 5]


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
print("PORT %d" % sock.getsockname()[1], flush=True)
while True:
    packet, peer = sock.recvfrom(512)
    ident = packet[:2]
    name, qtype, question = question_of(packet)
    if name == domain and qtype == 15:
        answers = b""
        for pref, host in records:
            rdata = struct.pack("!H", pref) + encode_name(host)
            answers += struct.pack("!HHHIH", 0xC00C, 15, 1, 60, len(rdata)) + rdata
        header = ident + struct.pack("!HHHHH", 0x8180, 1, len(records), 0, 0)
        sock.sendto(header + question + answers, peer)
    else:
        header = ident + struct.pack("!HHHHH", 0x8183, 1, 0, 0, 0)
        sock.sendto(header + question, peer)
