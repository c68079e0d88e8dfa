// LResizableModalWindow: a window that runs modally, can be resized, and
// comes back at the size and place it had when it last closed.
//
// Callers derive their window from it (the FTP explorer, the image viewer),
// build their controls in OnCreate and lay them out in OnResize, which runs
// whenever the client size changes. The placement ("Width", "Height", "X",
// "Y", "Maximized") is saved in the settings section given to
// DoModalResizable when the window closes, however it closes (OK, Cancel,
// the close box, Esc). Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/view_base.h"
#include "ui/window/window.h"
#include "ui/window/window_manager.h"

class LResizableModalWindow : public LWindow, public LResizable, public LKeyHandler {
public:
    LResizableModalWindow();
    ~LResizableModalWindow() override;

    // Runs the window modally over parent (may be null): width, height and
    // the minimum size are in the window's character widths and heights.
    // The window is titled, closable and resizable; its saved placement in
    // section (null: none) replaces the given size. Returns the command that
    // ended it ('ok  ', 'not!', ...); 0 when the window was already open
    // (it is shown) or could not be made.
    std::uint32_t DoModalResizable(LWindow* parent, const char* section, int width, int height, int minimumWidth,
                                   int minimumHeight);

    // The client size changed (pixels); lays the controls out.
    void OnResize(int /*widthPx*/, int /*heightPx*/) override {}

    // Saves the placement before the window closes.
    void EndModal(std::uint32_t code) override;
    void OnDestroy() override;

    const char* PlacementSection() const { return m_section; }

private:
    void SaveOwnPlacement();

    char m_section[260] = {};
};
