#!/usr/bin/env bash
# Makes the README's pictures in docs/: the main window with a dictation
# (main-window.png), the main window while it records (recording.png) and the
# recipient wizard (recipient-wizard.png). The real program runs on a private
# Xvfb under openbox, driven by the desktop walk-through's steps
# (tests/walkthrough/desktop_walkthrough.py) as far as the wizard; each
# picture is one window as the screen shows it. Run it again whenever the
# windows change.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
cmake -S . -B build/picture -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/picture -j "$(nproc)" --target vantrel-dictate
mkdir -p docs
/usr/bin/python3 - "$PWD/build/picture/app/main/vantrel-dictate" "$PWD/docs" <<'EOF'
import os
import sys

sys.path.insert(0, os.path.join(os.getcwd(), "tests", "walkthrough"))
import desktop_walkthrough as walkthrough  # noqa: E402

program, docs = sys.argv[1], sys.argv[2]


class Pictures(walkthrough.Walk):
    def picture(self, window, name):
        walkthrough.check(window, "no window for " + name)
        self.must(["import", "-window", str(window), "-frame", os.path.join(docs, name)])
        print("   " + os.path.join(docs, name), flush=True)

    def shot(self, name, path=None):
        made = super().shot(name, path)
        if name == "recording":
            self.picture(self.main, "recording.png")
        elif name == "wizard-recipient":
            self.picture(self.window("Recipient Properties"), "recipient-wizard.png")
        return made


walk = Pictures(os.path.abspath(program), os.path.join(os.path.dirname(os.path.abspath(program)), "pictures"))
try:
    walk.set_up()
    walk.step("start-with-a-file", walk.start_with_a_file)
    walk.step("new-dictation", walk.create_dictation)
    walk.step("record", walk.record)
    walk.step("stop", walk.stop_recording)
    walk.step("rename", walk.rename)
    walk.step("notes", walk.type_notes)
    walk.picture(walk.main, "main-window.png")
    walk.step("recipient-wizard-and-send", walk.send_through_new_recipient)
finally:
    walk.tear_down()
for failure in walk.failures:
    print("FAILED " + failure)
sys.exit(1 if walk.failures else 0)
EOF
echo "docs/main-window.png, docs/recording.png and docs/recipient-wizard.png written"
