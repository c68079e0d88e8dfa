// LCocoaViewBase: the base of the window layer's own views (a window's root
// view, painted controls). It turns Qt's mouse, key, wheel and drop events
// into calls on plain handler objects that a window or a painted control
// installs on it. Coordinates handed to handlers are integer backing pixels
// with a top-left origin.
//
// The handlers are interfaces here; the objects behind them (the mouse
// handler base, the drop-target record, the dragged-file list) live in the
// controls layer (ui/controls/painting/mouse_handler.h, ui/controls/drag_drop/dragged_files.h).
// Handlers are not owned: whoever installs one clears it before it goes.
//
// Keys: a key-down gives the handler the key's code word (shortcuts.h), then,
// unless Command (Ctrl) is held, the typed character, the whole Unicode
// character. A key nobody handled goes on to the parent view, so a control's
// keys reach its window's root view. There a window with a parent window (a
// panel beside the main window, say) hands the keys left on to the parent's
// root view: a key-down when the root view has no handler of its own, a
// key-up when its handler did not take it; not while the window is the
// modal one, and only when the parent is a shown window that is no panel.
// Modifier keys alone report as OnKeyDown / OnKeyUp (modifier bit, state,
// modifier word).
//
// Mouse: Meta-click (the Control key of the portable layer) is a right click;
// Ctrl-click is a left click with Command. A triple click is a plain down.
// Wheel steps below a notch add up until they make one (120 per notch).
//
// Main thread only.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class LWindow;
class LWindowAnchor;
class QMimeData;

class LMouseEvents {
public:
    virtual ~LMouseEvents() = default;
    virtual bool OnMouseEnter() { return false; }
    virtual bool OnMouseLeave() { return false; }
    virtual bool OnLButtonDown(int /*x*/, int /*y*/) { return false; }
    virtual bool OnLButtonDblClk(int /*x*/, int /*y*/) { return false; }
    virtual bool OnLButtonUp(int /*x*/, int /*y*/) { return false; }
    virtual bool OnRButtonUp(int /*x*/, int /*y*/) { return false; }
    virtual bool OnRButtonDown(int /*x*/, int /*y*/) { return false; }
    virtual bool OnMouseMove(int /*x*/, int /*y*/) { return false; }
    // Never called by this layer (kept for handlers that hover).
    virtual bool OnMouseHover(int /*x*/, int /*y*/) { return false; }
    virtual bool OnMouseWheel(int /*x*/, int /*y*/, int /*delta*/) { return false; }
    virtual bool OnMouseHWheel(int /*x*/, int /*y*/, int /*delta*/) { return false; }
    // A point of view (Qt coordinates) in the handler's pixels; false when
    // the handler has no window (the event is then not forwarded).
    virtual bool LocateEvent(const QWidget* view, const QPointF& point, int& x, int& y) = 0;
};

// Modifier state bits of OnKeyDown / OnKeyUp for a modifier change.
constexpr std::uint32_t kKeyStateShift = 0x200;
constexpr std::uint32_t kKeyStateCapsLock = 0x400;
constexpr std::uint32_t kKeyStateOption = 0x800;
constexpr std::uint32_t kKeyStateControl = 0x1000;

class LKeyHandler {
public:
    // Each returns true when it handled the key.
    virtual bool OnChar(char32_t /*character*/) { return false; }
    virtual bool OnKeyDown(std::uint32_t /*code*/, std::uint32_t /*state*/ = 0, std::uint32_t /*word*/ = 0) {
        return false;
    }
    virtual bool OnKeyRepeat(std::uint32_t /*code*/) { return false; }
    virtual bool OnKeyUp(std::uint32_t /*code*/, std::uint32_t /*state*/ = 0, std::uint32_t /*word*/ = 0) {
        return false;
    }

    LWindow* window = nullptr;
    QWidget* view = nullptr;

protected:
    ~LKeyHandler() = default;
};

// What a drop from another program hands its handler.
struct LDragDropRecord {
    const QMimeData* data;
    QWidget* view;
};

class LDragDropHandler {
public:
    virtual bool OnDrop(const LDragDropRecord& record) = 0;

protected:
    ~LDragDropHandler() = default;
};

// Drags between the program's own views carry their data under flavours,
// four-character codes ('hfs ' is a list of files), and a mark that they
// come from this program; drags without the mark come from elsewhere and go
// to the view's drag-drop handler.
constexpr std::uint32_t kFlavourFiles = 0x68667320;  // 'hfs '
// The MIME type a flavour's data travels under.
QString LFlavourMimeType(std::uint32_t flavour);
// The flavour of such a MIME type, 0 for any other.
std::uint32_t LFlavourOfMimeType(const QString& type);
// The drag source marks its data; the mark names this process.
void LMarkDragFromProgram(QMimeData* data);
bool LIsDragFromProgram(const QMimeData* data);

// What a view asks of its drop target (the controls layer's LDropTarget
// record implements it). Points are window pixels (from the top of the
// toolbar in a top-level window).
class LDropTargetEvents {
public:
    // Finds a flavour the target accepts (or collects the dragged files);
    // false refuses the drag.
    virtual bool BeginDrag(const QMimeData* data) = 0;
    virtual bool OnDragEnter(int /*x*/, int /*y*/) { return false; }
    virtual bool OnDragOver(int /*x*/, int /*y*/) { return false; }
    virtual bool OnDragLeave() { return false; }
    // Hands the dropped data over; false refuses the drop.
    virtual bool PerformDrop(const QMimeData* data, int x, int y) = 0;
    // Forgets the flavour, the item and the collected files.
    virtual void Reset() = 0;

protected:
    ~LDropTargetEvents() = default;
};

// The last key word a view's handler got, and its Caps Lock flag.
struct LLastKey {
    std::uint32_t code = 0;
    bool capsLock = false;
};
LLastKey LGetLastKey();

class LCocoaViewBase : public QWidget {
public:
    LCocoaViewBase(LWindow* window, QWidget* parent);
    ~LCocoaViewBase() override;

    LWindow* llibWindow() const;

    // Unchanged: nothing. A new handler that finds the pointer inside the
    // view gets OnMouseEnter at once.
    void setMouseHandler(LMouseEvents* handler);
    LMouseEvents* mouseHandler() const { return m_mouseHandler; }
    // A non-null handler is stored only while none is set; null clears.
    void setKeyHandler(LKeyHandler* handler);
    LKeyHandler* keyHandler() const { return m_keyHandler; }
    // Non-null accepts dropped files and URLs from other programs.
    void setDragDropHandler(LDragDropHandler* handler);
    LDragDropHandler* dragDropHandler() const { return m_dragDropHandler; }
    // Takes drags that start inside the program (marked ones).
    void setDropTarget(LDropTargetEvents* target);
    LDropTargetEvents* dropTarget() const { return m_dropTarget; }

    // Subclasses may refuse input while they are off.
    virtual bool isLayerEnabled() const { return isEnabled(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool HandlerReady() const;
    bool Locate(const QPointF& point, int& x, int& y) const;
    bool ModifierChanged(QKeyEvent* event, bool down);
    // The handler of the parent window's root view, which takes the keys
    // this window leaves (see keyPressEvent); null when it takes none.
    LKeyHandler* ParentRootKeyHandler() const;
    bool DropTargetReady() const;
    void DragLocation(const QPointF& point, int& x, int& y) const;

    QPointer<LWindowAnchor> m_window;
    LMouseEvents* m_mouseHandler = nullptr;
    LKeyHandler* m_keyHandler = nullptr;
    LDragDropHandler* m_dragDropHandler = nullptr;
    LDropTargetEvents* m_dropTarget = nullptr;
    bool m_targetDragging = false;
    bool m_mouseDown = false;
    bool m_mouseIn = false;
    bool m_mouseDragging = false;
    int m_wheelRestY = 0;
    int m_wheelRestX = 0;
};

// The one mouse capture of the process: while it is set, mouse events go to
// the captured view (and so to its handler) even outside it. Qt's mouse grab.
class LCocoaMouseCaptureImpl {
public:
    static LCocoaMouseCaptureImpl& sharedMouseCapture();
    // Returns the previous handler. A later call while a capture is set
    // changes only the handler; the first view keeps the grab.
    LMouseEvents* setCapture(LMouseEvents* handler, QWidget* view);
    LMouseEvents* getCapture() const { return m_handler; }
    QWidget* capturedView() const { return m_view; }
    void releaseCapture();

private:
    LMouseEvents* m_handler = nullptr;
    QPointer<QWidget> m_view;
};
