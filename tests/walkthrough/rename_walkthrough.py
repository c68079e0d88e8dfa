"""Renaming in place, met as a person meets it: the real program on a private Xvfb with openbox, driven by
xdotool. Two dictations, "Alpha" above "Bravo", Bravo selected. One click on Bravo's name opens its editor
once the double-click time has passed; a click on Alpha then ends the edit, after it has moved the selection.
Alpha keeps its name, with no key pressed as with a new name typed, and the typed name goes to Bravo. Then
the old trap: a click on the selected row and F2 at once, then typing: every typed key is the new name.
Last, a name typed and, before Return, Ctrl+N, then a click on a column header: each time the typed name
goes to the dictation it was typed for before the list changes. Then a name typed and the program ended
with it open, by Ctrl+Q, by the Quit menu item and by SIGTERM (a logout): the whole name is in the record,
and the next start lists it. Last, a background send that fails while a name is typed slowly: the failure's
box waits until Return has put the whole name in, and then stays until it is answered. Each name is judged
by the records on disk. One screenshot per step goes to the output folder.

usage: rename_walkthrough.py PROGRAM OUTPUT_DIR (exit 77: a prerequisite is missing)
"""
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "dictation", "data"))
import ddf_record  # noqa: E402
import desktop_walkthrough as walkthrough  # noqa: E402
from desktop_walkthrough import Image, check, poll, selected_row_band  # noqa: E402

# Longer than any double-click time, so that two clicks stay two clicks and the editor has opened.
EDITOR_WAIT = 2.0


class RenameWalk(walkthrough.Walk):
    def name_of(self, ddf):
        """The name in a dictation's record on disk, as an independent reader of the format reads it."""
        path = os.path.join(self.data_folder(), "Current", ddf)
        try:
            return ddf_record.read(path).get("name")
        except (OSError, ValueError, KeyError):
            return None

    def names(self):
        return {ddf: self.name_of(ddf) for ddf in (self.alpha, self.bravo)}

    def new_named(self, name):
        before = set(self.dictations())
        self.focus_main()
        self.key("ctrl+n")
        made = poll(lambda: set(self.dictations()) - before, 30)
        check(len(made) == 1, "Ctrl+N made %d dictations, not one" % len(made))
        ddf = made.pop()
        self.key("F2")
        self.type(name)
        self.key("Return")
        check(poll(lambda: self.name_of(ddf) == name, 20), "F2 did not name the new dictation %s" % name)
        return ddf

    def rows(self):
        """The screen y of Alpha's and Bravo's rows and an x inside their names, from where the selected row
        (Bravo, below Alpha) shows."""
        x, y, w, h = self.geometry(self.main)
        band = poll(lambda: selected_row_band(Image(self.shot("", os.path.join(self.tmp, "rows.png")), x, y, w, h),
                                              10, w // 4), 20)
        check(band, "no selected row shows")
        height = band[1] - band[0] + 1
        bravo_y = y + (band[0] + band[1]) // 2
        return x + 40, bravo_y - height, bravo_y

    def make_two(self):
        self.start_program()
        self.alpha = self.new_named("Alpha")
        self.bravo = self.new_named("Bravo")
        self.name_x, self.alpha_y, self.bravo_y = self.rows()
        # The date column follows the name's, at about a third of the window's width.
        x, y, w, h = self.geometry(self.main)
        self.date_x = x + int(w * 0.3)

    def select_bravo(self):
        """Bravo's row (the lower one) selected by a click on its date, a column no edit starts in."""
        self.click_at(self.date_x, self.bravo_y)
        time.sleep(EDITOR_WAIT)

    def edit_bravo_then_click_alpha(self, typed):
        # Bravo is selected: one more click on its name opens the editor.
        self.click_at(self.name_x, self.bravo_y)
        time.sleep(EDITOR_WAIT)
        self.shot("bravo-editing" + ("-typed" if typed else ""))
        if typed:
            self.type(typed)
        self.click_at(self.name_x, self.alpha_y)
        time.sleep(EDITOR_WAIT)

    def click_away_without_typing(self):
        self.edit_bravo_then_click_alpha(None)
        names = self.names()
        check(names == {self.alpha: "Alpha", self.bravo: "Bravo"},
              "a click on Alpha while Bravo's editor was open renamed: %s" % names)

    def click_away_with_a_name_typed(self):
        self.select_bravo()
        self.edit_bravo_then_click_alpha("Charlie")
        check(poll(lambda: self.name_of(self.bravo) == "Charlie", 20),
              "the name typed for Bravo did not reach Bravo: %s" % self.names())
        check(self.name_of(self.alpha) == "Alpha", "Alpha was renamed: %s" % self.names())

    def f2_after_a_click(self, name, wait):
        """A click on the selected row, F2 (at once, or once the click's own editor has opened), then typing:
        every typed key is the new name."""
        self.select_bravo()
        self.xdotool("mousemove", "--sync", self.name_x, self.bravo_y)
        if wait:
            self.xdotool("click", "1")
            time.sleep(EDITOR_WAIT)
            self.xdotool("key", "F2")
        else:
            self.xdotool("click", "1", "key", "F2")
        self.type(name)
        time.sleep(EDITOR_WAIT)
        self.key("Return")
        check(poll(lambda: self.name_of(self.bravo) == name, 20),
              "a click and F2, then typing %s, did not name the dictation so: %s" % (name, self.names()))
        check(self.name_of(self.alpha) == "Alpha", "Alpha was renamed: %s" % self.names())

    def click_then_f2_at_once(self):
        # The dictation renamed before sorts below Alpha, where Bravo was.
        self.f2_after_a_click("Delta", wait=False)

    def click_then_f2_in_the_open_editor(self):
        self.f2_after_a_click("Echo", wait=True)

    def typed_name_then_ctrl_n(self):
        """The renamed dictation is still selected: F2, a name typed, and Ctrl+N instead of Return."""
        before = set(self.dictations())
        self.key("F2")
        self.type("Foxtrot")
        self.shot("foxtrot-typed")
        self.key("ctrl+n")
        made = poll(lambda: set(self.dictations()) - before, 30)
        check(len(made) == 1, "Ctrl+N with a name typed made %d dictations, not one" % len(made))
        self.made = made.pop()
        check(poll(lambda: self.name_of(self.bravo) == "Foxtrot", 20),
              "the name typed before Ctrl+N did not reach its dictation: %s" % self.names())
        check(self.name_of(self.alpha) == "Alpha", "Alpha was renamed: %s" % self.names())

    def typed_name_then_header_click(self):
        """The new dictation is selected: F2, a name typed, and a click on the Date column's header instead of
        Return."""
        check(getattr(self, "made", None), "no new dictation to name")
        self.key("F2")
        self.type("Golf")
        self.shot("golf-typed")
        # The header sits a row's height above the first row (where Alpha's was).
        self.click_at(self.date_x, self.alpha_y - (self.bravo_y - self.alpha_y))
        time.sleep(1)
        check(poll(lambda: self.name_of(self.made) == "Golf", 20),
              "the name typed before the header click did not reach its dictation: %s" % self.name_of(self.made))
        check(self.names() == {self.alpha: "Alpha", self.bravo: "Foxtrot"}, "others were renamed: %s" % self.names())

    def all_names(self):
        return {self.name_of(ddf) for ddf in self.dictations()}

    def typed_name_then_way_out(self, name, way_out):
        """Bravo's row selected, F2, a name typed, and the program ended by way_out with the editor open: the
        whole name is in a record when the program has ended, and the next start lists it."""
        self.focus_main()
        self.select_bravo()
        self.key("F2")
        self.type(name)
        self.shot("typed-" + name.replace(" ", "-"))
        way_out()
        try:
            code = self.proc.wait(60)
        except subprocess.TimeoutExpired:
            raise walkthrough.StepFailed("the program did not end; open windows: %s" % self.windows())
        self.proc = None
        check(code == 0, "the program ended with %d" % code)
        check(name in self.all_names(), "the typed name %r is in no record: %s" % (name, self.all_names()))
        self.start_program()
        time.sleep(2)
        self.shot("after-restart")

    def ctrl_q_with_a_name_typed(self):
        self.typed_name_then_way_out("Hotel by Ctrl Q", lambda: self.key("ctrl+q"))

    def quit_item_with_a_name_typed(self):
        def quit_item():
            x, y, w, h = self.geometry(self.main)
            self.click_at(x + 50, y + 9)  # the program menu, first in the menu bar
            time.sleep(0.5)
            self.key("Up")  # its last item: Quit
            self.shot("quit-item")
            self.key("Return")
        self.typed_name_then_way_out("India by the Quit item", quit_item)

    def sigterm_with_a_name_typed(self):
        self.typed_name_then_way_out("Juliet by a logout", lambda: self.proc.send_signal(signal.SIGTERM))

    def failed_send_while_typing(self):
        """Recipient 1 sends by FTP to a server that stalls, then closes: Ctrl+S sends the selected dictation
        in the background, and a name is typed slowly for another while the failure comes."""
        self.quit_program()
        self.add_stalling_ftp_recipient()
        self.start_program()
        time.sleep(2)
        before = set(self.dictations())
        # The first row (Alpha) is recorded into and goes to the queue; the next is named while the send fails.
        self.focus_main()
        self.click_at(self.date_x, self.alpha_y)
        time.sleep(EDITOR_WAIT)
        alpha_id = self.alpha[:-4]
        self.key("F5")
        check(poll(lambda: self.audio_size(alpha_id) > 0, 30), "F5 recorded nothing into Alpha")
        time.sleep(2)
        self.key("shift+Escape")
        time.sleep(2)
        self.key("ctrl+s")
        check(poll(lambda: len(self.dictations()) < len(before), 20), "Ctrl+S took no dictation out of Current")
        sent = (before - set(self.dictations())).pop()
        self.shot("sending")
        self.click_at(self.date_x, self.alpha_y)
        time.sleep(1)
        x, y, w, h = self.geometry(self.main)
        check(selected_row_band(Image(self.shot("", os.path.join(self.tmp, "chosen.png")), x, y, w, h), 10, w // 4),
              "the click chose no row to name")
        self.key("F2")
        typed = "Kilo name typed with many words slowly"
        time.sleep(0.5)
        self.shot("editing-while-sending")
        # Half the name typed, the server gives up, and the rest is typed while the failure comes.
        self.xdotool("type", "--delay", "150", typed[:16])
        self.release.set()
        self.xdotool("type", "--delay", "250", typed[16:])
        self.shot("typed-while-the-send-failed")
        boxes = [w for w, n in self.windows().items() if n == "Vantrel Dictate" and w != self.main]
        check(not boxes, "a box came up while the name was typed")
        check(poll(lambda: sent in self.dictations(), 30), "the failed send did not bring the dictation back")
        check(not (typed in self.all_names()), "the name was taken before Return")
        self.key("Return")
        check(poll(lambda: typed in self.all_names(), 20),
              "the whole typed name is in no record: %s" % self.all_names())
        box = poll(lambda: self.window("Vantrel Dictate", besides=self.main), 30)
        check(box, "the failed send's box did not come up after Return")
        time.sleep(2)
        self.shot("failed-send-box-after-the-name")
        check(self.window("Vantrel Dictate", besides=self.main) == box, "the box did not stay")
        self.answer_notice(box)

    def walk(self):
        self.step("two-dictations", self.make_two)
        self.step("click-away-without-typing", self.click_away_without_typing)
        self.step("click-away-with-a-name-typed", self.click_away_with_a_name_typed)
        self.step("click-then-f2-at-once", self.click_then_f2_at_once)
        self.step("click-then-f2-in-the-open-editor", self.click_then_f2_in_the_open_editor)
        self.step("typed-name-then-ctrl-n", self.typed_name_then_ctrl_n)
        self.step("typed-name-then-header-click", self.typed_name_then_header_click)
        self.step("ctrl-q-with-a-name-typed", self.ctrl_q_with_a_name_typed)
        self.step("quit-item-with-a-name-typed", self.quit_item_with_a_name_typed)
        self.step("sigterm-with-a-name-typed", self.sigterm_with_a_name_typed)
        self.step("failed-send-while-typing", self.failed_send_while_typing)
        self.step("quit", self.quit_program)


if __name__ == "__main__":
    sys.exit(walkthrough.main(RenameWalk))
