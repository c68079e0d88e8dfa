/*
 * Converts between Qt's top-left, y-down global coordinates and coordinates anchored at the
 * bottom-left of the main screen with y growing upwards, and describes screens in the latter. Each
 * conversion rereads the main screen's geometry through CocoaLeft and CocoaBaseline, so nothing is
 * cached. Describe converts both frames of a screen and flags one whose geometry equals an earlier
 * screen in the list it gets. ScreenAt puts the main screen first, while ScreenOfViewInfo keeps
 * Qt's order.
 */
#include "platform/windowing/screen_space.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vd::windowing {
namespace {

QList<QScreen*> Screens() {
    // qobject_cast fails for a null instance or a non-GUI QCoreApplication, so screen queries come
    // back empty instead of touching the GUI singletons.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return QGuiApplication::screens();
}

QScreen* MainScreen() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::primaryScreen();
}

// The bottom edge of the main screen in Qt coordinates: Cocoa's y = 0.
double CocoaBaseline() {
    // With a main screen at (0, 0, 1440, 900) in Qt this is 900, so Qt y = 900 is Cocoa y = 0.
    QScreen* main = MainScreen();
    if (!main) return 0;
    QRect g = main->geometry();
    return g.y() + g.height();
}

double CocoaLeft() {
    QScreen* main = MainScreen();
    return main ? main->geometry().x() : 0;
}

void Describe(const QList<QScreen*>& screens, int index, LScreenInfo& info) {
    QScreen* screen = screens[index];
    info.frame = ToCocoaRect(QRectF(screen->geometry()));
    info.visibleFrame = ToCocoaRect(QRectF(screen->availableGeometry()));
    info.scale = ScreenScale(screen);
    info.mirrorsAnother = false;
    // Only earlier screens are compared, so the first of two screens with equal geometry is
    // reported as not mirroring.
    for (int i = 0; i < index; ++i)
        if (screens[i]->geometry() == screen->geometry()) info.mirrorsAnother = true;
}

}  // namespace

double ScreenScale(const QScreen* screen) {
    if (!screen) return 1.0;
    return std::max<double>(screen->devicePixelRatio(), 1.0);
}

QScreen* ScreenOfView(const QWidget* view) {
    if (view) {
        if (QScreen* screen = view->screen()) return screen;
    }
    return MainScreen();
}

double BackingScale(const QWidget* view) {
    return ScreenScale(ScreenOfView(view));
}

QRectF ToCocoaRect(const QRectF& qtRect) {
    // The rectangle's bottom edge becomes its origin: Qt (100, 50, 200, 100) under a 900-high main
    // screen gives (100, 750, 200, 100), and FromCocoaRect applies the same flip to get 50 back.
    return QRectF(qtRect.x() - CocoaLeft(), CocoaBaseline() - (qtRect.y() + qtRect.height()), qtRect.width(),
                  qtRect.height());
}

QRectF FromCocoaRect(const QRectF& cocoaRect) {
    return QRectF(cocoaRect.x() + CocoaLeft(), CocoaBaseline() - (cocoaRect.y() + cocoaRect.height()),
                  cocoaRect.width(), cocoaRect.height());
}

QPointF ToCocoaPoint(const QPointF& qtPoint) {
    return QPointF(qtPoint.x() - CocoaLeft(), CocoaBaseline() - qtPoint.y());
}

QPointF FromCocoaPoint(const QPointF& cocoaPoint) {
    return QPointF(cocoaPoint.x() + CocoaLeft(), CocoaBaseline() - cocoaPoint.y());
}

int ScreenCount() {
    return static_cast<int>(Screens().size());
}

bool ScreenAt(int index, LScreenInfo& info) {
    QList<QScreen*> screens = Screens();
    QScreen* main = MainScreen();
    // indexOf > 0 leaves the list as it is when main is already first or absent, and the other
    // screens keep Qt's order.
    if (main && screens.indexOf(main) > 0) {
        screens.removeOne(main);  // the main screen comes first
        screens.prepend(main);
    }
    if (index < 0 || index >= screens.size()) return false;
    Describe(screens, index, info);
    return true;
}

bool ScreenOfViewInfo(const QWidget* view, LScreenInfo& info) {
    QScreen* screen = ScreenOfView(view);
    if (!screen) return false;
    QList<QScreen*> screens = Screens();
    int index = static_cast<int>(screens.indexOf(screen));
    if (index < 0) return false;
    Describe(screens, index, info);
    return true;
}

QRectF WindowFrame(const QWidget* window) {
    if (!window) return {};
    return ToCocoaRect(QRectF(window->geometry()));
}

void SetWindowFrame(QWidget* window, const QRectF& cocoaFrame) {
    if (!window) return;
    // Qt places widgets on whole points.
    QRectF exact = FromCocoaRect(cocoaFrame);
    QRect target(static_cast<int>(std::lround(exact.x())), static_cast<int>(std::lround(exact.y())),
                 std::max(1, static_cast<int>(std::lround(exact.width()))),
                 std::max(1, static_cast<int>(std::lround(exact.height()))));
    // A fixed-size window would clamp setGeometry to its old size, so its fixed size changes
    // first.
    if (window->minimumSize() == window->maximumSize()) window->setFixedSize(target.size());
    window->setGeometry(target);
}

QRectF BackingAlignedRect(const QRectF& rect, double scale) {
    if (scale <= 0) scale = 1.0;
    // Edges are rounded separately, so the size may change: left 10.3 and right 15.4 at scale 2
    // become 10.5 and 15.5, a width of 5.0.
    double left = std::round(rect.left() * scale) / scale;
    double top = std::round(rect.top() * scale) / scale;
    double right = std::round((rect.x() + rect.width()) * scale) / scale;
    double bottom = std::round((rect.y() + rect.height()) * scale) / scale;
    return QRectF(left, top, right - left, bottom - top);
}

}  // namespace vd::windowing
