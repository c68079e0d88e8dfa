// Three passive controls that send no commands: an image view showing a
// resource image (LCocoaImageControlImpl), a titled group box framing a set
// of controls (LCocoaGroupImpl) and a separator line (LCocoaSeparatorImpl),
// horizontal or vertical by the shape of its rect. Their control id is their
// tag (LSetViewTag). Rects are in points. Main thread only.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>

class LCocoaImageControlImpl : public QLabel {
public:
    // No frame, the image centred and scaled down proportionally to fit.
    LCocoaImageControlImpl(const QRect& rect, QWidget* parent);

    // "%d" of the id as the resource name.
    void SetImageWithResourceId(int id);
    // The resource image (see LLoadResourceImage), none when it is missing;
    // a control of zero width or height takes the image's size.
    void SetImageWithResourceName(const char* name);
    // The image itself (null: none); a zero-sized control takes its size.
    void SetImage(const QPixmap& image);
    bool HasImage() const { return !m_image.isNull(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowScaled();
    QPixmap m_image;
};

// The box keeps its own enabled flag: disabling it draws it at half opacity
// and leaves the controls inside it as they are.
class LCocoaGroupImpl : public QGroupBox {
public:
    LCocoaGroupImpl(const QRect& rect, const QString& title, QWidget* parent);

    // "" hides the title.
    void SetTitle(const char* text);
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_enabled = true;
};

class LCocoaSeparatorImpl : public QFrame {
public:
    LCocoaSeparatorImpl(const QRect& rect, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
