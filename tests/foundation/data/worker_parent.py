"""A parent of a "-exe" worker process: starts the child, parses the records
of its standard output and prints what it saw, one "key value" line each.

Usage: worker_parent.py <program> <mode>
  report    run "report" with an 8-byte parameter and parse every record kind
  progress  run "progress" and collect the progress records with the child's
            clock readings around each SetProgress call
  cancel    run "wait", close its standard input after its first heartbeat and
            time how long the child takes to end
  poke      as cancel, but write one byte instead of closing
  unknown   run a command nobody registered
"""

import os
import select
import struct
import subprocess
import sys
import time


class Stream:
    """Reads exact byte counts from the child's standard output."""

    def __init__(self, fd):
        self.fd = fd
        self.buffer = b""

    def read(self, n):
        while len(self.buffer) < n:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                raise EOFError("stream ended inside a record")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def at_end(self):
        if self.buffer:
            return False
        chunk = os.read(self.fd, 65536)
        if not chunk:
            return True
        self.buffer += chunk
        return False


def parse(stream, result_sizes):
    """The records of the stream, each as a dict; result_sizes gives the
    length of the bytes after a result record (the stream does not carry it)."""
    records = []
    while not stream.at_end():
        kind = stream.read(1)[0]
        record = {"type": kind, "time": time.monotonic()}
        if kind == 16:
            (record["fraction"],) = struct.unpack("<d", stream.read(8))
        elif kind in (17, 18, 19, 2):
            pass
        elif kind in (128, 129, 130, 131):
            (n,) = struct.unpack("<H", stream.read(2))
            record["length"] = n
            record["text"] = stream.read(n).decode("latin-1")
        elif kind in (0, 1):
            record["bytes"] = stream.read(result_sizes[kind]).hex()
        else:
            raise ValueError("unknown record type %d" % kind)
        records.append(record)
    return records


def start(program, command):
    return subprocess.Popen([program, "-exe", command], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def run_report(program):
    child = start(program, "report")
    child.stdin.write(bytes(range(1, 9)))
    child.stdin.flush()
    records = parse(Stream(child.stdout.fileno()), {1: 8, 0: 3})
    child.stdin.close()
    code = child.wait()
    lines = ["exit %d" % code]
    for r in records:
        line = "record %d" % r["type"]
        if "fraction" in r:
            line += " %r" % r["fraction"]
        if "length" in r:
            text = r["text"]
            if len(text) > 100:
                text = "%s*%d" % (text[0], len(text)) if len(set(text)) == 1 else "mixed"
            line += " %d %s" % (r["length"], text)
        if "bytes" in r:
            line += " " + r["bytes"]
        lines.append(line)
    return lines


def run_progress(program):
    child = start(program, "progress")
    records = parse(Stream(child.stdout.fileno()), {})
    child.stdin.close()
    code = child.wait()
    # Each SetProgress call is followed by a message "<before> <after>": the
    # child's clock just before and just after the call.
    calls = []
    progress = []
    pending = None
    for r in records:
        if r["type"] == 16:
            pending = r["fraction"]
        elif r["type"] == 128:
            before, after = (int(x) for x in r["text"].split())
            calls.append((before, after))
            if pending is not None:
                progress.append({"fraction": pending, "before": before, "after": after})
            pending = None
    # The true spacing of two records lies below the later call's "after"
    # minus the earlier call's "before"; that bound must reach 250 ms.
    gaps = [b["after"] - a["before"] for a, b in zip(progress[:-2], progress[1:-1])]
    return ["exit %d" % code,
            "calls %d" % len(calls),
            "records %d" % len(progress),
            "duration_ms %d" % ((calls[-1][1] - calls[0][0]) if calls else 0),
            "min_gap_ms %d" % (min(gaps) if gaps else -1),
            "first_fraction %r" % (progress[0]["fraction"] if progress else -1),
            "last_fraction %r" % (progress[-1]["fraction"] if progress else -1)]


def run_cancel(program, poke):
    child = start(program, "wait")
    fd = child.stdout.fileno()
    # Wait for the first heartbeat: the command is running.
    ready, _, _ = select.select([fd], [], [], 30)
    first = os.read(fd, 1) if ready else b""
    t0 = time.monotonic()
    if poke:
        child.stdin.write(b"x")
        child.stdin.flush()
    else:
        child.stdin.close()
    code = child.wait(timeout=30)
    elapsed = (time.monotonic() - t0) * 1000.0
    rest = child.stdout.read()
    return ["exit %d" % code, "first %s" % first.hex(), "elapsed_ms %d" % round(elapsed),
            "rest_is_heartbeats %s" % (set(rest) <= {19})]


def run_unknown(program):
    child = start(program, "no-such-command")
    out, _ = child.communicate(b"", timeout=30)
    return ["exit %d" % child.returncode, "out_bytes %d" % len(out)]


def main():
    program, mode = sys.argv[1], sys.argv[2]
    if mode == "report":
        result = run_report(program)
    elif mode == "progress":
        result = run_progress(program)
    elif mode in ("cancel", "poke"):
        result = run_cancel(program, mode == "poke")
    else:
        result = run_unknown(program)
    print("\n".join(result))


if __name__ == "__main__":
    main()
