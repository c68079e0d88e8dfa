// Associations: values and objects of the window layer attached to Qt
// objects under fixed keys (a view's window, its parent window, its command
// target, a control's commands, ...).
//
// A boxed association holds a 64-bit value; a direct one holds an object
// through a QPointer, so it reads as null once that object is gone and never
// dangles. Each kind of association has its own key (a property name below).
// Attaching replaces an earlier value under the same key; attaching to a null
// object does nothing and reading from one gives 0 or null. Main thread only.
#pragma once

#include <QObject>

#include <cstdint>

class LWindow;
class LWindowEvents;
class QWidget;

namespace LAssociationKey {
inline constexpr char kWindow[] = "_vd_window";
inline constexpr char kParentWindow[] = "_vd_parentWindow";
inline constexpr char kCommandTarget[] = "_vd_commandTarget";
inline constexpr char kControlContainer[] = "_vd_controlContainer";
inline constexpr char kDefaultCursor[] = "_vd_defaultCursor";
inline constexpr char kTransparentHost[] = "_vd_transparentHost";
inline constexpr char kKeepCollectionBehaviour[] = "_vd_keepCollectionBehaviour";
inline constexpr char kPasteCommand[] = "_vd_pasteCommand";
inline constexpr char kSeenVisible[] = "_vd_seenVisible";
inline constexpr char kModalSession[] = "_vd_modalSession";
inline constexpr char kPlain[] = "_vd_data";
}  // namespace LAssociationKey

class LAssociatedData {
public:
    static void SetData(std::uint64_t value, QObject* object, const char* key);
    static std::uint64_t GetData(const QObject* object, const char* key);
    static bool HasData(const QObject* object, const char* key);
    static void SetDataDirect(QObject* value, QObject* object, const char* key);
    static QObject* GetDataDirect(const QObject* object, const char* key);
    // Under the plain key.
    static void SetData(std::uint64_t value, QObject* object) { SetData(value, object, LAssociationKey::kPlain); }
    static std::uint64_t GetData(const QObject* object) { return GetData(object, LAssociationKey::kPlain); }
    // Removes whatever the key holds.
    static void Clear(QObject* object, const char* key);
};

// The window association's value: lives exactly as long as its LWindow, so
// a view whose window was deleted finds no window rather than a freed one.
// It names the window twice: as the LWindow the upper layers use, and as the
// interface the native side calls (window_events.h); both are the same
// object, which LWindow hands over as (this, this).
class LWindowAnchor : public QObject {
public:
    LWindowAnchor(LWindow* window, LWindowEvents* events)
        : m_window(window),
          m_events(events) {}
    LWindow* Window() const { return m_window; }
    LWindowEvents* Events() const { return m_events; }

private:
    LWindow* const m_window;
    LWindowEvents* const m_events;
};

// The window association of a view (a root view's LWindow); null for null or
// a view that carries none.
LWindow* LGetWindowFromView(const QWidget* view);
// The same window as the native side sees it.
LWindowEvents* LGetWindowEventsFromView(const QWidget* view);

// ---- views ---------------------------------------------------------------------------
// Two plain values every view of the layer carries: whether it is a window's
// own view (the root view of a window or a pane), and its tag, the control id
// a window addresses it by. Null views read false and 0.

void LSetIsWindowView(QWidget* view, bool isWindowView);
bool LIsWindowView(const QWidget* view);

// The view's tag (its control id); 0 when it has none.
void LSetViewTag(QWidget* view, std::int64_t tag);
std::int64_t LViewTag(const QWidget* view);
