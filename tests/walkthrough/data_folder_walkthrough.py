"""A data folder that cannot be written, met as a person meets it: the real program on a private Xvfb with
openbox, driven by xdotool. A new dictation is made, then the Current folder is made to refuse changes (see
refusal_means); the person types notes and renames the dictation and is told that they are not saved;
the window keeps them, and Quit says so (Escape, the title bar's close box and Return all keep the window);
once the folder can be written again they reach the dictation's record without a word from the person.
The person records into it and sends it (Ctrl+S) while the folder refuses again: the box says the
dictation was not sent, naming it, the debug log says so too, and no mail goes out (the same send with the
folder taking changes, at the end, is mailed).
Then a logout's SIGTERM comes while a new name waits for the unchangeable folder and the quit question
waits for an answer: the program ends without one, and its next start writes the name and says so. Last, a
kept change whose file was cut short, with 39 copies of it, is told in a window that fits the screen, holds
no command line and stays until its Close button is clicked; nothing of it is applied, its files are moved
aside, and the next start tells nothing. One screenshot per step goes to the output folder. (What a start with such a folder says has an
offscreen test.)

usage: data_folder_walkthrough.py PROGRAM OUTPUT_DIR (exit 77: a prerequisite is missing, or no means here makes
a folder refuse the program's changes; under CI=true either fails instead)
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_walkthrough as walkthrough  # noqa: E402
from desktop_walkthrough import check, poll  # noqa: E402

NOTES = "Call the client back on Monday."
NAME = "Letter to Mrs Jones"
LATER_NAME = "Letter to Mr Smith"
CUT_NAME = "Never applied in part"
NAMED_WHILE_TOLD = "Named while told"
KEPT_TITLE = "Kept Changes Not Applied"
# Copies of the change cut short under other names: with it, 40 changes told at once.
COPIES = 39
# The walk's screen (desktop_walkthrough.Walk.set_up).
SCREEN = (1280, 800)


class DataFolderWalk(walkthrough.Walk):
    def current(self):
        return os.path.join(self.data_folder(), "Current")

    def refuse(self, refused):
        """The Current folder refuses the program's changes, or takes them again; True when done."""
        return set_refused(self.current(), MEANS, refused)

    def spawn(self, argv, **kw):
        if argv and argv[0] == self.program:
            argv = PREFIX + argv
        return super().spawn(argv, **kw)

    def tear_down(self):
        # Whatever a step left, the folder can be removed again.
        if os.path.isdir(self.current()):
            self.refuse(False)
        super().tear_down()

    def record_bytes(self):
        return self.dictation_bytes(self.ddf)

    def dismiss(self, title):
        """The notice answered as a person answers it; it must go."""
        notice = self.window(title)
        check(notice, "no notice \"%s\" to answer" % title)
        self.answer_notice(notice)

    def click_close_box(self, window):
        """A click on the close button at the right end of the window manager's title bar."""
        x, y, w, h = self.geometry(window)
        extents = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
        left, right, top, bottom = [int(v) for v in re.findall(r"\d+", extents.partition("=")[2])]
        self.click_at(x + w + right - top // 2 - 1, y - top // 2)

    def ask_to_quit(self):
        self.focus_main()
        self.wait_active(self.main, "a click on its title bar")
        self.key("ctrl+q")
        box = poll(lambda: self.window("Changes Not Saved"), 20)
        check(box, "Quit with changes not saved said nothing")
        # The question is answered once it has the keys.
        self.wait_active(box, "Ctrl+Q brought it up")
        return box

    def set_up(self):
        super().set_up()
        # One e-mail recipient, the default, through the walk's own mail server.
        with open(self.settings_path, "a") as f:
            f.write("SendTo1/IsUsed=1\nSendTo1/Name=Typist\nSendTo1/SendMethod=0\nSendTo1/EmailTo=typist@example.com\n"
                    "Settings/nSendTo=1\nSend/Default=0\nEmail/MailSMTPHost=localhost:%d\nEmail/SMTPAuthOn=0\n"
                    "Email/UseAppleMail=0\nEmail/UseSendMail=0\nEmail/DefaultsSet=1\nRegistration/ID=7\n"
                    "Registration/Name=Dr Test\nRegistration/Email=doctor@example.com\n" % self.smtp_port)

    def mails(self):
        return os.listdir(self.mail_dir) if os.path.isdir(self.mail_dir) else []

    def audio_size(self):
        dictation_id = self.ddf[:-4]
        return sum(os.path.getsize(os.path.join(self.current(), f)) for f in os.listdir(self.current())
                   if f.startswith(dictation_id + "_") and f.endswith(".dau"))

    def send_not_sent(self):
        """A take recorded (F5, Shift+Escape), then Ctrl+S while the folder refuses changes: the record cannot
        take its recipient, so the dictation is not sent, and the box the key brought up says so, naming it."""
        self.focus_main()
        self.wait_active(self.main, "a click on its title bar")
        self.key("F5")
        check(poll(lambda: self.audio_size() > 0, 30), "recording wrote no audio")
        time.sleep(2)  # a take of some words
        self.key("shift+Escape")

        def settled():
            size = self.audio_size()
            time.sleep(1.5)
            return size == self.audio_size()
        # The take ends before the folder refuses: its end writes the record.
        check(poll(settled, 30), "the recording did not stop on Shift+Escape")
        check(self.refuse(True), "the folder could not be made to refuse changes")
        self.focus_main()
        self.wait_active(self.main, "a click on its title bar")
        self.key("ctrl+s")
        # The box of the send (the progress window has the same title) over the progress window.
        def box_over_progress():
            names = self.windows()
            sending = [w for w in self.stacking() if names.get(w) == "Sending Dictation"]
            return sending[-1] if len(sending) >= 2 else None
        told = poll(box_over_progress, 30)
        check(told, "the send with a record that cannot be saved said nothing; mails: %s; Current: %s; Send: %s"
              % (self.mails(), self.dictations(), self.dictations("Send")))
        self.shot("told-not-sent")
        # Return once the box has the keys: before, it is the progress window's, which has no use for it.
        self.wait_active(told, "it came up over the progress window")
        self.key("Return")
        check(poll(lambda: len([n for n in self.windows().values() if n == "Sending Dictation"]) == 0, 20),
              "Continue did not close the send's box")
        if poll(lambda: self.window("Changes Not Saved"), 10):
            self.shot("told-changes-not-saved")
            self.dismiss("Changes Not Saved")
        time.sleep(3)
        mailed, current, queued = self.mails(), self.dictations(), self.dictations("Send")
        logged = '"%s" was not sent.' % NAME in self.debug_log()
        refused = self.record_bytes()
        check(self.refuse(False), "the folder could not be made to take changes again")
        # The recipient the send gave the record reaches it once the folder takes it.
        check(poll(lambda: self.record_bytes() != refused, 30), "the change the send made was not written later")
        # The list read again after the send shows no row chosen: the person clicks the dictation's date.
        self.click(self.main, 0.286, 0.262)
        time.sleep(1)
        # Checked once the window is the person's again, so a failure here leaves the later steps whole.
        check(not mailed, "a mail went out: %s" % mailed)
        check(self.ddf in current, "the dictation left the Current folder")
        check(not queued, "a dictation is in the Send folder: %s" % queued)
        check(logged, "the debug log does not say the dictation was not sent")

    def send_is_mailed(self):
        """The same send with the folder taking changes goes out: the recipient was a working one."""
        self.focus_main()
        self.key("ctrl+s")
        check(poll(lambda: self.mails(), 60), "the send with a folder that takes changes mailed nothing")
        time.sleep(2)

    def make_a_dictation(self):
        self.start_program()
        self.focus_main()
        self.key("ctrl+n")
        made = poll(lambda: self.dictations(), 30)
        check(made and len(made) == 1, "Ctrl+N made no dictation")
        self.ddf = made[0]
        check(self.refuse(True), "the folder could not be made to refuse changes")

    def type_notes(self):
        self.click(self.main, 0.5, 0.72)
        self.type(NOTES)
        box = poll(lambda: self.window("Changes Not Saved"), 20)
        check(box, "nothing was said when the notes were not saved")
        self.shot("told-notes-not-saved")
        self.dismiss("Changes Not Saved")
        check(NOTES.encode() not in self.record_bytes(), "the notes are on disk in an unchangeable folder?")

    def rename(self):
        self.focus_main()
        self.key("F2")
        self.type(NAME)
        self.key("Return")
        time.sleep(1)
        check(NAME.encode() not in self.record_bytes(), "the name is on disk in an unchangeable folder?")

    def quit_asks(self):
        self.ask_to_quit()
        self.shot("quit-asks")
        # Escape, the close box and the default answer (Return) each keep the window.
        for name, answer in [("escape", lambda box: self.key("Escape")), ("close-box", self.click_close_box),
                             ("return", lambda box: self.key("Return"))]:
            box = self.window("Changes Not Saved") or self.ask_to_quit()
            answer(box)
            check(poll(lambda: not self.window("Changes Not Saved"), 20), "%s did not close the question" % name)
            time.sleep(1)
            check(self.proc.poll() is None, "the program ended on %s although the changes are not saved" % name)
            self.shot("after-" + name)
        check(NAME.encode() not in self.record_bytes(), "the name is on disk in an unchangeable folder?")

    def folder_writable_again(self):
        check(self.refuse(False), "the folder could not be made to take changes again")
        written = poll(lambda: NOTES.encode() in self.record_bytes() and NAME.encode() in self.record_bytes(), 30)
        check(written, "the notes and the name did not reach the record once the folder could be written")

    def logout_while_a_name_waits(self):
        check(self.refuse(True), "the folder could not be made to refuse changes")
        self.focus_main()
        self.key("F2")
        self.type(LATER_NAME)
        self.key("Return")
        check(poll(lambda: self.window("Changes Not Saved"), 20), "nothing was said when the name was not saved")
        self.dismiss("Changes Not Saved")
        # The person asked to quit and left the question unanswered; then the session ends.
        self.ask_to_quit()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.shot("sigterm-did-not-end-it")
            raise walkthrough.StepFailed("SIGTERM did not end the program; open windows: %s" % self.windows())
        self.proc = None
        check(LATER_NAME.encode() not in self.record_bytes(), "the name is on disk in an unchangeable folder?")

    def next_start_writes_it(self):
        check(self.refuse(False), "the folder could not be made to take changes again")
        self.start_program()
        check(poll(lambda: LATER_NAME.encode() in self.record_bytes(), 30),
              "the name kept at the logout did not reach the record at the next start; Current: %s; debug log "
              "ends: %s" % (self.dictations(), self.debug_log()[-1500:]))
        time.sleep(1)

    def kept_file(self):
        record = os.path.join(self.current(), self.ddf)
        folder = os.path.join(self.state_folder(), "Unsaved Changes")
        return record, os.path.join(folder, hashlib.md5(record.encode()).hexdigest() + ".kept")

    def state_folder(self):
        return os.path.join(self.home, ".local", "state", "vantrel-dictate")

    def cut_kept_change_is_told(self):
        """A kept change whose file was cut short inside its record (written here by its published layout,
        over the very record on disk), and COPIES copies of it under other names (as a restored backup brings
        them), are told in a window that fits the screen and is shown without taking the focus; it holds no
        command line (a second start's verb ends 0 while it is up) and stays until the person clicks its Close
        button. Nothing of the change reaches the record; each file is moved aside as it was, into the folder
        the window names, and the next start tells nothing."""
        check(self.quit_program() == 0, "Ctrl+Q did not end the program with 0")
        before = self.record_bytes()
        record, kept = self.kept_file()
        changed = before[:24] + CUT_NAME.encode().ljust(96, b"\0") + before[120:]
        head = b"Vantrel Dictate unsaved record 3\n" + record.encode() + b"\0" + \
            hashlib.md5(before).hexdigest().encode() + b"\0" + str(len(changed)).encode() + b"\0" + \
            hashlib.md5(changed).hexdigest().encode() + b"\0"
        planted = head + changed[:len(changed) - 3]
        names = [os.path.basename(kept)] + ["restored-%02d.kept" % n for n in range(COPIES)]
        for name in names:
            path = os.path.join(os.path.dirname(kept), name)
            with open(path, "wb") as f:
                f.write(planted)
            os.chmod(path, 0o600)
        self.start_program()
        notice = poll(lambda: self.window(KEPT_TITLE), 30)
        check(notice, "the start said nothing of the kept changes not applied")
        self.shot("told-kept-changes-not-applied")
        active = self.xdotool("getactivewindow").stdout.strip()
        check(active != str(notice), "the notice took the focus from the window the person works in")
        # The whole window, its frame too, is on the screen.
        x, y, w, h = self.geometry(notice)
        extents = self.run(["xprop", "-id", str(notice), "_NET_FRAME_EXTENTS"]).stdout
        left, right, top, bottom = [int(v) for v in re.findall(r"\d+", extents.partition("=")[2])] or [0, 0, 0, 0]
        check(x - left >= 0 and y - top >= 0 and x + w + right <= SCREEN[0] and y + h + bottom <= SCREEN[1],
              "the notice of %d changes runs off the %dx%d screen: %dx%d at %d,%d" %
              (len(names), SCREEN[0], SCREEN[1], w, h, x, y))
        # A program that drives this one by its verbs is not held up.
        try:
            second = subprocess.run([self.program, "-dictnameset", NAMED_WHILE_TOLD], env=self.env,
                                    capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise walkthrough.StepFailed("a second start's verb waited behind the notice")
        check(second.returncode == 0, "a second start with the notice up ended %d: %s" %
              (second.returncode, second.stderr.strip()))
        check(poll(lambda: NAMED_WHILE_TOLD.encode() in self.record_bytes(), 20),
              "the second start's verb did not reach the record")
        # Longer than the status bar holds its line: the window stays.
        time.sleep(12)
        check(self.window(KEPT_TITLE) == notice, "the notice went before it was closed")
        self.shot("still-told")
        # Its Close button, at the bottom right of the window.
        self.click_at(x + w - 60, y + h - 24)
        check(poll(lambda: not self.window(KEPT_TITLE), 20), "a click on Close did not close the notice")
        self.shot("notice-closed")
        check(CUT_NAME.encode() not in self.record_bytes(), "the change cut short reached the record")
        aside = os.path.join(self.state_folder(), "Kept Changes Not Applied")
        check(not [n for n in os.listdir(os.path.dirname(kept)) if n.endswith(".kept")],
              "kept files stay among the kept changes")
        for name in names:
            path = os.path.join(aside, name)
            check(os.path.isfile(path), "%s was not moved aside" % name)
            with open(path, "rb") as f:
                check(f.read() == planted, "%s changed when it was moved aside" % name)
        # Told once: the next start says nothing of them.
        check(self.quit_program() == 0, "Ctrl+Q did not end the program with 0")
        self.start_program()
        time.sleep(5)
        check(not self.window(KEPT_TITLE), "the next start told the kept changes again")
        self.shot("next-start-tells-nothing")

    def walk(self):
        self.step("make-a-dictation", self.make_a_dictation)
        self.step("type-notes", self.type_notes)
        self.step("rename", self.rename)
        self.step("quit-asks", self.quit_asks)
        self.step("folder-writable-again", self.folder_writable_again)
        self.step("send-not-sent", self.send_not_sent)
        self.step("logout-while-a-name-waits", self.logout_while_a_name_waits)
        self.step("next-start-writes-it", self.next_start_writes_it)
        self.step("cut-kept-change-is-told", self.cut_kept_change_is_told)
        self.step("send-is-mailed", self.send_is_mailed)
        self.step("quit", self.quit_program)


# Root's rights to override modes, set aside for the program where the immutable flag is refused.
WITHOUT_OVERRIDE = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"]


def set_refused(folder, means, refused):
    try:
        if means == "flag":
            return subprocess.run(["chattr", "+i" if refused else "-i", folder], capture_output=True).returncode == 0
        os.chmod(folder, 0o500 if refused else 0o700)
        return True
    except OSError:
        return False


def refusal_means():
    """How a folder is made to refuse the program's changes here, as the tests' RefusingFolder does it:
    (means, words that start the program, None), or (None, None, why no means works). As an ordinary user
    the folder's modes (0500); as root the immutable flag (chattr +i); as root where the flag is refused (a
    container without CAP_LINUX_IMMUTABLE) the modes, with the program started without root's rights to
    override them. Each is tried: a file made in the folder by a child process so started must fail."""
    folder = tempfile.mkdtemp(prefix="vd-refusal-")
    why = []
    try:
        for means, prefix in [("modes", []), ("flag", []), ("modes", WITHOUT_OVERRIDE)]:
            if not set_refused(folder, means, True):
                why.append("%s: it could not be set" % means)
                continue
            # The shell says what it met, so a start that failed (setpriv refused) is not taken for a refusal.
            try:
                run = subprocess.run(prefix + ["sh", "-c", 'if true > "$1"/probe; then echo made; else echo refused; fi',
                                               "sh", folder], capture_output=True, text=True)
                said, what = run.stdout.strip(), (run.stdout + run.stderr).strip()
            except OSError as e:
                said, what = "", str(e)
            set_refused(folder, means, False)
            if os.path.exists(os.path.join(folder, "probe")):
                os.remove(os.path.join(folder, "probe"))
            if said == "refused":
                return means, prefix, None
            why.append("%s%s: %s" % (means, " without the rights to override them" if prefix else "", what))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return None, None, "no folder here refuses the program's changes (%s)" % "; ".join(why)


MEANS, PREFIX, CANNOT = refusal_means()

if __name__ == "__main__":
    if CANNOT and os.environ.get("CI") == "true":
        print("missing under CI=true: " + CANNOT)
        sys.exit(1)
    if MEANS:
        print("the Current folder refuses changes by %s%s" % (MEANS, ", the program without the rights to override "
                                                              "them" if PREFIX else ""))
    sys.exit(walkthrough.main(DataFolderWalk, CANNOT))
