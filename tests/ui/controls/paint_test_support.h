// Shared by the drawing tests: a widget that paints through a paint context,
// pixel buffers as images, picture comparison. The child-process helpers
// (another scale factor, a new process) are the window tests'.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/controls/painting/paint_context.h"
#include "ui/window/pixel_buffer.h"

namespace vd::test {

// A top-level widget whose paint event runs paint on a context over it.
class PaintedWidget : public QWidget {
public:
    std::function<void(LPaintContext&)> paint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        LPaintContext context;
        context.Attach(&painter, this);
        if (paint) paint(context);
    }
};

// A copy of a layout-0 buffer's pixels as an image.
inline QImage ImageOfBuffer(const LPixelBuffer& buffer) {
    QImage view(buffer.Data(), static_cast<int>(buffer.width), static_cast<int>(buffer.height),
                static_cast<qsizetype>(buffer.stride), QImage::Format_ARGB32_Premultiplied);
    return view.copy();
}

// The largest difference of any byte of two images of one size (format
// ARGB32 premultiplied); 256 when the sizes differ.
inline int LargestDifference(const QImage& a, const QImage& b) {
    QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size()) return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

// The right-most column holding a pixel darker than the background (white),
// -1 when there is none.
inline int RightmostInk(const QImage& image, int threshold = 250) {
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int right = -1;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (qGray(rgb.pixel(x, y)) < threshold) right = std::max(right, x);
    return right;
}

// A shown, exposed, resizable window of width x height pixels; null when
// it could not be made.
inline std::unique_ptr<CountingWindow> ShowCountingWindow(int width, int height) {
    auto window = std::make_unique<CountingWindow>();
    if (!window->CreateNativeWindowResizable(width, height, nullptr)) return nullptr;
    window->FinishCreate(kPlacementCenterOnScreen, true);
    if (!QTest::qWaitForWindowExposed(window->NativeWindow())) return nullptr;
    return window;
}

// Pictures the tests take are kept for a person to look at.
inline void KeepPicture(const QImage& image, const std::string& name) {
    const char* folder = std::getenv("VD_TEST_PICTURES");
    image.save(QString::fromStdString(std::string(folder ? folder : TestHome().c_str()) + "/" + name + ".png"));
}

}  // namespace vd::test
