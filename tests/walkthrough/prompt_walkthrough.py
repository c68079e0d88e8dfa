"""The new dictation's prompt, met as a person meets it: the real program on a private Xvfb with openbox,
driven by xdotool, with the prompt on and its value naming the dictation. Ctrl+N, "Case 4711" typed and
Return name the first dictation. The next prompt offers "Case 4711" selected: "Case 99" typed over it names
the second dictation "Case 99" (not "Case 4711Case 99"), and Return alone on the third prompt keeps the
offered "Case 99". Then a name typed by hand in the list's editor and Ctrl+N before Return: the typed name
is the dictation's before the prompt comes up. Each name is judged by the records on disk, read by an
independent reader of the format. One screenshot per step goes to the output folder.

usage: prompt_walkthrough.py PROGRAM OUTPUT_DIR (exit 77: a prerequisite is missing)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_walkthrough as walkthrough  # noqa: E402
import rename_walkthrough  # noqa: E402
from desktop_walkthrough import check, poll  # noqa: E402

PROMPT_TITLE = "New Dictation"


class PromptWalk(walkthrough.Walk):
    def set_up(self):
        super().set_up()
        # The first prompt is asked at each new dictation and its value names the dictation.
        with open(self.settings_path, "a") as f:
            f.write("Prompt1/Prompt=1\nPrompt1/DictationName=1\n")

    name_of = rename_walkthrough.RenameWalk.name_of

    def new_with_prompt(self, typed, shot):
        """Ctrl+N, then at the prompt the keys typed (none: Return alone); the new dictation's record name."""
        before = set(self.dictations())
        self.key("ctrl+n")
        prompt = poll(lambda: self.window(PROMPT_TITLE), 30)
        check(prompt, "Ctrl+N showed no prompt")
        self.shot(shot)
        if typed:
            self.type(typed)
            self.shot(shot + "-typed")
        self.key("Return")
        check(poll(lambda: not self.window(PROMPT_TITLE), 20), "Return did not close the prompt")
        made = poll(lambda: set(self.dictations()) - before, 30)
        check(len(made) == 1, "the prompt made %d dictations, not one" % len(made))
        ddf = made.pop()
        poll(lambda: self.name_of(ddf) not in (None, ""), 10)
        return ddf, self.name_of(ddf)

    def first_value(self):
        self.start_program()
        self.focus_main()
        self.first, name = self.new_with_prompt("Case 4711", "first-prompt")
        check(name == "Case 4711", "the first dictation is named %r" % name)

    def typed_over_the_offered_value(self):
        self.second, name = self.new_with_prompt("Case 99", "second-prompt")
        check(name == "Case 99", "typed over the offered value, the dictation is named %r" % name)

    def return_keeps_the_offered_value(self):
        self.third, name = self.new_with_prompt(None, "third-prompt")
        check(name == "Case 99", "Return alone named the dictation %r" % name)

    def typed_name_then_the_prompt(self):
        """The third dictation is selected: F2, a name typed, and Ctrl+N before Return. The name is the third
        dictation's while the prompt is up."""
        before = set(self.dictations())
        self.key("F2")
        self.type("Named by hand")
        self.shot("named-by-hand-typed")
        self.key("ctrl+n")
        check(poll(lambda: self.window(PROMPT_TITLE), 30), "Ctrl+N showed no prompt")
        self.shot("prompt-over-the-ended-edit")
        check(poll(lambda: self.name_of(self.third) == "Named by hand", 10),
              "the name typed before Ctrl+N is not the dictation's while the prompt is up: %r"
              % self.name_of(self.third))
        self.type("Case 100")
        self.key("Return")
        check(poll(lambda: not self.window(PROMPT_TITLE), 20), "Return did not close the prompt")
        made = poll(lambda: set(self.dictations()) - before, 30)
        check(len(made) == 1, "the prompt made %d dictations, not one" % len(made))
        fourth = made.pop()
        check(poll(lambda: self.name_of(fourth) == "Case 100", 10),
              "the fourth dictation is named %r" % self.name_of(fourth))
        names = [self.name_of(d) for d in (self.first, self.second, self.third)]
        check(names == ["Case 4711", "Case 99", "Named by hand"], "the earlier dictations are named %s" % names)

    def walk(self):
        self.step("first-value", self.first_value)
        self.step("typed-over-the-offered-value", self.typed_over_the_offered_value)
        self.step("return-keeps-the-offered-value", self.return_keeps_the_offered_value)
        self.step("typed-name-then-the-prompt", self.typed_name_then_the_prompt)
        self.step("quit", self.quit_program)


if __name__ == "__main__":
    sys.exit(walkthrough.main(PromptWalk))
