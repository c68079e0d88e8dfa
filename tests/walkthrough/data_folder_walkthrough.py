"""A data folder that cannot be written, met as a person meets it: the real program on a private Xvfb with
openbox, driven by xdotool. A new dictation is made, then the Current folder is made unchangeable (chattr +i
holds for root too); the person types notes and renames the dictation and is told that they are not saved;
the window keeps them, and Quit says so; once the folder can be written again they reach the dictation's
record without a word from the person. One screenshot per step goes to the output folder. (What a start
with such a folder says has an offscreen test.)

usage: data_folder_walkthrough.py PROGRAM OUTPUT_DIR (exit 77: a prerequisite or chattr is missing)
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_walkthrough as walkthrough  # noqa: E402
from desktop_walkthrough import check, poll  # noqa: E402

NOTES = "Call the client back on Monday."
NAME = "Letter to Mrs Jones"


class DataFolderWalk(walkthrough.Walk):
    def current(self):
        return os.path.join(self.data_folder(), "Current")

    def chattr(self, flag):
        return subprocess.run(["chattr", flag, self.current()], capture_output=True).returncode == 0

    def tear_down(self):
        # Whatever a step left, the folder can be removed again.
        self.chattr("-i")
        super().tear_down()

    def record_bytes(self):
        return self.dictation_bytes(self.ddf)

    def dismiss(self, title):
        """Return on the box as a person answers it; the box must go."""
        self.key("Return")
        check(poll(lambda: not self.window(title), 20), "the box \"%s\" did not close" % title)

    def make_a_dictation(self):
        self.start_program()
        self.focus_main()
        self.key("ctrl+n")
        made = poll(lambda: self.dictations(), 30)
        check(made and len(made) == 1, "Ctrl+N made no dictation")
        self.ddf = made[0]
        check(self.chattr("+i"), "chattr +i failed")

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
        self.focus_main()
        self.key("ctrl+q")
        box = poll(lambda: self.window("Changes Not Saved"), 20)
        check(box, "Quit with changes not saved said nothing")
        self.shot("quit-asks")
        # The default answer keeps the window.
        self.dismiss("Changes Not Saved")
        check(self.proc.poll() is None, "the program ended although the changes are not saved")

    def folder_writable_again(self):
        check(self.chattr("-i"), "chattr -i failed")
        written = poll(lambda: NOTES.encode() in self.record_bytes() and NAME.encode() in self.record_bytes(), 30)
        check(written, "the notes and the name did not reach the record once the folder could be written")

    def walk(self):
        self.step("make-a-dictation", self.make_a_dictation)
        self.step("type-notes", self.type_notes)
        self.step("rename", self.rename)
        self.step("quit-asks", self.quit_asks)
        self.step("folder-writable-again", self.folder_writable_again)
        self.step("quit", self.quit_program)


def chattr_missing():
    """Why chattr +i cannot be used here, or None."""
    probe = subprocess.run(["sh", "-c", "d=$(mktemp -d) && chattr +i \"$d\" && chattr -i \"$d\"; r=$?; rmdir \"$d\";"
                            " exit $r"], capture_output=True)
    return None if probe.returncode == 0 else "chattr +i is not available (root on a file system that has it)"


if __name__ == "__main__":
    sys.exit(walkthrough.main(DataFolderWalk, chattr_missing()))
