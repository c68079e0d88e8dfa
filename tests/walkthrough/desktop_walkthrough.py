#!/usr/bin/env python3
# The desktop walk-through: the real program on a private Xvfb with openbox,
# driven only by real X input (xdotool), as a new user meets it. It records
# spoken audio from an ALSA file device, plays it, renames the dictation,
# types notes, sets up an e-mail recipient in the recipient wizard and sends
# to aiosmtpd on 127.0.0.1, sends again with the server stopped, opens the
# archive's context menu, a drop-down of the Preferences, and quits.
#
# After every step it checks that the program still answers (its main window
# paints when widened) and that files, settings and mail are as a person
# expects, and keeps a screenshot of the step in the output folder. A step
# that fails is reported and the walk goes on; a program that stopped
# answering is killed and started again, so one run names every failing step.
#
# Usage: desktop_walkthrough.py PROGRAM OUTPUT_DIR
# Exit 0 when every step passed, 1 when one failed, 77 when a tool is missing
# (under CI=true a missing tool fails instead, naming it).
import collections
import email
import email.policy
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SMTP_SERVER = os.path.join(HERE, "..", "net", "data", "smtp_server.py")
TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "espeak-ng", "sox", "import", "convert", "compare", "dbus-daemon"]
MAIN_TITLE = "Vantrel Dictate"
PREFERENCES_TITLE = "Vantrel Dictate Preferences"
RATE = 22050  # the rate a new dictation records at; any rate still moves the meter


class StepFailed(Exception):
    """A step's check failed. seen: what the walk saw when it did (Walk.seen), when taken already."""

    def __init__(self, message, seen=None):
        super().__init__(message)
        self.seen = seen


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def poll(done, seconds, interval=0.25):
    """done() until it is true or the time is up (generous: the machine may be loaded)."""
    deadline = time.monotonic() + seconds
    while True:
        value = done()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def missing_prerequisites():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    try:
        import aiosmtpd  # noqa: F401
    except ImportError:
        missing.append("python module aiosmtpd")
    return missing


# ---- the screen -------------------------------------------------------


class Image:
    """A screenshot region as RGB rows (ImageMagick writes it as a binary PPM)."""

    def __init__(self, png, x, y, w, h):
        ppm = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "ppm:-"],
                             check=True, capture_output=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        self.w, self.h = int(header.group(1)), int(header.group(2))
        self.data = ppm[header.end():]

    def pixel(self, x, y):
        i = 3 * (y * self.w + x)
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def row(self, y):
        return [self.pixel(x, y) for x in range(self.w)]


def is_selection_blue(p):
    r, g, b = p
    return b > 150 and r < 110 and b - r > 80


def selected_row_band(image, x_from, x_to):
    """The rows (first, last) of the highest band where most of x_from..x_to is the selection colour."""
    rows = [y for y in range(image.h)
            if sum(is_selection_blue(image.pixel(x, y)) for x in range(x_from, x_to)) > 0.6 * (x_to - x_from)]
    if not rows:
        return None
    first = last = rows[0]
    while last + 1 in rows:
        last += 1
    return first, last


def rows_from(image, band, x_from, x_to, y_to):
    """How many list rows, each as high as band (first, last), follow one another from band down (band's
    own included) before an empty one or y_to: a row holds something dark (its text, or it is selected)."""
    height = band[1] - band[0] + 1
    count = 0
    for top in range(band[0], y_to - height + 1, height):
        if not any(min(image.pixel(x, y)) < 200 for y in range(top, top + height) for x in range(x_from, x_to, 2)):
            break
        count += 1
    return count


def level_meter_band(image):
    """The level meter of the main window: in its lower half, the band of rows holding a bar of one dark
    colour that starts right of its label and runs to the right edge. (top, bottom, left, right) or None."""

    def bar(y):
        row = image.row(y)
        x = 0
        while x < image.w:
            start = x
            while x + 1 < image.w and row[x + 1] == row[start]:
                x += 1
            if x - start + 1 > image.w * 0.5 and start > image.w * 0.15 and x > image.w * 0.9 and min(
                    row[start]) < 200:
                return start, x
            x += 1
        return None

    found = None
    for y in range(image.h // 2, image.h):
        span = bar(y)
        if span and found is None:
            found = [y, y, span[0], span[1]]
        elif span:
            found[1] = y
        elif found is not None:
            if found[1] - found[0] >= 3:
                return tuple(found)
            found = None
    return None


# ---- the walk ------------------------------------------------------------------------------------


class Walk:
    def __init__(self, program, out_dir):
        self.program = program
        self.out_dir = out_dir
        self.tmp = tempfile.mkdtemp(prefix="vd-walk-")
        self.home = os.path.join(self.tmp, "home")
        # The per-user socket folder, at a path short enough for a socket address whatever TMPDIR is (mode 0700).
        self.runtime = tempfile.mkdtemp(prefix="vd-run-", dir="/tmp")
        self.failures = []
        self.children = []
        self.shot_number = 0
        self.proc = None
        self.smtp = None
        self.stalling = None
        self.meter = None
        self.mail_dir = os.path.join(self.tmp, "mail")

    # -- processes

    def spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, env=self.env, **kw)
        self.children.append(proc)
        return proc

    def stop(self, proc, sig=signal.SIGTERM, seconds=20):
        if proc is None or proc.poll() is not None:
            return
        proc.send_signal(sig)
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True)

    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    # -- set-up

    def set_up(self):
        os.makedirs(self.out_dir, exist_ok=True)
        for old in os.listdir(self.out_dir):
            if old.endswith(".png"):
                os.remove(os.path.join(self.out_dir, old))
        for sub in [".config", ".local/share", ".cache", "stub-bin"]:
            os.makedirs(os.path.join(self.home, sub), mode=0o700, exist_ok=True)
        stubs = os.path.join(self.home, "stub-bin")
        # Pages the program opens go to a log, never to a browser; no user systemd is reached.
        for name in ["xdg-open", "systemctl"]:
            with open(os.path.join(stubs, name), "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "$HOME/%s.log"\n' % name)
            os.chmod(os.path.join(stubs, name), 0o700)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "QT_", "WAYLAND"))}
        self.env.update({
            "HOME": self.home, "XDG_CONFIG_HOME": self.home + "/.config", "XDG_DATA_HOME": self.home + "/.local/share",
            "XDG_CACHE_HOME": self.home + "/.cache", "XDG_RUNTIME_DIR": self.runtime,
            "PATH": stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
            # The walk is about what a person meets; leaks have tests of their own.
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0",
        })
        self.env.pop("DISPLAY", None)

        # The sound card: capture reads in.raw, playback writes out.raw (decisions: ALSA file device).
        self.in_raw = os.path.join(self.home, "in.raw")
        self.out_raw = os.path.join(self.home, "out.raw")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.vdtest {\n  type file\n  slave.pcm "null"\n  infile "%s"\n  file "%s"\n  format "raw"\n'
                    '  hint { show on description "Vantrel test device" }\n}\n' % (self.in_raw, self.out_raw))
        speech = os.path.join(self.tmp, "speech.wav")
        self.must(["espeak-ng", "-w", speech, "This is a dictation for the typist. Please send the letter to "
                   "the client today, and file a copy with the others."])
        self.must(["sox", speech, "-r", str(RATE), "-c", "1", "-e", "signed", "-b", "32", "-t", "raw", self.in_raw])
        self.arrival = os.path.join(self.tmp, "Phone message.wav")
        self.must(["espeak-ng", "-w", self.arrival, "A phone message for the walk through."])

        # A user who picked the test device and is past the first weeks' prompts.
        self.settings_path = os.path.join(self.home, ".config", "com.korvanesoftware.vantreldictate")
        with open(self.settings_path, "w") as f:
            f.write("Settings/LongTermDays=365\nSettings/PlayDevice=Vantrel test device\n"
                    "Settings/RecordDevice=vdtest\nSettings/Runs=10\nSettings/Thanks=1\n")
        os.chmod(self.settings_path, 0o600)

        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                         text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        read_fd, write_fd = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_fd), "-noreset", "-nolisten", "tcp", "-screen", "0",
                    "1280x800x24"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.spawn(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL)
        time.sleep(1)
        self.start_smtp()

    def must(self, argv):
        result = self.run(argv)
        if result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (argv[0], result.stderr))

    def start_smtp(self):
        os.makedirs(self.mail_dir, exist_ok=True)
        self.smtp = self.spawn([sys.executable, SMTP_SERVER, "--log", os.path.join(self.tmp, "smtp.log"),
                                "--outdir", self.mail_dir], stdout=subprocess.PIPE, text=True)
        line = self.smtp.stdout.readline()
        check(line.startswith("PORT "), "the SMTP server did not start")
        self.smtp_port = int(line.split()[1])

    def add_stalling_ftp_recipient(self):
        """Recipient 1, the default, sends by FTP to a server on 127.0.0.1 that takes each connection and says
        nothing until self.release is set, then closes it: a send fails exactly when the walk releases it, while
        the person types. self.release.clear() makes the next send stall again. Written into the settings while
        the program is not running."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        self.release = threading.Event()

        def serve():
            while True:
                try:
                    conn, _ = listener.accept()
                except OSError:
                    return
                self.release.wait(120)
                conn.close()
        threading.Thread(target=serve, daemon=True).start()
        self.stalling = listener
        with open(self.settings_path, "a") as f:
            f.write("Registration/ID=7\nRegistration/Name=Dr Walk\nSettings/nSendTo=1\nSend/Default=0\n"
                    "SendTo1/IsUsed=1\nSendTo1/Name=Typing Pool\nSendTo1/SendMethod=3\n"
                    "SendTo1/FileNameFormat=%%userid%%-%%filenumber%% %%filename%%\n"
                    "SendTo1/FtpServer=127.0.0.1:%d\nSendTo1/FtpUserName=walk\nSendTo1/FtpDirectory=inbox\n"
                    % listener.getsockname()[1])

    def tear_down(self):
        if self.proc is not None:
            self.stop(self.proc, signal.SIGKILL)
        for proc in reversed(self.children):
            self.stop(proc)
        if self.stalling is not None:
            self.release.set()
            self.stalling.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)

    # -- the program and its windows

    def start_program(self, args=()):
        self.proc = self.spawn([self.program] + list(args), stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(self.out_dir, "program.log"), "a"))
        # After a killed run the program first asks about it: the default answer goes on.
        self.main = poll(lambda: self.window(MAIN_TITLE) or self.window("Abnormal Termination Detected"), 90)
        if self.main and self.main == self.window("Abnormal Termination Detected"):
            self.shot("abnormal-termination-question")
            self.key("Return")
            self.main = poll(lambda: self.window(MAIN_TITLE), 90)
        check(self.main, "the main window did not appear")

    def windows(self):
        """The visible windows of the program: {id: name} (menus and pop-up lists have no name)."""
        if self.proc is None or self.proc.poll() is not None:
            return {}
        ids = self.xdotool("search", "--onlyvisible", "--pid", self.proc.pid).stdout.split()
        return {int(w): self.xdotool("getwindowname", w).stdout.strip() for w in ids}

    def window(self, title, besides=None):
        """A visible window of the program with that title, other than besides."""
        for w, name in self.windows().items():
            if name == title and w != besides:
                return w
        return None

    def active(self):
        out = self.xdotool("getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else None

    def focused(self):
        out = self.xdotool("getwindowfocus").stdout.strip()
        return int(out) if out.isdigit() else None

    def stacking(self):
        """The windows the window manager manages, from the bottom up as it stacks them."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def is_active(self, window):
        """The window is the active one and has the keyboard focus: keys sent now are its."""
        return window is not None and self.active() == window and self.focused() == window

    def wait_active(self, window, after):
        """Waits until window is the active one with the keyboard focus, so that the next key is its."""
        check(poll(lambda: self.is_active(window), 30), "%s is not active with the keyboard focus after %s" % (
            "the main window" if window == self.main else "%s %r" % (window, self.windows().get(window)), after))

    def popups(self):
        return {w for w, name in self.windows().items() if not name or name == os.path.basename(self.program)}

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", str(window)]).stdout
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")

    def click(self, window, fx, fy, button=1):
        """Clicks at a point of the window given as fractions of its size (its controls are laid out in
        units of its font, so the fractions hold whatever the font)."""
        x, y, w, h = self.geometry(window)
        self.click_at(x + int(w * fx), y + int(h * fy), button)

    def click_at(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y)
        time.sleep(0.2)
        self.xdotool("click", button)
        time.sleep(0.3)

    def answer_by_click(self, window):
        """A click on the OK of a box or a notice (the rightmost control of its lowest row of controls, found
        in the window's picture: its buttons are laid out in units of its font), as a person answers a notice
        that does not have the focus."""
        x, y, w, h = self.geometry(window)
        image = Image(self.shot("", os.path.join(self.tmp, "box.png")), x, y, w, h)
        background = collections.Counter(image.pixel(xx, yy) for yy in range(0, h, 2)
                                         for xx in range(0, w, 2)).most_common(1)[0][0]
        ink = lambda xx, yy: sum(abs(a - b) for a, b in zip(image.pixel(xx, yy), background)) > 60
        inked = lambda yy: any(ink(xx, yy) for xx in range(4, w - 4))
        bottom = next((yy for yy in range(h - 4, h // 3, -1) if inked(yy)), None)
        check(bottom is not None, "the box shows no button")
        top = bottom
        while top > h // 3 and inked(top - 1):
            top -= 1
        middle = (top + bottom) // 2
        columns = {xx for xx in range(4, w - 4) if any(ink(xx, yy) for yy in range(top, bottom + 1))}
        right = max(columns)
        left = right
        while any(left - d in columns for d in range(1, 4)):
            left -= 1
        self.click_at(x + (left + right) // 2, y + middle)

    def focus_main(self):
        """A click on the main window's title bar, as a person brings it to the front."""
        x, y, w, h = self.geometry(self.main)
        self.click_at(x + w // 3, y - 8)

    def answer_notice(self, notice):
        """A notice from background work comes up without the focus: the keys typed meanwhile stay where they
        were typed. A person moves to it (a click on its title bar) and answers it with Return; it must go."""
        focused = self.xdotool("getwindowfocus").stdout.strip()
        check(focused != str(notice), "the notice took the focus when it came up")
        x, y, w, h = self.geometry(notice)
        self.click_at(x + w // 2, y - 8)
        # Return once the window manager has given it the focus: before, Return is the window behind it's.
        self.wait_active(notice, "a click on its title bar")
        self.key("Return")
        check(poll(lambda: notice not in self.windows(), 20), "the notice did not close")

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", k)
            time.sleep(0.3)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)
        time.sleep(0.3)

    def shot(self, name, path=None):
        if path is None:
            self.shot_number += 1
            path = os.path.join(self.out_dir, "%02d-%s.png" % (self.shot_number, name))
        self.run(["import", "-window", "root", path])
        return path

    def answering(self):
        """The program menu opens on a click and closes on Escape: the program still handles input.
        Windows a failed step left open are dismissed first, as a person would."""
        if self.proc.poll() is not None or self.main not in self.windows():
            return False
        for _ in range(3):
            if len([n for n in self.windows().values() if n]) > 1:
                self.key("Escape")
                time.sleep(1)
        x, y, w, h = self.geometry(self.main)
        before = self.popups()
        self.click_at(x + 50, y + 9)
        opened = poll(lambda: self.popups() - before, 20)
        self.key("Escape")
        return bool(opened) and bool(poll(lambda: not (self.popups() - before), 20))

    # -- files and settings as a person finds them

    def settings(self):
        values = {}
        try:
            with open(self.settings_path, encoding="utf-8") as f:
                for line in f:
                    if "=" in line and not line.startswith("#"):
                        key, value = line.rstrip("\n").split("=", 1)
                        values[key] = value
        except OSError:
            pass
        return values

    def data_folder(self):
        return self.settings().get("Settings/WorkingDataFolder", os.path.join(self.home, "Documents", "Vantrel"))

    def dictations(self, folder="Current"):
        path = os.path.join(self.data_folder(), folder)
        return sorted(f for f in os.listdir(path) if f.endswith(".ddf")) if os.path.isdir(path) else []

    def dictation_bytes(self, name):
        for folder in ["Current", "Send"]:
            path = os.path.join(self.data_folder(), folder, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    return f.read()
        return b""

    def debug_log(self):
        """The program's debug log as written by now (its files under HOME)."""
        text = ""
        for root, _, files in os.walk(self.home):
            for name in sorted(files):
                if name.endswith("Log.txt"):
                    with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                        text += f.read()
        return text

    # -- what a failure saw

    def window_line(self, window):
        """One window as a failure's report shows it: id, name, the window manager's states and type, whose
        transient it is, where it is and whether it is mapped."""
        props = self.run(["xprop", "-id", str(window), "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE",
                          "WM_TRANSIENT_FOR"]).stdout
        states = [s.lower() for s in re.findall(r"_NET_WM_STATE_(\w+)", props)]
        kind = re.findall(r"_NET_WM_WINDOW_TYPE_(\w+)", props)
        over = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-fA-F]+)", props)
        info = self.run(["xwininfo", "-id", str(window)]).stdout
        value = lambda key: (re.search(key + r":\s+(-?\w+)", info) or [None, "?"])[1]
        name = self.xdotool("getwindowname", window).stdout.strip()
        return "%#x %r %s%s%s at %s,%s %sx%s, %s" % (
            window, name, kind[0].lower() if kind else "no type",
            ", " + " ".join(states) if states else "", ", over %s" % over.group(1) if over else "",
            value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"),
            value("Map State"))

    def seen(self, name):
        """What the walk sees now, told with a failure so that its cause can be found: the program's windows
        from the bottom up (pop-ups last) with their names and states, which one is active and which has the
        keyboard focus, a screenshot of the screen, and the last lines of the program's output and debug log."""
        lines = []
        if self.proc is None or self.proc.poll() is not None:
            lines.append("the program is not running%s" % (
                "" if self.proc is None else " (it ended with %s)" % self.proc.returncode))
        listed = self.windows()
        managed = self.stacking()
        # The window manager manages only the program's windows here; pop-ups (menus, lists) it does not.
        order = managed + [w for w in listed if w not in managed]
        lines.append("windows from the bottom up:")
        lines += ["  " + self.window_line(w) for w in order] or ["  none"]
        lines.append("active: %s; keyboard focus: %s" % tuple(
            "%#x" % w if w is not None else "none" for w in (self.active(), self.focused())))
        lines.append("screenshot: %s" % self.shot("failed-" + name))
        output = os.path.join(self.out_dir, "program.log")
        try:
            with open(output, encoding="utf-8", errors="replace") as f:
                tail = f.read().splitlines()[-5:]
        except OSError:
            tail = []
        lines.append("program's output (%s) ends:" % output)
        lines += ["  " + line for line in tail] or ["  (empty)"]
        lines.append("debug log ends:")
        lines += ["  " + line for line in self.debug_log().splitlines()[-15:]] or ["  (empty)"]
        return "\n".join(lines)

    # -- the steps

    def step(self, name, body):
        print("== %s" % name, flush=True)
        try:
            body()
            print("   ok", flush=True)
        except StepFailed as e:
            self.failures.append("%s: %s" % (name, e))
            print("   FAILED: %s" % e, flush=True)
            seen = e.seen or self.seen(name)
            print("   seen: " + seen.replace("\n", "\n   "), flush=True)
        self.shot(name)
        if self.proc is not None and self.proc.poll() is None and not self.answering():
            self.failures.append("%s: the program stopped answering" % name)
            print("   FAILED: the program stopped answering; started again", flush=True)
            self.stop(self.proc, signal.SIGKILL)
            self.start_program()

    def start_with_a_file(self):
        # A file on the first start's command line becomes one dictation.
        self.start_program([self.arrival])
        check(poll(lambda: len(self.dictations()) >= 1, 60), "the file on the command line made no dictation")
        time.sleep(5)
        count = len(self.dictations())
        check(count == 1, "the file on the command line made %d dictations, not one" % count)
        check(self.settings().get("Settings/RecordDevice") == "vdtest", "the record device setting was lost")

    def create_dictation(self):
        before = set(self.dictations())
        self.focus_main()
        self.key("ctrl+n")
        made = poll(lambda: set(self.dictations()) - before, 30)
        check(len(made) == 1, "Ctrl+N made %d dictations, not one" % len(made))
        self.new_ddf = made.pop()
        self.new_id = self.new_ddf[:-4]

    def locate_meter(self):
        """Finds the level meter while it rests (one colour), before anything records or plays."""
        x, y, w, h = self.geometry(self.main)
        self.meter = level_meter_band(Image(self.shot("", os.path.join(self.tmp, "meter-rest.png")), x, y, w, h))
        check(self.meter, "no level meter found in the main window")

    def meter_moves(self, seconds):
        """Screenshots of the level meter over some seconds; True when its picture changed."""
        x, y, w, h = self.geometry(self.main)
        top, bottom, left, right = self.meter
        pictures = set()
        for i in range(int(seconds / 0.5)):
            path = self.shot("", os.path.join(self.tmp, "meter-%d.png" % i))
            pictures.add(Image(path, x + left, y + top, right - left + 1, bottom - top + 1).data)
            time.sleep(0.3)
        return len(pictures) > 1

    def audio_size(self, dictation_id):
        folder = os.path.join(self.data_folder(), "Current")
        return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)
                   if f.startswith(dictation_id + "_") and f.endswith(".dau"))

    def record(self):
        self.locate_meter()
        self.key("F5")
        check(poll(lambda: self.audio_size(self.new_id) > 0, 30), "recording wrote no audio")
        moved = self.meter_moves(4)
        self.shot("recording")
        check(moved, "the input level meter did not move while recording speech")

    def stop_recording(self):
        self.key("shift+Escape")

        def settled_size():
            size = self.audio_size(self.new_id)
            time.sleep(1.5)
            return size if size == self.audio_size(self.new_id) else 0

        size = poll(settled_size, 30)
        check(size > RATE, "the stopped recording holds %d bytes of audio" % size)
        check(self.new_ddf in self.dictations(), "the recorded dictation is not in the data folder")

    def play(self):
        if self.meter is None:
            self.locate_meter()
        self.key("Home", "F9")
        grew = poll(lambda: os.path.exists(self.out_raw) and os.path.getsize(self.out_raw) > RATE * 4, 30)
        check(grew, "playback wrote nothing to the sound card")
        moved = self.meter_moves(2)
        self.key("shift+Escape")
        with open(self.out_raw, "rb") as f:
            played = f.read()
        check(played.count(b"\0") < len(played) * 0.9, "playback sent only silence")
        check(moved, "the level meter did not move during playback")

    def rename(self):
        self.focus_main()
        self.key("F2")
        self.type("Letter to Mr Smith")
        self.key("Return")
        check(poll(lambda: b"Letter to Mr Smith" in self.dictation_bytes(self.new_ddf), 20),
              "the new name is not in the dictation's file")

    def type_notes(self):
        self.click(self.main, 0.5, 0.72)
        self.type("Please send to the client by Friday.")
        check(poll(lambda: b"Please send to the client by Friday." in self.dictation_bytes(self.new_ddf), 20),
              "the notes are not in the dictation's file")

    def send_through_new_recipient(self):
        self.key("ctrl+s")
        wizard = poll(lambda: self.window("Recipient Properties"), 30)
        check(wizard, "Send with no recipient did not open the recipient wizard")
        self.click(wizard, 0.58, 0.187)  # Recipient name
        self.key("ctrl+a")
        self.type("Typing Pool")
        self.key("Return")  # Next: Send Method, e-mail chosen
        time.sleep(1)
        self.shot("wizard-recipient")
        self.click(wizard, 0.674, 0.217)  # To
        self.type("typist@example.com")
        self.click(wizard, 0.418, 0.476)  # Email settings...
        mail_settings = poll(lambda: self.window("Email Settings"), 20)
        check(mail_settings, "Email settings... opened no dialog")
        self.click(mail_settings, 0.058, 0.284)  # Use SMTP
        self.click(mail_settings, 0.625, 0.364)  # SMTP mail host
        self.type("localhost:%d" % self.smtp_port)
        self.click(mail_settings, 0.625, 0.84)  # Default reply email
        self.type("doctor@example.com")
        self.shot("wizard-email-settings")
        self.key("Return")
        check(poll(lambda: not self.window("Email Settings"), 20), "OK did not close the e-mail settings")
        self.shot("wizard-send-method")
        self.key("Return")  # Next: Format
        time.sleep(1)
        self.key("Return")  # Finish
        check(poll(lambda: not self.window("Recipient Properties"), 20), "Finish did not close the wizard")
        message = os.path.join(self.mail_dir, "msg0.eml")
        check(poll(lambda: os.path.exists(message), 60), "no mail reached the server")
        with open(message, "rb") as f:
            mail = email.message_from_binary_file(f, policy=email.policy.default)
        check(mail["To"] == "typist@example.com", "the mail went to %s" % mail["To"])
        check("Letter to Mr Smith" in mail["Subject"], "the subject does not name the dictation: %s" % mail["Subject"])
        names = [part.get_filename() or "" for part in mail.iter_attachments()]
        check(any("Letter to Mr Smith" in n for n in names), "no attachment named after the dictation: %s" % names)
        attachment = next(p for p in mail.iter_attachments() if "Letter to Mr Smith" in (p.get_filename() or ""))
        data = attachment.get_content()
        check(b"Please send to the client by Friday." in data, "the attached dictation lacks its notes")
        self.check_attached_audio(data)
        values = self.settings()
        check(values.get("SendTo1/Name") == "Typing Pool", "the recipient is named %r" % values.get("SendTo1/Name"))
        check(values.get("SendTo1/EmailTo") == "typist@example.com", "the recipient's address was not stored")
        check(values.get("Email/MailSMTPHost") == "localhost:%d" % self.smtp_port, "the mail host was not stored")
        check(poll(lambda: self.new_ddf not in self.dictations(), 20), "the sent dictation is still in Current")

    def check_attached_audio(self, container):
        # The container holds the audio as a WAV file: sox reads how long it is.
        start = container.find(b"RIFF")
        check(start >= 0, "the attached dictation holds no audio")
        wav = os.path.join(self.tmp, "attached.wav")
        with open(wav, "wb") as f:
            f.write(container[start:])
        seconds = self.run(["soxi", "-D", wav]).stdout.strip()
        check(seconds and float(seconds) >= 2.0, "the attached audio lasts %r seconds" % seconds)

    def send_with_server_down(self):
        self.stop(self.smtp)
        self.create_dictation()
        # After the wizard the focus is wherever it left it: a person clicks the
        # new row (shown selected) before recording into it.
        x, y, w, h = self.geometry(self.main)
        made = poll(lambda: selected_row_band(Image(self.shot("", os.path.join(self.tmp, "new-row.png")), x, y, w, h),
                                              5, w // 3), 20)
        check(made, "the new dictation is not shown selected in the list")
        self.click_at(x + int(w * 0.45), y + (made[0] + made[1]) // 2)  # its Duration, away from its name
        self.key("F5")
        if not poll(lambda: self.audio_size(self.new_id) > 0, 30):
            # Noted, and the take goes on from the Record button, so the send is still tried.
            self.failures.append("send-with-server-down: F5 on the second take recorded nothing")
            print("   FAILED: F5 on the second take recorded nothing; the Record button is used", flush=True)
            self.click(self.main, 0.053, 0.905)  # Record, first of the transport buttons after Play
            check(poll(lambda: self.audio_size(self.new_id) > 0, 30), "recording wrote no audio")
        time.sleep(2)
        self.key("shift+Escape")
        time.sleep(1.5)
        x, y, w, h = self.geometry(self.main)
        before = Image(self.shot("before-failed-send"), x, y, w, h)
        row = selected_row_band(before, 5, w // 3)
        check(row, "the new dictation is not shown selected in the list")
        self.key("ctrl+s")
        # The message box has the program's name for its title, as the main window has.
        box = poll(lambda: self.window("Vantrel Dictate", besides=self.main), 60)
        check(box, "the failed send showed no message")
        self.shot("send-failed-message")
        self.answer_notice(box)
        time.sleep(1)
        # The rows from the new one down: as many after the failed send as before it.
        rows = lambda image: rows_from(image, row, 5, w * 2 // 5, int(h * 0.58))
        listed = rows(before)
        after = poll(lambda: (lambda image: image if rows(image) >= listed else None)(
            Image(self.shot("", os.path.join(self.tmp, "after-failed-send.png")), x, y, w, h)), 20)
        self.shot("after-failed-send")
        check(self.new_ddf in self.dictations() or self.new_ddf in self.dictations("Send"),
              "the dictation's file is gone from the data folder")
        check(after, "the dictation that failed to send is no longer in the list (a row fewer than before)")
        marks = sum(1 for yy in range(row[0], row[1] + 1) for xx in range(5, w * 2 // 5)
                    if min(after.pixel(xx, yy)) < 200)
        check(marks > 20, "the dictation that failed to send is no longer in the list")

    def archive_context_menu(self):
        self.focus_main()
        self.key("ctrl+r")
        archive = poll(lambda: self.window("Archived Dictations"), 30)
        check(archive, "Ctrl+R opened no Archived Dictations window")
        time.sleep(1)
        x, y, w, h = self.geometry(archive)
        row = selected_row_band(Image(self.shot("archive"), x, y, w, h), 10, w // 2)
        row_y = y + (row[0] + row[1]) // 2 if row else y + int(h * 0.18)
        before = self.popups()
        self.click_at(x + w // 4, row_y, button=3)
        menu = poll(lambda: self.popups() - before, 20)
        check(menu, "a right-click on a row opened no context menu")
        self.shot("archive-context-menu")
        time.sleep(1)
        self.key("Escape")
        check(poll(lambda: not (self.popups() - before), 20), "Escape did not close the context menu")
        self.key("Escape")
        check(poll(lambda: not self.window("Archived Dictations"), 20), "Escape did not close Archived Dictations")

    def preferences_from_the_menu(self):
        self.focus_main()
        x, y, w, h = self.geometry(self.main)
        before = self.popups()
        self.click_at(x + 50, y + 9)  # the program menu, first in the menu bar
        menu = poll(lambda: self.popups() - before, 20)
        check(menu, "the program menu did not open")
        menu = menu.pop()
        mx, my, mw, mh = self.geometry(menu)
        # The item after "About" is the Preferences: it must not be the last item (Quit).
        self.key("Up")
        last = self.shot("", os.path.join(self.tmp, "menu-last.png"))
        self.key("Down", "Down")
        second = self.shot("", os.path.join(self.tmp, "menu-second.png"))
        self.shot("program-menu")
        if Image(last, mx, my, mw, mh).data == Image(second, mx, my, mw, mh).data:
            self.key("Escape")
            self.open_preferences_by_key()
            raise StepFailed("the program menu holds no Preferences item (its second item is Quit)")
        self.key("Return")
        check(poll(lambda: self.window(PREFERENCES_TITLE), 30), "the menu's Preferences item opened no Preferences")

    def open_preferences_by_key(self):
        """Ctrl+, with the focus in the notes; the walk goes on with the Preferences open either way."""
        self.click(self.main, 0.5, 0.72)
        self.key("ctrl+comma")
        if poll(lambda: self.window(PREFERENCES_TITLE), 15):
            return
        self.failures.append("preferences: Ctrl+, with the focus in the notes opened no Preferences")
        x, y, w, h = self.geometry(self.main)
        self.click_at(x + w // 4, y + int(h * 0.25))  # the list
        self.key("ctrl+comma")
        check(poll(lambda: self.window(PREFERENCES_TITLE), 15), "Ctrl+, opened no Preferences")

    def drop_down_keys(self):
        if not self.window(PREFERENCES_TITLE):
            # The check that the program answers closed them after the last step.
            self.open_preferences_by_key()
        prefs = self.window(PREFERENCES_TITLE)
        check(prefs, "the Preferences are not open")
        for key in ["Escape", "Return"]:
            before = self.popups()
            self.click(prefs, 0.62, 0.33)  # Sound Recording Device
            check(poll(lambda: self.popups() - before, 20), "the record device drop-down did not open")
            self.shot("drop-down-open")
            self.key(key)
            check(poll(lambda: not (self.popups() - before), 20), "%s did not close the drop-down" % key)
            time.sleep(1.5)
            check(self.window(PREFERENCES_TITLE), "%s in the open drop-down closed the Preferences" % key)
        self.key("Escape")
        check(poll(lambda: not self.window(PREFERENCES_TITLE), 20), "Escape did not close the Preferences")
        check(self.settings().get("Settings/RecordDevice") == "vdtest", "the record device setting changed")

    def quit_program(self):
        """Ctrl+Q as a person quits; the program's exit status."""
        self.focus_main()
        self.key("ctrl+q")
        try:
            code = self.proc.wait(60)
        except subprocess.TimeoutExpired:
            raise StepFailed("Ctrl+Q did not end the program; open windows: %s" % self.windows())
        self.proc = None
        return code

    def quit(self):
        code = self.quit_program()
        check(code == 0, "the program ended with %d" % code)
        kept = self.dictations() + self.dictations("Send")
        check(len(kept) >= 3, "the data folder holds %d dictations after quitting: %s" % (len(kept), kept))
        check(self.settings().get("Settings/RecordDevice") == "vdtest", "the record device setting was lost")

    def walk(self):
        self.step("start-with-a-file", self.start_with_a_file)
        self.step("new-dictation", self.create_dictation)
        self.step("record", self.record)
        self.step("stop", self.stop_recording)
        self.step("play", self.play)
        self.step("rename", self.rename)
        self.step("notes", self.type_notes)
        self.step("recipient-wizard-and-send", self.send_through_new_recipient)
        self.step("send-with-server-down", self.send_with_server_down)
        self.step("archive-context-menu", self.archive_context_menu)
        self.step("preferences-from-menu", self.preferences_from_the_menu)
        self.step("drop-down-keys", self.drop_down_keys)
        self.step("quit", self.quit)


def skipped(reason):
    """Says why the walk is skipped and adds it to the run's list of skipped tests (VD_TEST_SKIP_LOG, which
    scripts/test.sh prints at its end); the exit status of a skipped walk."""
    print(reason)
    log = os.environ.get("VD_TEST_SKIP_LOG")
    if log:
        name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        with open(log, "a") as f:
            f.write("%s: %s\n" % (name, reason))
    return 77


def main(walk_class=None, cannot_run=None):
    """Runs walk_class's walk (Walk's by default) on argv's program; cannot_run, when given, says why this
    machine cannot (the walk is skipped, exit 77)."""
    if len(sys.argv) != 3:
        print("usage: %s PROGRAM OUTPUT_DIR" % os.path.basename(sys.argv[0]), file=sys.stderr)
        return 2
    missing = missing_prerequisites()
    if missing:
        if os.environ.get("CI") == "true":
            print("missing under CI=true: " + ", ".join(missing))
            return 1
        return skipped("missing: " + ", ".join(missing))
    if cannot_run:
        return skipped(cannot_run)
    walk = (walk_class or Walk)(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    try:
        walk.set_up()
        walk.walk()
    finally:
        walk.tear_down()
    print("screenshots: " + walk.out_dir)
    for failure in walk.failures:
        print("FAILED " + failure)
    return 1 if walk.failures else 0


if __name__ == "__main__":
    sys.exit(main())
