// Shared by the tests of windows: checks what a person sees of a window's
// layout. Every shown control lies inside its parent and, where it stands in
// a frame (a group box it overlaps), inside that frame; every label, button
// and frame title shows its whole text, every field the beginning of the
// text the program put in it; optionally, no two shown controls of
// one view overlap. LayoutFaults lists what is wrong, one line each, naming
// the control by its class, its text and its place.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vd::test {

struct LayoutCheckOptions {
    // Also report two shown sibling controls that overlap (not counting a
    // frame and what stands in it).
    bool overlaps = false;
};

namespace layout_detail {

inline std::string Describe(const QWidget* widget) {
    std::ostringstream out;
    out << widget->metaObject()->className();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) text = group->title();
    if (!text.isEmpty()) out << " \"" << text.left(40).toStdString() << "\"";
    const QRect g = widget->geometry();
    out << " at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    return out.str();
}

// Parts Qt makes inside its own controls (a spin box's edit, a scroll area's
// bars, a tab widget's pages) are laid out by Qt; only the program's own
// controls are checked.
inline bool IsQtInternal(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (up->isWindow()) return false;
        if (qobject_cast<const QAbstractScrollArea*>(up) || qobject_cast<const QComboBox*>(up) ||
            qobject_cast<const QTabBar*>(up) || qobject_cast<const QAbstractButton*>(up))
            return true;
        if (up->inherits("QAbstractSpinBox") || up->inherits("QDateTimeEdit")) return true;
    }
    return false;
}

inline bool IsContainer(const QWidget* widget) {
    return qobject_cast<const QGroupBox*>(widget) || qobject_cast<const QTabWidget*>(widget) ||
           qobject_cast<const QStackedWidget*>(widget) || widget->metaObject() == &QWidget::staticMetaObject;
}

inline QString PlainText(QString text) {
    // A mnemonic's '&' takes no room; "&&" shows one '&'.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline int LongestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The room a text needs beside it in the control, or -1 when the control's
// text is not checked.
inline int TextNeed(const QWidget* widget, QString* text) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            return -1;
        *text = label->text();
        return LongestLine(label->fontMetrics(), *text) + 2 * label->margin() +
               (label->width() - label->contentsRect().width());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty()) return -1;
        *text = PlainText(button->text());
        const int textWidth = LongestLine(button->fontMetrics(), *text);
        if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
            return button->sizeHint().width();
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // A tool button may put its text under its picture.
        if (const auto* tool = qobject_cast<const QToolButton*>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
            return std::max(textWidth, icon) + 8;
        return textWidth + icon + 8;
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // A text the program put in a field shows from its beginning; one
        // the user typed, or is typing, may show its end.
        if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal || edit->isModified() || edit->hasFocus() ||
            edit->cursorPosition() == 0)
            return -1;
        *text = edit->text();
        return edit->fontMetrics().horizontalAdvance(*text) + 12;
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        if (group->title().isEmpty()) return -1;
        *text = PlainText(group->title());
        return group->fontMetrics().horizontalAdvance(*text) + 16;
    }
    return -1;
}

inline bool Shown(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
}

}  // namespace layout_detail

// What is wrong with the window's layout; empty when nothing is.
inline std::vector<std::string> LayoutFaults(const QWidget* window, LayoutCheckOptions options = {}) {
    using namespace layout_detail;
    std::vector<std::string> faults;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (const QWidget* widget : all) {
        if (widget->isWindow() || !Shown(widget, window) || IsQtInternal(widget)) continue;
        const QWidget* parent = widget->parentWidget();
        if (!parent) continue;
        if (!parent->rect().contains(widget->geometry()))
            faults.push_back(Describe(widget) + " lies outside its parent " + Describe(parent));
        // A frame it overlaps must hold it whole.
        if (!qobject_cast<const QGroupBox*>(widget)) {
            for (const QObject* object : parent->children()) {
                const auto* frame = qobject_cast<const QGroupBox*>(object);
                if (!frame || frame == widget || !Shown(frame, window)) continue;
                const QRect inside = frame->geometry();
                if (inside.intersects(widget->geometry()) && !inside.contains(widget->geometry()))
                    faults.push_back(Describe(widget) + " sticks out of the frame " + Describe(frame));
            }
        }
        QString text;
        const int need = TextNeed(widget, &text);
        if (need > widget->width())
            faults.push_back(Describe(widget) + " is too narrow for its text (needs " + std::to_string(need) + ")");
        if (options.overlaps && !IsContainer(widget)) {
            for (const QObject* object : parent->children()) {
                const auto* other = qobject_cast<const QWidget*>(object);
                if (!other || other == widget || other->isWindow() || !Shown(other, window) || IsContainer(other))
                    continue;
                // Each pair once.
                if (parent->children().indexOf(const_cast<QWidget*>(other)) <
                    parent->children().indexOf(const_cast<QWidget*>(widget)))
                    continue;
                if (widget->geometry().intersects(other->geometry()))
                    faults.push_back(Describe(widget) + " overlaps " + Describe(other));
            }
        }
    }
    return faults;
}

// The widths of the shown frames (group boxes) that stand in no other frame
// of their view: a page whose frames line up has one.
inline std::set<int> OuterFrameWidths(const QWidget* window) {
    std::set<int> widths;
    const QList<QGroupBox*> frames = window->findChildren<QGroupBox*>();
    for (const QGroupBox* frame : frames) {
        if (!layout_detail::Shown(frame, window) || layout_detail::IsQtInternal(frame)) continue;
        bool inner = false;
        for (const QGroupBox* other : frames)
            inner |= other != frame && other->parentWidget() == frame->parentWidget() &&
                     layout_detail::Shown(other, window) && other->geometry().contains(frame->geometry());
        if (!inner) widths.insert(frame->width());
    }
    return widths;
}

// For EXPECT_EQ(..., "") in a test: the faults, one a line.
inline std::string LayoutFaultText(const QWidget* window, LayoutCheckOptions options = {}) {
    std::string text;
    for (const std::string& fault : LayoutFaults(window, options))
        text += fault + "\n";
    return text;
}

}  // namespace vd::test
