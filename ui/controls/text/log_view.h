// LLogView: a read-only text view that shows the newest lines of the
// program's log (at most 4096 bytes of them) in one colour: red after a line
// of level 1, light grey after any other.
//
// Append and SetTextColor may be called from any thread: the line, its level
// and the colour go into the view's LLogBuffer under the buffer's lock, and
// only the main thread touches the widget. On the main thread the view shows
// the change at once; from another thread the main thread is woken once and
// shows every change made until it runs. The widget is a QPlainTextEdit made
// by Create in the window's root view (or one the caller hands in), which
// shows the buffer's whole text scrolled to its end.
//
// The object must outlive the threads that write to it; after its destructor
// no queued wake-up reaches it.
#pragma once

#include <QPointer>

#include <cstdint>

#include "foundation/log_buffer.h"
#include "foundation/main_thread_handoff.h"
#include "ui/window/gui_color.h"

class LWindow;
class QPlainTextEdit;

class LLogView : public LThreadQueuedNotify {
public:
    LLogView() = default;
    ~LLogView() override;

    // Main thread: a read-only plain-text view with the id in the window's
    // root view, at the zero rectangle (LMoveControl places it). false
    // without a root view.
    bool Create(LWindow* window, std::int64_t id);
    // Main thread: shows the log in a view made elsewhere (null: none).
    void AttachView(QPlainTextEdit* view);
    QPlainTextEdit* View() const { return m_view; }

    // Any thread: appends "first\tsecond\n" and colours the view by the level.
    void Append(const char* first, const char* second, int level);
    // Any thread: the view's text colour (the components' high bytes, opaque).
    void SetTextColor(const LRGBColor& colour);

    LLogBuffer& Buffer() { return m_buffer; }

    // Main thread: shows the buffer's text and colour.
    void OnNotify() override;

private:
    void Changed(bool wake);

    LLogBuffer m_buffer;
    QPointer<QPlainTextEdit> m_view;
};
