// The date picker: a date and time field edited in place. A change made by
// the user sends the command kept under the control key to the owning
// window; a date set by the program sends nothing. A press first takes the
// focus from the window's text field. Main thread only.
#pragma once

#include <QDateTimeEdit>

#include <cstdint>

class LWindow;

class LCocoaDateTimeImpl : public QDateTimeEdit {
public:
    // rect in points within the parent.
    LCocoaDateTimeImpl(LWindow* window, QWidget* parent, const QRect& rect);

    void SetID(std::int64_t id);
    void SetDateTime(const QDateTime& dateTime);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    LWindow* m_window;
    bool m_disableChangedCmd = false;
};
