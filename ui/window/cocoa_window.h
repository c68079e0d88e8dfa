// The Qt side of a top-level LWindow: the native window (LCocoaWindowImpl)
// and the root view that holds the window's controls
// (LCocoaWindowContentView). Main thread only.
//
// The native window keeps a guarded link back to its LWindow and asks it
// before the close box closes it; the root view carries the LWindow it belongs
// to, which is how a view finds its window.
#pragma once

#include <QWidget>

class LWindow;

class LCocoaWindowImpl : public QWidget {
public:
    LCocoaWindowImpl(LWindow* window, bool panel);
    // The layer's own enabled flag: a disabled window does not take input.
    bool IsLayerEnabled() const { return layerEnabled_; }
    void SetLayerEnabled(bool enabled);
    void ForgetWindow() { window_ = nullptr; }
    LWindow* Window() const { return window_; }
    // A panel is a utility window that floats over its owner.
    bool IsPanel() const { return panel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    LWindow* window_;
    bool panel_;
    bool layerEnabled_ = true;
};

class LCocoaWindowContentView : public QWidget {
public:
    LCocoaWindowContentView(LWindow* window, QWidget* parent);
    LWindow* Window() const { return window_; }
    void ForgetWindow() { window_ = nullptr; }

private:
    LWindow* window_;
};
