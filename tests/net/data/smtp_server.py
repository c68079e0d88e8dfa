# A real SMTP server (aiosmtpd) on 127.0.0.1 for the mail client's tests.
# Optional STARTTLS (--cert/--key) and AUTH LOGIN (--user/--password).
# Every command's verb goes to --log, one per line (AUTH with its mechanism);
# each message's raw bytes go to --outdir/msgN.eml and its envelope to
# msgN.env. Prints "PORT <n>" once it accepts connections. --reject-data
# answers DATA with that code; --reject-rcpt refuses that recipient for good
# (550), --defer-rcpt for now (450, as a greylisting server does).
# --data-delay (plus up to --data-jitter at random) is how long a slow
# server waits, with the message already stored, before its reply to it;
# with --rcpt-hold it answers no RCPT TO until that file exists.
# --stall-data stalls after the data of a message to that recipient: it logs
# "STALL", stores nothing and answers 451 only after --stall-seconds.
# --data-hold holds the reply to each message's data until that file exists
# (logging "HOLD" first), then answers as it would have (--reject-data too).
# --auth-in-clear takes AUTH without TLS too.
import argparse
import asyncio
import json
import os
import random
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--log", required=True)
parser.add_argument("--outdir", required=True)
parser.add_argument("--reject-data", type=int, default=0)
parser.add_argument("--reject-rcpt", action="append", default=[])
parser.add_argument("--defer-rcpt", action="append", default=[])
parser.add_argument("--data-delay", type=float, default=0.0)
parser.add_argument("--data-jitter", type=float, default=0.0)
parser.add_argument("--rcpt-hold")
parser.add_argument("--data-hold")
parser.add_argument("--stall-data", action="append", default=[])
parser.add_argument("--stall-seconds", type=float, default=30.0)
parser.add_argument("--auth-in-clear", action="store_true")
args = parser.parse_args()

log_lock = threading.Lock()


def log(line):
    with log_lock:
        with open(args.log, "a") as f:
            f.write(line + "\n")


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        while args.rcpt_hold and not os.path.exists(args.rcpt_hold):
            await asyncio.sleep(0.05)
        if address in args.reject_rcpt:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        if address in args.defer_rcpt:
            return "450 4.2.0 <%s>: Recipient address rejected: Greylisted, try again later" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if args.data_hold:
            log("HOLD")
            while not os.path.exists(args.data_hold):
                await asyncio.sleep(0.05)
        if args.reject_data:
            return "%d Rejected by the test server" % args.reject_data
        if any(to in args.stall_data for to in envelope.rcpt_tos):
            log("STALL")
            await asyncio.sleep(args.stall_seconds)
            return "451 4.3.0 Stalled by the test server"
        n = len([f for f in os.listdir(args.outdir) if f.endswith(".eml")])
        base = os.path.join(args.outdir, "msg%d" % n)
        with open(base + ".env", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        delay = args.data_delay + random.uniform(0.0, args.data_jitter)
        if delay > 0:
            await asyncio.sleep(delay)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and args.user is not None
          and auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
    return AuthResult(success=ok, handled=False)


class LoggingSMTP(SMTP):
    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        for name, method in list(self._smtp_methods.items()):
            self._smtp_methods[name] = self._logged(name, method)

    @staticmethod
    def _logged(name, method):
        async def logged(arg):
            word = name
            if name == "AUTH" and arg:
                word += " " + arg.split()[0].upper()
            log(word)
            return await method(arg)
        for attr in ("__smtp_syntax__", "__smtp_syntax_extended__", "__smtp_syntax_when__"):
            if hasattr(method, attr):
                setattr(logged, attr, getattr(method, attr))
        return logged


class LoggingController(Controller):
    def factory(self):
        return LoggingSMTP(self.handler, **self.SMTP_kwargs)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


kwargs = {"authenticator": authenticate, "auth_require_tls": not args.auth_in_clear}
if args.cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    kwargs["tls_context"] = context
port = free_port()
controller = LoggingController(Handler(), hostname="127.0.0.1", port=port, **kwargs)
controller.start()
print("PORT %d" % port, flush=True)
signal.signal(signal.SIGTERM, lambda *a: (controller.stop(), sys.exit(0)))
threading.Event().wait()
