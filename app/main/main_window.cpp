#include "app/main/main_window.h"

#include "ui/window/cocoa_window.h"
#include "ui/window/window_manager.h"

namespace {
LMainWindow* g_mainWindow = nullptr;
LMainWindowArgumentHook g_argumentHook;
}  // namespace

void LSetMainWindowArgumentHook(LMainWindowArgumentHook hook) {
    g_argumentHook = std::move(hook);
}

LMainWindow* LGetMainWindow() {
    return g_mainWindow;
}

LMainWindow::LMainWindow() {
    g_mainWindow = this;
}

LMainWindow::~LMainWindow() {
    if (g_mainWindow == this) g_mainWindow = nullptr;
}

bool LMainWindow::Init(int /*argc*/, const char* const* /*argv*/) {
    return false;
}
bool LMainWindow::QuitRequest() {
    return false;
}
void LMainWindow::BringToFront() {}
void LMainWindow::Close() {}
void LMainWindow::Cancel() {}
void LMainWindow::OnCommand(std::uint32_t command, std::uint32_t detail) {
    LWindow::OnCommand(command, detail);
}
void LMainWindow::SavePlacement(const char* section) {
    LWindow::SavePlacement(section);
}
void LMainWindow::OnResize(int widthPx, int heightPx) {
    LayOutBottomBars(widthPx, heightPx);
}
int LMainWindow::LayOutBottomBars(int /*widthPx*/, int heightPx) {
    return heightPx;
}
void LMainWindow::UpdateLayout() {}
void LMainWindow::InstallWindowMenus(const LMenuTableEntry*, std::size_t, const LKeyToCommandMap*, std::size_t) {}
int LMainWindow::InfoBarHeight() const {
    return 0;
}
