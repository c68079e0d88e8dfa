#include "ui/controls/containers/resizable_modal.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

#include "foundation/unicode.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/open_edits.h"

namespace {

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

LResizableModalWindow::LResizableModalWindow()
    : LResizable(this) {}

LResizableModalWindow::~LResizableModalWindow() {
    // Closed while this object is still whole (its OnDestroy runs).
    Destroy();
}

std::uint32_t LResizableModalWindow::DoModalResizable(LWindow* parent, const char* section, int width, int height,
                                                      int minimumWidth, int minimumHeight) {
    if (IsOpen()) {
        Show(true);
        return 0;
    }
    QWidget* parentView = parent && parent->IsOpen() ? parent->RootView() : nullptr;
    if (!CreateNativeWindowResizable(Round(width * CharWidthPixels()), Round(height * CharHeightPixels()), parentView))
        return 0;
    if (auto* root = dynamic_cast<LCocoaViewBase*>(RootView())) {
        root->setKeyHandler(this);
        LKeyHandler::window = this;
        LKeyHandler::view = root;
    }
    m_section[0] = 0;
    if (section) LUtf8CopyBounded(m_section, section, sizeof m_section);
    // The metrics of the window's own screen, known now that it exists.
    int widthPx = Round(width * CharWidthPixels());
    int heightPx = Round(height * CharHeightPixels());
    int minimumWidthPx = Round(minimumWidth * CharWidthPixels());
    int minimumHeightPx = Round(minimumHeight * CharHeightPixels());
    // Resize handling and the minimum size, whether or not there is a parent.
    SetResizableHandler(this);
    SetMinSize(minimumWidthPx, minimumHeightPx);
    if (m_section[0]) RestorePlacement(m_section, widthPx, heightPx, minimumWidthPx, minimumHeightPx, false);
    bool placed = m_section[0] != 0;
    m_endCode = 0;
    // A window to work in (the archive, the player), no question to answer:
    // notices from background work come up over it rather than wait.
    if (QWidget* native = NativeWindow()) native->setProperty(kLNoticesMayComeOver, true);
    DoModal(parent, placed ? kPlacementNone : kPlacementCenterOnParent);
    return m_endCode;
}

void LResizableModalWindow::SaveOwnPlacement() {
    if (m_section[0] && IsOpen()) SavePlacement(m_section);
}

void LResizableModalWindow::EndModal(std::uint32_t code) {
    SaveOwnPlacement();
    LWindow::EndModal(code);
}

void LResizableModalWindow::OnDestroy() {
    // A window torn down without EndModal (its parent went) keeps its place too.
    SaveOwnPlacement();
}
