/*
 * Implements the date picker: the constructor wires dateTimeChanged to send the control-key
 * command, and SetDateTime raises a flag around its own change so only user edits reach the
 * window.
 */
#include "ui/controls/choices/date_picker.h"

#include "ui/window/view_commands.h"

LCocoaDateTimeImpl::LCocoaDateTimeImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : QDateTimeEdit(parent),
      m_window(window) {
    setGeometry(rect);
    setCalendarPopup(true);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime&) {
        if (!m_disableChangedCmd) LViewSendCommandWithKey(this, LCommandKey::kControl, m_window);
    });
}

void LCocoaDateTimeImpl::SetID(std::int64_t id) {
    LSetViewTag(this, id);
}

void LCocoaDateTimeImpl::SetDateTime(const QDateTime& dateTime) {
    // The flag must be set before setDateTime, whose change signal runs the handler within the
    // call.
    m_disableChangedCmd = true;
    setDateTime(dateTime);
    m_disableChangedCmd = false;
}

void LCocoaDateTimeImpl::mousePressEvent(QMouseEvent* event) {
    LLoseEditControlFocus(this);
    QDateTimeEdit::mousePressEvent(event);
}
