// LCocoaProgressBarImpl: a horizontal progress bar for progress windows and
// dialogs. It shows a value from 0 to 100 as a filled share of its length
// (no text), or, in indeterminate mode, a moving bar that says work goes on
// without saying how much. It sends no commands; a press on it only ends
// the editing of the window's text field. Its control id is its tag.
// Main thread only.
#pragma once

#include <QProgressBar>

#include <cstdint>

class LCocoaProgressBarImpl : public QProgressBar {
public:
    // rect in points within parent; determinate, at 0.
    LCocoaProgressBarImpl(QWidget* parent, const QRect& rect);

    void setTag(std::int64_t id);
    std::int64_t tag() const;
    // 0..100, clamped (NaN counts as 0); kept while indeterminate and shown
    // again when the bar turns determinate.
    void setDoubleValue(double value);
    double doubleValue() const { return m_value; }
    // true: the moving bar; false: the value again.
    void enableIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return m_indeterminate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Show();

    double m_value = 0;
    bool m_indeterminate = false;
};
