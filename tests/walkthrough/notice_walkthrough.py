"""A notice from background work, met while the person types elsewhere: the real program on a private Xvfb with
openbox, driven by xdotool. Two dictations loaded from files, "Alpha phone message" above "Bravo ward round";
recipient 1 sends by FTP to a server on 127.0.0.1 that stalls until the walk lets it close, so each Ctrl+S on
Alpha fails exactly when the walk says, in the middle of the typing. Each time, the failure's notice must take
no key typed for something else and stay until answered:

- notes typed into Bravo: the notice comes up at once, without the focus; the rest of the notes is typed and
  the whole text is in Bravo's record;
- the new-dictation prompt: the notice waits until the prompt has closed; the dictation has the whole value;
- Preferences: the notice waits until the sheet has closed; the whole company name typed is in the settings;
- the archive: the notice comes up at once over it, the main window stays behind it and the archive keeps the
  focus; Escape closes the archive, and the notice stays;
- the program menu open: the notice waits; Escape closes the menu and the notice comes up; at the end Up and
  Return in the open menu quit the program, once the failure that waited is told in a box on the way out.

The notice is answered by a click on its OK. Records are read by an independent reader of the format, the
settings from their file. One screenshot per step goes to the output folder.

usage: notice_walkthrough.py PROGRAM OUTPUT_DIR (exit 77: a prerequisite is missing)
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "dictation", "data"))
import ddf_record  # noqa: E402
import desktop_walkthrough as walkthrough  # noqa: E402
import rename_walkthrough  # noqa: E402
from desktop_walkthrough import Image, check, is_selection_blue, poll  # noqa: E402

# A failed send's notice bears the program's name, as the main window does.
NOTICE_TITLE = walkthrough.MAIN_TITLE
PROMPT_TITLE = "New Dictation"
# The send's own progress window: modal, so that keys typed while it is up are its.
SENDING_TITLE = "Sending Dictation"
ARCHIVE_TITLE = "Archived Dictations"
# How long a notice that must wait is given to show up wrongly once the failure is in (it comes within a
# moment where nothing holds it back).
WAITING_CHECK = 4


class NoticeWalk(walkthrough.Walk):
    name_of = rename_walkthrough.RenameWalk.name_of

    def set_up(self):
        super().set_up()
        # The first prompt is asked at each new dictation and its value names the dictation.
        with open(self.settings_path, "a") as f:
            f.write("Prompt1/Prompt=1\nPrompt1/DictationName=1\n")
        self.add_stalling_ftp_recipient()

    def record(self, ddf):
        path = os.path.join(self.data_folder(), "Current", ddf)
        try:
            return ddf_record.read(path)
        except (OSError, ValueError, KeyError):
            return {}

    # -- checks told at a step's end

    def step(self, name, body):
        def body_then_notes():
            self.noted, self.noted_seen = [], None
            try:
                body()
            except walkthrough.StepFailed as e:
                self.noted.append(str(e))
                self.noted_seen = self.noted_seen or self.seen(name)
            if self.noted:
                # What the first failure saw, before the tidying changes it.
                seen = self.noted_seen
                self.tidy()
                raise walkthrough.StepFailed("; ".join(self.noted), seen)
        self.step_name = name
        super().step(name, body_then_notes)

    def tidy(self):
        """After a failed step: the send that may still wait fails, and what the step left up is answered or
        closed, so that the next step starts as the first did and tells its own faults."""
        if self.proc is None or self.proc.poll() is not None or not hasattr(self, "alpha"):
            return
        self.release.set()
        poll(lambda: self.alpha in self.dictations(), 60)
        for _ in range(4):
            time.sleep(1)
            notice = self.notice()
            if notice:
                self.answer_by_click(notice)
            elif len([n for n in self.windows().values() if n]) > 1:
                self.key("Escape")

    def note(self, condition, message):
        """A check whose failure is told at the step's end: the step goes on, to show where the keys went."""
        if not condition:
            self.noted.append(message)
            self.noted_seen = self.noted_seen or self.seen(self.step_name)
        return condition

    # -- windows

    def notice(self):
        return self.window(NOTICE_TITLE, besides=self.main)

    def named(self, window):
        if window == self.main:
            return "the main window"
        if window is not None and window == self.notice():
            return "the notice"
        return "%s (%s)" % (window, self.windows().get(window, "none of the program's"))

    def check_active(self, window, doing):
        """The window the person is in is the active one and has the keyboard focus."""
        active, focused = self.active(), self.focused()
        self.note(active == window, "%s, the active window is %s, not %s" % (doing, self.named(active),
                                                                          self.named(window)))
        self.note(focused == window, "%s, the keyboard focus is in %s, not %s" % (doing, self.named(focused),
                                                                               self.named(window)))

    def answer_notice(self, notice):
        """The notice stays until it is answered: still up a while later, then closed by a click on its OK."""
        time.sleep(2)
        check(self.notice() == notice, "the notice was gone before it was answered")
        self.answer_by_click(notice)
        check(poll(lambda: not self.notice(), 20), "a click on the notice's OK did not close it")

    def check_notice_after(self, doing, person_in):
        """After doing, a notice is up within generous time, and the window the person is in keeps the focus;
        then it is answered."""
        notice = poll(self.notice, 30)
        check(notice, "no notice came up after %s" % doing)
        time.sleep(1)
        self.check_active(person_in, "with the notice up after %s" % doing)
        self.shot("notice-after-" + doing.replace(" ", "-"))
        self.answer_notice(notice)

    def check_no_notice(self, doing):
        """No notice comes up while doing, though the failure is in."""
        shown = poll(self.notice, WAITING_CHECK)
        self.note(not shown, "the notice came up while %s" % doing)

    # -- the failing send

    def two_dictations(self):
        files = []
        for name, words in [("Alpha phone message", "A phone message for the walk through."),
                            ("Bravo ward round", "The ward round starts at nine.")]:
            files.append(os.path.join(self.tmp, name + ".wav"))
            self.must(["espeak-ng", "-w", files[-1], words])
        self.start_program(files)
        check(poll(lambda: len(self.dictations()) == 2, 60), "the two files made %d dictations" % len(self.dictations()))
        named = lambda: {self.name_of(d): d for d in self.dictations()}
        check(poll(lambda: set(named()) == {"Alpha phone message", "Bravo ward round"}, 20),
              "the dictations are named %s" % list(named()))
        self.alpha, self.bravo = named()["Alpha phone message"], named()["Bravo ward round"]
        # The rows' centres, from the marks (text, or the selection) in the names' column, found upwards from
        # the middle of the window, where the list is empty below its two rows. A row is white, or selected,
        # behind its text; the header above them is neither.
        x, y, w, h = self.geometry(self.main)

        def rows():
            image = Image(self.shot("", os.path.join(self.tmp, "rows.png")), x, y, w, h)
            line = lambda yy: [image.pixel(xx, yy) for xx in range(10, w // 4)]
            marked = lambda yy: any(min(p) < 200 for p in line(yy))
            bands, yy = [], h // 2
            while len(bands) < 2 and yy > 0:
                while yy > 0 and not marked(yy):
                    yy -= 1
                bottom = yy
                while yy > 0 and marked(yy):
                    yy -= 1
                middle = (yy + 1 + bottom) // 2
                if not any(p == (255, 255, 255) or is_selection_blue(p) for p in line(middle)):
                    return None
                bands.append(y + middle)
            return (bands[1], bands[0]) if len(bands) == 2 else None
        found = poll(rows, 20)
        check(found, "the list does not show two rows")
        self.first_y, self.second_y = found
        # The date column follows the name's, at about a third of the window's width: no edit starts there.
        self.date_x = x + int(w * 0.3)

    def first_row_selected(self):
        x, y, w, h = self.geometry(self.main)
        image = Image(self.shot("", os.path.join(self.tmp, "first-row.png")), x, self.first_y, w // 4, 1)
        return sum(is_selection_blue(image.pixel(xx, 0)) for xx in range(10, image.w)) > 0.6 * (image.w - 10)

    def send_alpha(self):
        """Alpha, the first row, sent by Ctrl+S to the server that stalls: it leaves Current and waits. Returns
        once the send's own progress window has gone, the list no longer shows Alpha and the main window has
        the keyboard focus again, so that the next key is the main window's."""
        self.release.clear()
        self.focus_main()
        self.wait_active(self.main, "a click on its title bar")
        self.click_at(self.date_x, self.first_y)
        check(poll(self.first_row_selected, 20), "a click on Alpha's row did not select it")
        self.key("ctrl+s")
        check(poll(lambda: self.alpha not in self.dictations(), 30), "Ctrl+S did not take Alpha out of Current")
        check(poll(lambda: not self.window(SENDING_TITLE), 30), "the send's progress window stayed up")
        check(poll(lambda: not self.first_row_selected(), 30), "the list still shows Alpha selected after its send")
        self.wait_active(self.main, "the send's progress window went")

    def fail_now(self):
        """The server closes the connection: the send fails now, while the person types. Returns once the
        failed send has brought Alpha back to Current."""
        check(self.alpha not in self.dictations(), "the send failed before the server closed the connection")
        self.release.set()
        check(poll(lambda: self.alpha in self.dictations(), 60), "the failed send did not bring Alpha back")

    def type_as_the_send_fails(self, typed, split, held_by=None):
        """typed into the field that has the focus, the send failing once typed[:split] is in. With held_by
        (what the person is in, which the notice waits for) no notice comes up meanwhile; without, the notice
        comes up before the rest is typed, and is returned."""
        self.type(typed[:split])
        self.fail_now()
        notice = None
        if held_by:
            self.check_no_notice(held_by)
        else:
            notice = poll(self.notice, 30)
            check(notice, "no notice came up while %r was typed" % typed)
            self.shot("notice-while-typing")
        self.xdotool("type", "--delay", "150", typed[split:])
        time.sleep(0.5)
        if held_by:
            self.check_no_notice(held_by)
        return notice

    # -- the steps

    def notes_typed_for_another(self):
        self.send_alpha()
        # Bravo is the first row while Alpha is out.
        self.click_at(self.date_x, self.first_y)
        time.sleep(1)
        self.click(self.main, 0.5, 0.72)  # the notes pane
        typed = "The follow up is booked for Tuesday"
        notice = self.type_as_the_send_fails(typed, 10)
        self.shot("notes-typed")
        self.note(self.notice() == notice, "the notice is gone after the notes were typed (a key answered it)")
        self.check_active(self.main, "with notes typed while the notice was up")
        # A click on Alpha (back in the first row, Bravo below it) commits Bravo's notes.
        self.click_at(self.date_x, self.first_y)
        check(poll(lambda: self.record(self.bravo).get("notes") == typed, 20),
              "Bravo's record holds the notes %r, not %r" % (self.record(self.bravo).get("notes"), typed))
        self.check_active(self.main, "with the notes committed")
        self.answer_notice(notice)

    def prompt_typed(self):
        self.send_alpha()
        before = set(self.dictations())
        self.key("ctrl+n")
        prompt = poll(lambda: self.window(PROMPT_TITLE), 30)
        # Whether a dictation was made says whether the program had the key.
        check(prompt, "Ctrl+N showed no prompt (the keyboard focus is in %s; new dictations: %s)"
              % (self.named(self.focused()), sorted(set(self.dictations()) - before) or "none"))
        made = poll(lambda: set(self.dictations()) - before, 30)
        check(len(made) == 1, "Ctrl+N made %d dictations, not one" % len(made))
        made = made.pop()
        # The value is typed once the prompt has the keys: before, the modal prompt would lose them.
        check(poll(lambda: self.is_active(prompt), 30), "the prompt is up but does not have the keyboard focus")
        typed = "Case 12 slowly"
        self.type_as_the_send_fails(typed, 5, "the prompt was up")
        self.shot("prompt-value-typed")
        self.note(self.window(PROMPT_TITLE) == prompt, "the prompt closed before Return")
        self.check_active(prompt, "with the value typed")
        self.key("Return")
        check(poll(lambda: not self.window(PROMPT_TITLE), 20), "Return did not close the prompt")
        check(poll(lambda: self.name_of(made) == typed, 20),
              "the prompted dictation is named %r, not %r" % (self.name_of(made), typed))
        self.check_notice_after("the prompt closed", self.main)

    def preferences_typed(self):
        self.send_alpha()
        self.key("ctrl+comma")
        prefs = poll(lambda: self.window(walkthrough.PREFERENCES_TITLE), 30)
        check(prefs, "Ctrl+, opened no Preferences (the keyboard focus is in %s)" % self.named(self.focused()))
        time.sleep(1)
        self.click(prefs, 0.918, 0.049)  # the "User" tab, the last
        time.sleep(1)
        self.click(prefs, 0.57, 0.252)  # its Company field
        self.key("ctrl+a")
        typed = "Korvane Clinic Ltd"
        self.type_as_the_send_fails(typed, 8, "the Preferences were up")
        self.shot("company-typed")
        self.check_active(prefs, "with the company typed")
        stack = self.stacking()
        self.note(self.main in stack and prefs in stack and stack.index(self.main) < stack.index(prefs),
                  "the main window came in front of the Preferences")
        self.key("Return")
        check(poll(lambda: not self.window(walkthrough.PREFERENCES_TITLE), 20), "Return did not close the Preferences")
        check(poll(lambda: self.settings().get("UserInfo/Company") == typed, 20),
              "the company is stored as %r, not %r" % (self.settings().get("UserInfo/Company"), typed))
        self.check_notice_after("the Preferences closed", self.main)

    def archive_open(self):
        self.send_alpha()
        self.key("ctrl+r")
        archive = poll(lambda: self.window(ARCHIVE_TITLE), 30)
        check(archive, "Ctrl+R opened no archive (the keyboard focus is in %s)" % self.named(self.focused()))
        poll(lambda: self.is_active(archive), 30)
        self.check_active(archive, "with the archive just open")
        self.fail_now()
        notice = poll(self.notice, 30)
        check(notice, "no notice came up over the archive")
        time.sleep(1)
        self.shot("notice-over-the-archive")
        stack = self.stacking()
        check(all(w in stack for w in (self.main, archive, notice)), "the stacking %s lacks a window" % stack)
        self.note(stack.index(self.main) < stack.index(archive), "the main window came in front of the archive")
        self.note(stack.index(archive) < stack.index(notice), "the notice is behind the archive")
        self.check_active(archive, "with the notice up over the archive")
        self.key("Escape")
        check(poll(lambda: not self.window(ARCHIVE_TITLE), 20), "Escape did not close the archive")
        time.sleep(1)
        self.shot("archive-closed")
        check(self.notice() == notice, "the notice was gone when the archive had closed")
        self.check_active(self.main, "with the archive closed")
        self.answer_notice(notice)

    def program_menu_open_as_the_send_fails(self):
        """The program menu, first in the menu bar, opened by a click while Alpha is sent, and the send failing
        while it is open: the notice waits, and the menu stays open. The menu's window."""
        self.send_alpha()
        self.focus_main()
        x, y, w, h = self.geometry(self.main)
        before = self.popups()
        self.click_at(x + 50, y + 9)
        menu = poll(lambda: self.popups() - before, 20)
        check(menu, "the program menu did not open")
        menu = menu.pop()
        self.fail_now()
        self.check_no_notice("the menu was open")
        self.note(menu in self.popups(), "the program menu closed when the send failed")
        return menu

    def menu_open(self):
        menu = self.program_menu_open_as_the_send_fails()
        self.shot("program-menu-open")
        self.key("Escape")
        check(poll(lambda: menu not in self.popups(), 20), "Escape did not close the program menu")
        self.check_notice_after("the menu closed", self.main)

    def quit_from_the_menu(self):
        self.program_menu_open_as_the_send_fails()
        self.key("Up")  # the menu's last item: Quit
        self.shot("quit-item")
        self.key("Return")
        # On the way out the failure that waited is shown as a box to answer before the windows go; once it is
        # answered the program ends. A notice that came up because the menu closed without quitting would
        # leave the program running once answered.
        check(poll(lambda: self.proc.poll() is not None or self.notice(), 60),
              "Up then Return in the open program menu neither quit nor told the failure")
        if self.proc.poll() is None:
            self.shot("failure-told-on-the-way-out")
            self.answer_by_click(self.notice())
        try:
            code = self.proc.wait(60)
        except subprocess.TimeoutExpired:
            raise walkthrough.StepFailed("Up then Return in the open program menu did not quit; open windows: %s"
                                         % self.windows())
        self.proc = None
        check(code == 0, "the program ended with %d" % code)
        check(self.alpha in self.dictations(), "Alpha is not in Current after the quit")

    def walk(self):
        self.step("two-dictations", self.two_dictations)
        self.step("notes-typed-for-another", self.notes_typed_for_another)
        self.step("prompt-typed", self.prompt_typed)
        self.step("preferences-typed", self.preferences_typed)
        self.step("archive-open", self.archive_open)
        self.step("menu-open", self.menu_open)
        self.step("quit-from-the-menu", self.quit_from_the_menu)


if __name__ == "__main__":
    sys.exit(walkthrough.main(NoticeWalk))
