// Qt's top-left coordinates and the bottom-left screen coordinates of the
// window layer, on the offscreen platform's one 800 x 800 screen.
#include "platform/windowing/screen_space.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

namespace {

using namespace vd::windowing;

// argc and argv are static because QApplication keeps references to them. The application lives
// until the process ends.
QApplication& App() {
    static int argc = 1;
    static char name[] = "vd-screen-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

class ScreenSpace : public ::testing::Test {
protected:
    // The application is made before any test in the suite builds a widget or queries a screen.
    static void SetUpTestSuite() { App(); }
};

TEST_F(ScreenSpace, rectangles_and_points_flip_against_the_main_screen) {
    LScreenInfo main;
    ASSERT_TRUE(ScreenAt(0, main));
    double height = main.frame.height();
    QRectF qt(10, 20, 100, 50);
    QRectF cocoa = ToCocoaRect(qt);
    // Cocoa's y is the screen height minus the Qt rectangle's bottom edge. With y 20 and height 50
    // the bottom is at 70, so y becomes height minus 70.
    EXPECT_EQ(cocoa, QRectF(10, height - 70, 100, 50));
    EXPECT_EQ(FromCocoaRect(cocoa), qt);
    // Qt's top edge (y 0) maps to Cocoa's y equal to the full screen height.
    EXPECT_EQ(ToCocoaPoint(QPointF(5, 0)), QPointF(5, height));
    EXPECT_EQ(FromCocoaPoint(ToCocoaPoint(QPointF(7, 9))), QPointF(7, 9));
}

TEST_F(ScreenSpace, screens_and_scales) {
    EXPECT_EQ(ScreenCount(), 1);
    LScreenInfo info;
    // The offscreen platform has one screen, so index 1 is out of range.
    EXPECT_FALSE(ScreenAt(1, info));
    ASSERT_TRUE(ScreenAt(0, info));
    EXPECT_EQ(info.frame, QRectF(0, 0, 800, 800));
    EXPECT_EQ(info.scale, 1.0);
    EXPECT_FALSE(info.mirrorsAnother);
    // A null window or screen falls back to a scale of 1.0.
    EXPECT_EQ(BackingScale(nullptr), 1.0);
    EXPECT_EQ(ScreenScale(nullptr), 1.0);
}

TEST_F(ScreenSpace, window_frames_round_trip) {
    QWidget window;
    window.show();
    SetWindowFrame(&window, QRectF(40, 300, 200, 100));
    EXPECT_EQ(WindowFrame(&window), QRectF(40, 300, 200, 100));
    // Qt's top is 800 minus (300 + 100) = 400.
    EXPECT_EQ(window.geometry(), QRect(40, 800 - 400, 200, 100));
    window.setFixedSize(50, 50);
    SetWindowFrame(&window, QRectF(0, 0, 120, 80));
    // Setting the frame overrides the earlier fixed 50 by 50 size.
    EXPECT_EQ(window.size(), QSize(120, 80));  // a fixed size follows
}

TEST_F(ScreenSpace, backing_alignment_moves_edges_to_the_nearest_pixel) {
    // At scale 1 the edges round to whole units. x 0.3 goes to 0 and the right edge 10.7 to 11,
    // giving width 11; y 0.6 goes to 1 and the bottom 10.6 to 11, giving height 10.
    EXPECT_EQ(BackingAlignedRect(QRectF(0.3, 0.6, 10.4, 10.0), 1.0), QRectF(0, 1, 11, 10));
    // At scale 2 the edges round to half units. 0.3 and 0.6 both reach 0.5, and the far edges 10.7
    // and 10.6 both reach 10.5, giving 10 by 10.
    EXPECT_EQ(BackingAlignedRect(QRectF(0.3, 0.6, 10.4, 10.0), 2.0), QRectF(0.5, 0.5, 10, 10));
}

}  // namespace
