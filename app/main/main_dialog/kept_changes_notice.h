// The notice of the kept changes a start could not apply (kept_changes.h):
// a window of its own titled "Kept Changes Not Applied", over the main
// window, that stays until the person closes it and holds nothing up. It is
// not modal, so command lines handed over by later starts run while it is
// up, and it is shown without taking the focus: keys typed for something
// else (a name being edited) stay there. Its first lines say what the
// notice is and where the files went; each change follows in a read-only
// text that scrolls, so the window fits the screen's free area at any count.
// It is deleted once closed. Main thread.
#pragma once

#include <string>

class QWidget;

// Shows the notice over the window `over` (nullptr: on the primary screen)
// and returns it. intro: the first lines; entries: one paragraph each.
QWidget* VDShowKeptChangesNotice(QWidget* over, const std::string& intro, const std::string& entries);
