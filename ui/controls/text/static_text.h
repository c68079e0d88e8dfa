// LCocoaTextStaticImpl: a label of the window layer in the label font at the
// system size; enabled text in the palette's text colour, disabled text in
// grey (160, 160, 160). Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>

#include <cstdint>

class LWindow;
class LWindowAnchor;

class LCocoaTextStaticImpl : public QLabel {
public:
    // At rect (points) in parent, left-aligned, not selectable.
    LCocoaTextStaticImpl(LWindow* window, QWidget* parent, const QRect& rect);

    LWindow* llibWindow() const;
    void setID(std::int64_t id);
    // Alignment 0 left, 1 centre, 2 right; other values leave it.
    void setTextAlignmentCode(int alignment);
    // 0 none, 1 an ellipsis in the middle, 2 at the tail, when the text is
    // wider than the label.
    void setTruncation(int truncation);
    // The text as drawn (with its ellipsis when cut).
    QString shownText() const;
    // Text colour while enabled; background (null: none).
    void setTextColor(const QColor& color);
    void setBackgroundColor(const QColor& color);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyColours();

    QPointer<LWindowAnchor> m_window;
    QColor m_textColor;
    QColor m_background;
    int m_truncation = 0;
};
