/*
 * Implements the widget side of LLogView. Create builds a read-only, non-wrapping QPlainTextEdit
 * on a dark base in the window's root view. Append and SetTextColor store their change in the
 * LLogBuffer, whose return value says whether a wake-up is needed. Changed then either shows the
 * change at once on the main thread or posts a wake-up. OnNotify runs on the main thread and
 * copies the buffer's text and colour into the widget, then scrolls to the end.
 */
#include "ui/controls/text/log_view.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "foundation/signal_object.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

constexpr LRGBColor kLogErrorColour{0xF600, 0x2800, 0x5000};
constexpr LRGBColor kLogPlainColour{0xF000, 0xF000, 0xF000};

// Copies the three components as they are into the buffer's own colour type.
LLogColour ToLogColour(const LRGBColor& colour) {
    return {colour.red, colour.green, colour.blue};
}

}  // namespace

LLogView::~LLogView() {
    Destroy();
}

bool LLogView::Create(LWindow* window, std::int64_t id) {
    // A null window and a window without a root view both make Create fail before any widget
    // exists.
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return false;
    auto* view = new QPlainTextEdit(root);
    LSetViewTag(view, id);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Its colours (light grey, red) are meant for a dark ground.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    view->setPalette(palette);
    view->setGeometry(0, 0, 0, 0);
    view->show();
    // AttachView calls OnNotify, so text logged before the view existed shows at once.
    AttachView(view);
    return true;
}

void LLogView::AttachView(QPlainTextEdit* view) {
    m_view = view;
    if (view) OnNotify();
}

void LLogView::Append(const char* first, const char* second, int level) {
    const LRGBColor& colour = level == 1 ? kLogErrorColour : kLogPlainColour;
    // The buffer's return value is the wake flag: true only for the first change not yet shown.
    Changed(m_buffer.Append(first, second, level, ToLogColour(colour)));
}

void LLogView::SetTextColor(const LRGBColor& colour) {
    Changed(m_buffer.SetColour(ToLogColour(colour)));
}

void LLogView::Changed(bool wake) {
    // The main thread shows every change at once; another thread wakes the
    // main thread only for the first change it has not shown yet.
    if (LIsMainThread())
        OnNotify();
    else if (wake)
        Post();
}

void LLogView::OnNotify() {
    // The buffer's contents are taken before the null check, so this also runs when no view is
    // attached.
    LLogBuffer::Contents contents = m_buffer.Take();
    QPlainTextEdit* view = m_view;
    if (!view) return;
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text,
                     LRGBColor{contents.colour.red, contents.colour.green, contents.colour.blue}.ToQColor());
    view->setPalette(palette);
    QString text = QString::fromUtf8(contents.text.data(), static_cast<qsizetype>(contents.text.size()));
    // The text is replaced only when it differs, which avoids rebuilding the document when only
    // the colour changed.
    if (view->toPlainText() != text) view->setPlainText(text);
    // Keeps the newest line in sight after every update.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->viewport()->update();
}
