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
class LWindowAnchor : public QObject {
public:
    explicit LWindowAnchor(LWindow* window)
        : m_window(window) {}
    LWindow* Window() const { return m_window; }

private:
    LWindow* const m_window;
};

// ---- views ---------------------------------------------------------------------------
// Two plain values every view of the layer carries: whether it is a window's
// own view (the root view of a window or a pane), and its tag, the control id
// a window addresses it by. Null views read false and 0.

void LSetIsWindowView(QWidget* view, bool isWindowView);
bool LIsWindowView(const QWidget* view);

// The view's tag (its control id); 0 when it has none.
void LSetViewTag(QWidget* view, std::int64_t tag);
std::int64_t LViewTag(const QWidget* view);
