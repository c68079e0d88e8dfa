# A pyftpdlib server on 127.0.0.1 for the FTP tests: prints "FTP PORT <n>"
# once it listens. Every command it receives goes to the command log (PASS
# with its argument, so a test can tell whether a password was sent).
#
#   ftp_server.py ROOT USER PASSWORD LOG [--tls CERT KEY] [--delay-stor SECONDS]
#                 [--final-reply "550 text"] [--no-auth-tls] [--endless NAME]
#                 [--write-limit BYTES] [--feat-mlsd] [--long-listing COUNT LENGTH]
#                 [--fillers-first] [--filler-name FORMAT] [--long-filler INDEX LENGTH]
#                 [--no-size-or-mlst] [--listing-break 426|stall]
#
# --endless NAME: a download of NAME never ends (its SIZE is that of the
# real file NAME, the data is endless), like a peer that lies about a file.
# --write-limit BYTES: data connections send at most that many bytes a second
# (pyftpdlib's own throttling, a byte at a time).
# --feat-mlsd: FEAT names MLSD beside MLST, as many servers do, so clients
# that look for it list with MLSD (times to the second, always with a year).
# --long-listing COUNT LENGTH: LIST and MLSD give the folder's own entries,
# then COUNT made-up files "filler-N.txt" dated 2020, each on a line of
# LENGTH bytes with its CR LF (the owner, or an unknown fact, padded out),
# like a server that lists on and on; a LENGTH of megabytes is one line that
# hardly ends, and one shorter than a line's own text (0, say) gives lines of
# that text alone (about 56 bytes).
# --fillers-first: the made-up lines come before the folder's own entries,
# like a crowded folder whose last entries are the ones looked for.
# --filler-name FORMAT: the made-up files are named FORMAT % N (say
# "s0000007-2020-%d.sta", old status files) instead of "filler-N.txt".
# --long-filler INDEX LENGTH: the made-up line INDEX alone is LENGTH bytes
# long, like a server that sends one line no listing line should be.
# --no-size-or-mlst: FEAT names none of SIZE, MLST and MLSD and the server
# refuses those commands, like a server that tells a size only in a LIST line.
# --listing-break 426|stall: LIST and MLSD send the folder's own entries,
# then "426" closes the data connection and answers 426 instead of 226, like
# a server that aborted the transfer, while "stall" keeps it open and sends
# nothing more until the client closes it (then 426, as pyftpdlib answers a
# transfer the client broke off).
import argparse
import logging
import sys
import time

import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("user")
parser.add_argument("password")
parser.add_argument("log")
parser.add_argument("--tls", nargs=2)
parser.add_argument("--delay-stor", type=float, default=0.0)
parser.add_argument("--final-reply", default="")
parser.add_argument("--no-auth-tls", action="store_true")
parser.add_argument("--masquerade", default="")
parser.add_argument("--endless", default="")
parser.add_argument("--write-limit", type=int, default=0)
parser.add_argument("--feat-mlsd", action="store_true")
# A hostile listing: the entry REAL is listed as SHOWN (say "../evil").
parser.add_argument("--alias", nargs=2, metavar=("SHOWN", "REAL"))
parser.add_argument("--long-listing", nargs=2, type=int, metavar=("COUNT", "LENGTH"))
parser.add_argument("--fillers-first", action="store_true")
parser.add_argument("--filler-name", default="filler-%d.txt")
parser.add_argument("--long-filler", nargs=2, type=int, metavar=("INDEX", "LENGTH"), default=(-1, 0))
parser.add_argument("--no-size-or-mlst", action="store_true")
parser.add_argument("--listing-break", choices=("426", "stall"), default="")
args = parser.parse_args()

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

base = TLS_FTPHandler if args.tls else FTPHandler
log_file = open(args.log, "a", buffering=1)


class Handler(base):
    last_command = ""

    def pre_process_command(self, line, cmd, arg):
        log_file.write("%s %s\n" % (cmd, arg or ""))
        self.last_command = cmd
        if cmd == "AUTH" and args.no_auth_tls:
            self.respond("504 AUTH not available.")
            return
        if cmd in ("SIZE", "MLST", "MLSD") and args.no_size_or_mlst:
            self.respond("502 Command not implemented.")
            return
        if cmd == "STOR" and args.delay_stor > 0:
            time.sleep(args.delay_stor)
        return super().pre_process_command(line, cmd, arg)

    def ftp_FEAT(self, line):
        if args.no_size_or_mlst:
            self.push("211-Features supported:\r\n UTF8\r\n")
            self.respond("211 End FEAT.")
            return
        if args.feat_mlsd and "MLSD" not in self._extra_feats:
            self._extra_feats.append("MLSD")
        return super().ftp_FEAT(line)

    def on_file_received(self, file):
        log_file.write("RECEIVED %s\n" % file)

    def respond(self, resp, logfun=logging.debug):
        # A server whose final reply after an upload is an error.
        if args.final_reply and resp.startswith("226") and self.last_command in ("STOR", "APPE"):
            resp = args.final_reply
        if args.listing_break == "426" and resp.startswith("226") and self.last_command in ("LIST", "MLSD"):
            resp = "426 Connection closed; transfer aborted."
        return super().respond(resp, logfun)


class EndlessFile:
    closed = False

    def __init__(self, name):
        self.name = name

    def read(self, size=65536):
        return b"z" * (size if size and size > 0 else 65536)

    def close(self):
        self.closed = True


def filler_lines(mlsd):
    count, usual = args.long_listing
    for i in range(count):
        name = args.filler_name % i
        length = args.long_filler[1] if i == args.long_filler[0] else usual
        if mlsd:
            head, tail = "type=file;size=0;modify=20200101000000;x.pad=", "; %s\r\n" % name
        else:
            head, tail = "-rw-r--r--   1 ", " group 0 Jan 01  2020 %s\r\n" % name
        yield head.encode()
        # In pieces: a line of megabytes is never one string.
        pad = length - len(head) - len(tail)
        while pad > 0:
            piece = min(pad, 65536)
            yield b"o" * piece
            pad -= piece
        yield tail.encode()


def with_fillers(own, mlsd):
    if args.fillers_first:
        yield from filler_lines(mlsd)
    yield from own
    if not args.fillers_first:
        yield from filler_lines(mlsd)


def stalled_after(own, channel):
    yield from own
    # The lines so far are sent; the data connection then only waits for
    # the client's close (see the data handlers below).
    channel.data_channel.stalled = True
    while True:
        yield b""


class Filesystem(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        own = super().format_list(basedir, listing, ignore_err)
        if args.listing_break == "stall":
            own = stalled_after(own, self.cmd_channel)
        yield from with_fillers(own, False) if args.long_listing else own

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        own = super().format_mlsx(basedir, listing, perms, facts, ignore_err)
        # MLST (one entry, on the control connection) asks with ignore_err off.
        if args.listing_break == "stall" and ignore_err:
            own = stalled_after(own, self.cmd_channel)
        yield from with_fillers(own, True) if args.long_listing and ignore_err else own

    def open(self, filename, mode):
        if args.endless and os.path.basename(filename) == args.endless and "r" in mode:
            return EndlessFile(filename)
        return super().open(filename, mode)

    def listdir(self, path):
        names = super().listdir(path)
        if args.alias:
            names = [args.alias[0] if name == args.alias[1] else name for name in names]
        return names


class StallingDTPHandler(ThrottledDTPHandler):
    # Set once a stalled listing has sent its lines: from then on nothing is
    # sent, and the connection is watched only for the client's close.
    stalled = False

    def initiate_send(self):
        if self.stalled:
            self.modify_ioloop_events(self.ioloop.READ)
            return
        super().initiate_send()

    def readable(self):
        return self.stalled or super().readable()


if args.endless or args.alias or args.long_listing or args.listing_break:
    Handler.abstracted_fs = Filesystem
    Handler.use_sendfile = False
if args.write_limit or args.listing_break == "stall":
    Handler.dtp_handler = type("SlowDTPHandler", (StallingDTPHandler,), {"write_limit": args.write_limit})
Handler.authorizer = authorizer
Handler.passive_ports = None
Handler.permit_foreign_addresses = False
if args.masquerade:
    Handler.masquerade_address = args.masquerade
if args.tls:
    Handler.certfile = args.tls[0]
    Handler.keyfile = args.tls[1]
    Handler.tls_control_required = False
    Handler.tls_data_required = False

server = FTPServer(("127.0.0.1", 0), Handler)
print("FTP PORT %d" % server.socket.getsockname()[1], flush=True)
sys.stdout.flush()
server.serve_forever()
