/*
 * Converts between the window layer's pixels, which are points times the backing scale of the
 * view's screen, and the points Qt and the native window work in. It builds LWindow's size,
 * position, centring and saved-placement operations, the standard OK / Cancel / Help button row
 * and the helpers that place, move and measure controls by id. Window frames come from the native
 * window in Cocoa coordinates, with a bottom-left origin, and are flipped to the top-left desktop
 * origin before scaling. Every pixel value an LWindow reports or accepts goes through
 * GetScaleFactor, which is the root view's backing scale. The screen queries at the end report
 * whole screens and work areas in backing pixels.
 */
#include "ui/window/window_geometry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "foundation/formatter.h"
#include "foundation/setting_value.h"
#include "platform/windowing/screen_space.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_manager.h"
#include "ui/window/window_placement_settings.h"

namespace ws = vd::windowing;

namespace {

// Dynamic property that holds an LControlKind, stored as an int by LSetControlKind;
// LGetControlKind reads it before falling back to checking the widget's class.
constexpr char kControlKindProperty[] = "_vd_controlKind";

// What the desktop's title bar and borders add to a window's size: known
// once the window has been shown, estimated from the style before.
QSize DecorationSize(const QWidget* window) {
    const QSize known = window->frameGeometry().size() - window->geometry().size();
    // Before the first show the frame and the geometry have the same size, so the difference has
    // no height and the size is estimated from the style instead.
    if (known.height() > 0) return known;
    const int border = window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return QSize(2 * border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
}

// Adds 0.5 and truncates toward zero, so 2.5 gives 3 and 2.4 gives 2.
int Round(double value) {
    return static_cast<int>(value + 0.5);
}

// Drops the fraction toward zero: 1.9 gives 1 and -1.9 gives -1.
int Trunc(double value) {
    return static_cast<int>(value);
}

// The visible frame of the window's screen (the main screen when none), in
// Cocoa coordinates; false without screens.
bool VisibleFrameOf(const QWidget* view, QRectF& visible, double& scale) {
    ws::LScreenInfo info;
    // On failure both outputs keep the values the caller gave them.
    if (!ws::ScreenOfViewInfo(view, info)) return false;
    visible = info.visibleFrame;
    scale = info.scale;
    return true;
}

// A centred coordinate kept inside [origin, origin + size - extent]; the
// origin wins when the window is larger than the visible frame.
double ClampCentred(double centred, double origin, double size, double extent) {
    // Example: origin 0, size 1000, extent 300 keeps a centred 50 at 50, lowers 800 to 700 and
    // raises -20 to 0.
    if (centred <= origin) return origin;
    return std::min(centred, origin + size - extent);
}

}  // namespace

double LGetBackingScaleFactor(const QWidget* view) {
    return ws::BackingScale(view);
}

// ---- LWindow sizes and positions -----------------------------------------------------

double LWindow::GetScaleFactor() const {
    // The root view's scale serves every pixel value of this window, toolbar and status bar
    // included.
    return LGetBackingScaleFactor(m_rootView);
}

int LWindow::ToolbarHeight() const {
    // Only a visible toolbar of a top-level window counts; its height in points is scaled and
    // truncated, so 38 points at scale 2.0 gives 76.
    if (!m_topLevel || !m_toolbar || m_toolbar->isHidden()) return 0;
    return Trunc(m_toolbar->height() * GetScaleFactor());
}

int LWindow::StatusBarHeight() const {
    QWidget* bar = LGetControl(m_rootView, kStatusBarControlId);
    if (!bar || bar->isHidden()) return 0;
    // A fixed 30 points whatever the bar's own height, so at scale 1.5 it reports 45 pixels.
    return Trunc(30 * GetScaleFactor());
}

void LWindow::GetSize(int& width, int& height) const {
    // Without a root view the outputs are left as the caller set them, which is why GetRect starts
    // from zeros.
    if (!m_rootView) return;
    double scale = GetScaleFactor();
    width = Round(m_rootView->width() * scale);
    // The root view does not include the toolbar, so a top-level window adds it: 400 points at
    // scale 2.0 with a 76-pixel toolbar reports 876.
    height = Round(m_rootView->height() * scale) + (m_topLevel ? ToolbarHeight() : 0);
}

void LWindow::GetSizeExcludingStatusBar(int& width, int& height) const {
    if (!m_rootView) return;
    double scale = GetScaleFactor();
    width = Round(m_rootView->width() * scale);
    // The size SavePlacement stores; RestorePlacement adds StatusBarHeight back, so the saved size
    // survives the status bar being shown or hidden.
    height = Round(m_rootView->height() * scale) - StatusBarHeight();
}

void LWindow::GetClientSize(int& width, int& height) const {
    if (!m_rootView) return;
    double scale = GetScaleFactor();
    // An embedded window with a pane scroll view reports the scroll view's size, the area actually
    // visible, instead of the root view's.
    QWidget* view = !m_topLevel && m_paneScrollView ? static_cast<QWidget*>(m_paneScrollView) : m_rootView.data();
    width = Round(view->width() * scale);
    height = Round(view->height() * scale);
}

LRectangle LWindow::GetRect() const {
    LRectangle rect;
    int width = 0, height = 0;
    // The rectangle keeps its default left and top; only right and bottom take the client size.
    GetClientSize(width, height);
    rect.right = width;
    rect.bottom = height;
    return rect;
}

void LWindow::SetSizeAnimated(int width, int height, bool /*animate*/) {
    // Only a top-level window with a native window and a manager is resized; full screen is left
    // first so the new frame applies to the normal window.
    if (!m_cocoaWindow || !m_topLevel || !m_manager) return;
    if (m_manager->isWindowInFullScreen()) m_manager->toggleFullScreen();
    double scale = GetScaleFactor();
    QRectF frame = ws::WindowFrame(m_cocoaWindow);
    double frameX = frame.x() * scale, frameY = frame.y() * scale, frameHeight = frame.height() * scale;
    // Width and height of zero or below become 1 pixel; the toolbar's height is added, so callers
    // pass the height below the toolbar.
    int newHeight = ToolbarHeight() + (height > 0 ? height : 1);
    int newWidth = width > 0 ? width : 1;
    // The top edge stays where it is.
    double newY = frameY - (newHeight - frameHeight);
    // Cocoa origins are at the bottom, so the bottom edge drops by the growth: frameY 1000,
    // frameHeight 600 and newHeight 800 give newY 800, keeping the top at 1600; every value then
    // goes back to points.
    QRectF target(frameX / scale, newY / scale, newWidth / scale, newHeight / scale);
    // While full screen is being toggled the target is handed to the manager rather than set on
    // the window now.
    if (m_manager->isWindowTogglingFullScreen())
        m_manager->setWindowFrameOnExitingFullScreen(target);
    else
        ws::SetWindowFrame(m_cocoaWindow, target);  // Qt has no animated frame change
}

void LWindow::GetPosition(int& x, int& y) const {
    if (!m_cocoaWindow || !m_topLevel) return;
    double scale = GetScaleFactor();
    // Flipped to a top-left desktop origin before scaling, so y grows downwards as the window
    // layer's positions do.
    QRectF desktop = ws::FromCocoaRect(ws::WindowFrame(m_cocoaWindow));
    x = Trunc(desktop.x() * scale);
    y = Trunc(desktop.y() * scale);
}

void LWindow::SetPosition(int x, int y) {
    if (!m_cocoaWindow || !m_topLevel) return;
    QRectF current = ws::WindowFrame(m_cocoaWindow);
    double scale = GetScaleFactor();
    // Keeps the current size in pixels and converts only the new top-left; a null frame, which
    // PixelRectToFrame returns when there is no screen, leaves the window where it is.
    QRectF frame = PixelRectToFrame(x, y, Round(current.width() * scale), Round(current.height() * scale), true);
    if (frame.isNull()) return;
    current.moveTo(frame.topLeft());
    ws::SetWindowFrame(m_cocoaWindow, current);
}

QRectF LWindow::PixelRectToFrame(int x, int y, int width, int height, bool flip) const {
    double scale = GetScaleFactor();
    QRectF pixels(x, y, width, height);
    // With no screens the result is a null rectangle, which SetPosition and the manager's resize
    // handling both take to mean leave the frame alone.
    if (ws::ScreenCount() == 0) return {};
    QRectF points(pixels.x() / scale, pixels.y() / scale, pixels.width() / scale, pixels.height() / scale);
    // With flip the rectangle counts from the top of the desktop.
    return flip ? ws::ToCocoaRect(points) : points;
}

QPointF LWindow::ClientToScreenPoint(int x, int y) const {
    if (!m_rootView) return {};
    double scale = GetScaleFactor();
    QPointF local(x / scale, y / scale);
    if (m_topLevel && m_cocoaWindow) {
        // Client pixels count from the top of the toolbar.
        QPointF inWindow(local.x(), (ToolbarHeight() + y) / scale);
        if (m_menuBar && !m_menuBar->isHidden())
            inWindow.ry() += m_menuBar->height();  // the window's menu bar sits above the client area
        // The point is mapped through the native window rather than the root view, because toolbar
        // and menu bar offsets are measured from the native window.
        return ws::ToCocoaPoint(QPointF(m_cocoaWindow->mapToGlobal(inWindow.toPoint())));
    }
    return ws::ToCocoaPoint(QPointF(m_rootView->mapToGlobal(local.toPoint())));
}

void LWindow::ViewPointToScreen(const QWidget* view, QPointF& point) const {
    if (!view) return;
    double scale = LGetBackingScaleFactor(view);
    // Uses the given view's own backing scale, not the window's, both to reach points and to come
    // back to pixels.
    QPointF global = view->mapToGlobal(QPointF(point.x() / scale, point.y() / scale));
    point = QPointF(global.x() * scale, global.y() * scale);
}

void LWindow::GetViewScreenPosition(const QWidget* view, int& x, int& y) const {
    if (!view) return;
    QPointF corner(0, 0);
    // The view's top-left corner, in screen pixels.
    ViewPointToScreen(view, corner);
    x = Round(corner.x());
    y = Round(corner.y());
}

void LWindow::GetMinSize(int& width, int& height) const {
    if (!m_cocoaWindow) return;
    double scale = GetScaleFactor();
    // The native minimum is kept in points; it is reported in pixels.
    width = Round(m_cocoaWindow->minimumWidth() * scale);
    height = Round(m_cocoaWindow->minimumHeight() * scale);
}

void LWindow::SetMinSize(int width, int height) {
    if (!m_cocoaWindow || !m_topLevel) return;
    double scale = GetScaleFactor();
    // Never more than the screen's work area: on a small screen (640 x 480,
    // or a large one at twice the scale) the window still fits on it, and its
    // layout makes do with the room there is.
    LRectangle work;
    // A failed lookup leaves the rectangle empty, and the check below then skips the limits.
    LGetScreenWorkArea(m_cocoaWindow, work);
    if (work.right > work.left && work.bottom > work.top) {
        const QSize decoration = DecorationSize(m_cocoaWindow);
        // Example: a 640 x 480 work area at scale 1.0 with 12 x 40 of decoration allows at most
        // 628 x 440, however large the request.
        width = std::min(width, work.right - work.left - Round(decoration.width() * scale));
        height = std::min(height, work.bottom - work.top - Round(decoration.height() * scale));
    }
    // Stored back in points, each side rounded on its own.
    m_cocoaWindow->setMinimumSize(Round(width / scale), Round(height / scale));
}

void LWindow::CenterOnParent() {
    if (!m_cocoaWindow || !m_topLevel) return;
    // The parent is the window that holds the command target view; with none, or when that is this
    // window itself, nothing moves and the placement mode stays as it was.
    QWidget* target = LFindCommandTargetView(m_rootView);
    QWidget* parentWindow = target ? target->window() : nullptr;
    if (!parentWindow || parentWindow == m_cocoaWindow) return;
    // The mode is recorded before the screen lookup, so it is set even when no screen is found and
    // the window stays put.
    m_placementMode = kPlacementCenterOnParent;
    QRectF parent = ws::WindowFrame(parentWindow);
    QRectF frame = ws::WindowFrame(m_cocoaWindow);
    QRectF visible;
    double scale = 1;
    if (!VisibleFrameOf(m_cocoaWindow, visible, scale)) return;
    // Both centres are in Cocoa coordinates; ClampCentred then keeps the frame inside the visible
    // frame, the bottom-left winning for a window larger than it.
    double x = parent.center().x() - frame.width() / 2;
    double y = parent.center().y() - frame.height() / 2;
    frame.moveTo(ClampCentred(x, visible.x(), visible.width(), frame.width()),
                 ClampCentred(y, visible.y(), visible.height(), frame.height()));
    // Aligned to the screen's backing pixels, so the frame does not land between two pixels.
    ws::SetWindowFrame(m_cocoaWindow, ws::BackingAlignedRect(frame, scale));
}

void LWindow::CenterOnScreen() {
    if (!m_cocoaWindow || !m_topLevel) return;
    m_placementMode = kPlacementCenterOnScreen;
    QRectF frame = ws::WindowFrame(m_cocoaWindow);
    QRectF visible;
    double scale = 1;
    if (!VisibleFrameOf(m_cocoaWindow, visible, scale)) return;
    // Not clamped: a window larger than the visible frame overhangs it equally on both sides.
    frame.moveTo(visible.center().x() - frame.width() / 2, visible.center().y() - frame.height() / 2);
    ws::SetWindowFrame(m_cocoaWindow, ws::BackingAlignedRect(frame, scale));
}

void LWindow::Zoom() {
    if (m_manager) m_manager->zoom();
}

void LWindow::RestorePlacement(const char* section, int defaultWidth, int defaultHeight, int minimumWidth,
                               int minimumHeight, bool defaultMaximized) {
    if (!IsOpen() || !m_topLevel || !section) return;
    // The visible area in desktop pixels, top-left origin.
    QRectF visible;
    double scale = 1;
    int vx = 0, vy = 0, vw = 0, vh = 0;
    // Without a screen the visible area stays all zeros.
    if (VisibleFrameOf(m_cocoaWindow, visible, scale)) {
        QRectF desktop = ws::FromCocoaRect(visible);
        vx = Trunc(desktop.x() * scale);
        vy = Trunc(desktop.y() * scale);
        vw = Trunc(desktop.width() * scale);
        vh = Trunc(desktop.height() * scale);
        // The whole window, its title bar included, stays on the screen.
        // Positions are the inside's: it starts below the title bar.
        const QSize decoration = DecorationSize(m_cocoaWindow);
        vw -= Round(decoration.width() * scale);
        vh -= Round(decoration.height() * scale);
        // Moves the top of the allowed area below the title bar: a 12 x 40 decoration at scale 2.0
        // lowers vy by 68 pixels.
        vy += Round((decoration.height() - decoration.width() / 2) * scale);
    }
    int width = kLWindowWidth.At(section).Read(defaultWidth);
    // The stored width is raised to the minimum and then capped at the visible width: stored 300,
    // minimum 400, vw 1200 gives 400; a minimum wider than vw is lowered to vw.
    width = std::min(std::max(width, std::min(minimumWidth, vw)), vw);
    int height = kLWindowHeight.At(section).Read(defaultHeight);
    height = std::min(std::max(height, std::min(minimumHeight, vh)), vh);
    // SetSizeAnimated adds the toolbar's height itself; here it only keeps
    // the whole window inside the visible area.
    height = std::min(height + StatusBarHeight(), vh - ToolbarHeight());
    SetSizeAnimated(width, height, false);

    char maximized[kLSettingsTextSize];
    kLWindowMaximized.At(section).Read(maximized);
    // An empty setting falls back to defaultMaximized; any other first character than '0' means
    // maximized.
    bool zoomed = maximized[0] == 0 ? defaultMaximized : maximized[0] != '0';
    if (zoomed) {
        Zoom();
    } else {
        int x = kLWindowX.At(section).Read();
        // Example: vx 0, vw 1200, width 800 keeps x within 0..400, so a stored 900 becomes 400 and
        // a stored -50 becomes 0.
        x = std::max(vx, std::min(x, vx + vw - width));
        // Kept inside the visible area, as x is (both top-left), the
        // toolbar above the height included.
        int y = kLWindowY.At(section).Read();
        y = std::max(vy, std::min(y, vy + vh - height - ToolbarHeight()));
        SetPosition(x, y);
    }
    // Shown only once the window is ready; before that, placement just sets the frame.
    if (m_ready) Show(true);
}

void LWindow::SavePlacement(const char* section) {
    if (!IsOpen() || !m_topLevel || !section || !m_cocoaWindow) return;
    // A window that cannot be resized is always saved as not maximized.
    bool zoomed = m_cocoaWindow->IsResizable() && m_cocoaWindow->IsZoomed();
    kLWindowMaximized.At(section).Write(zoomed ? "1" : "0");
    int x = 0, y = 0, width = 0, height = 0;
    GetPosition(x, y);
    // Saved without the status bar, matching the StatusBarHeight RestorePlacement adds back.
    GetSizeExcludingStatusBar(width, height);
    kLWindowX.At(section).Write(x);
    kLWindowY.At(section).Write(y);
    kLWindowWidth.At(section).Write(width);
    kLWindowHeight.At(section).Write(height);
}

// ---- the standard button row --------------------------------------------------------

void LWindow::LayoutStandardButtons(int x, int y, int width, int height) {
    // Extra id 0 means no extra control beside Cancel.
    LayoutStandardButtonsAndExtra(0, x, y, width, height);
}

void LWindow::LayoutStandardButtonsAndExtra(std::int64_t extraId, int x, int y, int width, int height) {
    if (!m_rootView) return;
    double cw = m_charWidthPixels, ch = m_charHeightPixels;
    double scale = GetScaleFactor();
    // Sizes follow the font's character metrics: a character height of 16 pixels gives 20-pixel
    // buttons whose bottom sits 15 pixels above the area's bottom.
    int buttonHeight = Round(1.23 * ch);
    int top = y + height - buttonHeight - Round(0.94 * ch);
    // The Help button is a square at the left edge, as wide as it is high.
    if (LGetControl(m_rootView, kCommandHelp))
        LMoveControl(this, kCommandHelp, x + Round(2 * cw), top, buttonHeight, buttonHeight);
    int right = width - Round(2 * cw);
    int gap = Round(1.25 * cw);
    // Neither OK nor Cancel is narrower than 96 points, whatever its text.
    int minimum = Trunc(96 * scale);
    // OK takes the rightmost place and Cancel the one left of it, each moving the right edge past
    // itself and the gap.
    if (LGetControl(m_rootView, kCommandOK)) {
        int okWidth = std::max(LGetButtonWidth(this, kCommandOK), minimum);
        LMoveControl(this, kCommandOK, right - okWidth, top, okWidth, buttonHeight);
        right -= okWidth + gap;
    }
    if (LGetControl(m_rootView, kCommandCancel)) {
        int cancelWidth = std::max(LGetButtonWidth(this, kCommandCancel), minimum);
        LMoveControl(this, kCommandCancel, right - cancelWidth, top, cancelWidth, buttonHeight);
        // The right edge moves past Cancel only when an extra control is still to come.
        if (extraId != 0) right -= cancelWidth + gap;
    }
    if (extraId == 0) return;
    QWidget* extra = LGetControl(m_rootView, extraId);
    // Checked before QAbstractButton because a check box is also one; its width comes from its
    // text rather than its size hint.
    if (qobject_cast<QCheckBox*>(extra)) {
        int extraWidth = LGetCheckBoxWidth(this, extraId);
        LMoveControl(this, extraId, right - extraWidth, top, extraWidth, buttonHeight);
    } else if (qobject_cast<QAbstractButton*>(extra)) {
        int extraWidth = LGetButtonWidth(this, extraId);
        LMoveControl(this, extraId, right - extraWidth, top, extraWidth, buttonHeight);
    }
}

// ---- control placement -----------------------------------------------------------------

void LSetControlKind(QWidget* view, LControlKind kind) {
    // Stored as an int so it fits a QVariant property.
    if (view) view->setProperty(kControlKindProperty, static_cast<int>(kind));
}

LControlKind LGetControlKind(const QWidget* view) {
    if (!view) return LControlKind::kOther;
    QVariant named = view->property(kControlKindProperty);
    // An explicitly set kind wins over the widget's class.
    if (named.isValid()) return static_cast<LControlKind>(named.toInt());
    if (qobject_cast<const QCheckBox*>(view)) return LControlKind::kCheckBox;
    if (qobject_cast<const QRadioButton*>(view)) return LControlKind::kRadioButton;
    if (qobject_cast<const QPushButton*>(view)) return LControlKind::kPushButton;
    // An editable combo box counts as a combo box, a non-editable one as a pull-down list.
    if (auto* combo = qobject_cast<const QComboBox*>(view))
        return combo->isEditable() ? LControlKind::kComboBox : LControlKind::kPullDownList;
    if (qobject_cast<const QTabWidget*>(view)) return LControlKind::kTabView;
    if (qobject_cast<const QGroupBox*>(view)) return LControlKind::kGroupBox;
    if (qobject_cast<const QScrollBar*>(view)) return LControlKind::kScrollBar;
    return LControlKind::kOther;
}

void LSetViewRect(LWindow* window, QWidget* view, int x, int y, int width, int height) {
    if (!view) return;
    double scale = window ? window->GetScaleFactor() : LGetBackingScaleFactor(view);
    // Pixels become points, each of the four values rounded on its own; without a window the
    // view's own scale is used.
    view->setGeometry(Round(x / scale), Round(y / scale), Round(width / scale), Round(height / scale));
}

void LMoveControl(LWindow* window, std::int64_t id, int x, int y, int width, int height) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    if (!control) return;
    // A custom scroll view with a host is placed by that host instead of here.
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control); scroll && scroll->Host()) {
        // Its host places it (and fits its document view).
        scroll->Host()->SetRect(x, y, width, height);
        return;
    }
    // Qt draws no bezel outside a control's frame, so every kind gets the
    // rectangle asked; only a scroll bar keeps its own thickness, centred in
    // the space given.
    if (LGetControlKind(control) == LControlKind::kScrollBar) {
        // Only a scroll bar is measured: its style thickness, scaled to pixels, is compared with
        // the narrow side of the space given.
        double s = window->GetScaleFactor();
        int thickness = Round(control->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, control) * s);
        if (width <= height && thickness < width)
            x -= (width - thickness) / 2;  // vertical bar
        else if (width > height && thickness < height)
            y -= (height - thickness) / 2;
    }
    LSetViewRect(window, control, x, y, width, height);
}

void LOffsetControl(LWindow* window, std::int64_t id, int dx, int dy) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    if (!control) return;
    double scale = window->GetScaleFactor();
    // Rounded half away from zero both ways, so a move there and back ends
    // where it started.
    control->move(control->x() + static_cast<int>(std::lround(dx / scale)),
                  control->y() + static_cast<int>(std::lround(dy / scale)));
}

int LGetButtonWidth(LWindow* window, std::int64_t id) {
    auto* button = qobject_cast<QAbstractButton*>(window ? LGetControl(window->RootView(), id) : nullptr);
    if (!button) return 0;
    // The size hint plus 2 points is truncated before scaling: a hint of 73 at scale 2.0 gives
    // 150.
    return Trunc(window->GetScaleFactor() * Trunc(button->sizeHint().width() + 2.0));
}

int LGetCheckBoxWidth(LWindow* window, std::int64_t id) {
    auto* box = qobject_cast<QAbstractButton*>(window ? LGetControl(window->RootView(), id) : nullptr);
    if (!box) return 0;
    double textWidth = box->fontMetrics().horizontalAdvance(box->text()) * window->GetScaleFactor();
    // Text advance in pixels plus three character widths for the box and its spacing: 50 points at
    // scale 2.0 with 14-pixel characters gives 142.
    return Trunc(textWidth) + Round(3 * window->CharWidthPixels());
}

int LGetCancelButtonWidth(LWindow* window) {
    if (!window) return 0;
    // The same 96-point floor as the standard button row uses.
    return std::max(LGetButtonWidth(window, kCommandCancel), Trunc(96 * window->GetScaleFactor()));
}

void LControlRange::ShiftOutOfView(std::int64_t last) {
    lastId = last;
    if (!window) return;
    // The break comes before the increment, so a lastId at the largest value cannot overflow; a
    // firstId above lastId moves nothing.
    for (std::int64_t id = firstId; id <= lastId; ++id) {
        // LOffsetControl skips ids with no control, so gaps in the range are harmless.
        LOffsetControl(window, id, 2000, 0);
        if (id == lastId) break;
    }
}

LOffsetControlRange::~LOffsetControlRange() {
    if (!m_window) return;
    // Must cover the same ids as the ShiftOutOfView it undoes, or controls are left out of place.
    for (std::int64_t id = m_firstId; id <= m_lastId; ++id) {
        LOffsetControl(m_window, id, -2000, 0);
        if (id == m_lastId) break;
    }
}

int LGetVisibleToolbarHeight(const QWidget* view) {
    LWindow* window = LGetWindowFromView(view);
    // Only the root view of a top-level window reports a toolbar height.
    if (!window || window->RootView() != view || !window->IsTopLevel()) return 0;
    return window->ToolbarHeight();
}

// ---- screens ---------------------------------------------------------------------------

void LGetScreenSize(int index, int& width, int& height) {
    int count = ws::ScreenCount();
    // index == count is still valid, because indexes from 1 map to screen index - 1.
    if (index < 0 || index > count || count == 0) return;
    // With a single screen, index 0 falls through to that screen's own size.
    if (index == 0 && count >= 2) {
        QRectF all;
        for (int i = 0; i < count; ++i) {
            ws::LScreenInfo info;
            if (!ws::ScreenAt(i, info) || info.mirrorsAnother) continue;
            QRectF pixels(info.frame.x() * info.scale, info.frame.y() * info.scale, info.frame.width() * info.scale,
                          info.frame.height() * info.scale);
            // Mirrors are skipped so that one picture does not count twice; the union's size also
            // spans any gaps between screens.
            all = all.isNull() ? pixels : all.united(pixels);
        }
        width = Trunc(all.width());
        height = Trunc(all.height());
        return;
    }
    ws::LScreenInfo info;
    // Index 0 reaches this line only with one screen and then reads screen 0.
    if (!ws::ScreenAt(index == 0 ? 0 : index - 1, info)) return;
    width = Trunc(info.frame.width() * info.scale);
    height = Trunc(info.frame.height() * info.scale);
}

void LGetScreenRect(int index, LRectangle& rect) {
    // Reset first, so every early return leaves zeros.
    rect = LRectangle{};
    if (index < 0) return;
    if (index == 0) {
        int width = 0, height = 0;
        LGetScreenSize(0, width, height);
        rect.right = width;
        rect.bottom = height;
        return;
    }
    ws::LScreenInfo info;
    // Left unflipped, so top is the Cocoa y with its origin at the main screen's bottom.
    if (!ws::ScreenAt(index - 1, info)) return;
    rect.left = Trunc(info.frame.x() * info.scale);
    rect.top = Trunc(info.frame.y() * info.scale);
    rect.right = rect.left + Trunc(info.frame.width() * info.scale);
    rect.bottom = rect.top + Trunc(info.frame.height() * info.scale);
}

void LGetScreenWorkArea(const QWidget* view, LRectangle& rect) {
    rect = LRectangle{};
    ws::LScreenInfo info;
    if (!ws::ScreenOfViewInfo(view, info)) return;
    // Flipped to a top-left origin, unlike LGetScreenRect.
    QRectF desktop = ws::FromCocoaRect(info.visibleFrame);
    rect.left = Trunc(desktop.x() * info.scale);
    rect.top = Trunc(desktop.y() * info.scale);
    rect.right = rect.left + Trunc(desktop.width() * info.scale);
    rect.bottom = rect.top + Trunc(desktop.height() * info.scale);
}
