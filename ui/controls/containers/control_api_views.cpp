/*
 * Carries out the by-id control API for tab views, hyperlinks and dB sliders. Every call first
 * looks the control up in the window's root view with the wanted type, so a wrong id or a control
 * of another kind turns each call into nothing, or into a zero or empty answer. Tab views are
 * created on the root view and shown at once. A dB slider lives on a paint-control view: it is
 * owned by a destroyer object stored as associated data on that view, and later calls reach it
 * through that view.
 */
#include "ui/controls/containers/control_api_views.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/unicode.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/levels/db_slider.h"
#include "ui/controls/text/hyperlink.h"
#include "ui/controls/containers/tab_view.h"
#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_font.h"
#include "ui/window/window.h"

namespace {

constexpr int kDefaultMinimumDb = -36;
constexpr int kDefaultMaximumDb = 12;
// Tab labels are copied with at most this many bytes of text.
constexpr std::size_t kLabelLimit = 260;

// Null when the window or its root view is missing; the dynamic_cast also gives null for a control
// of another type.
template <typename Control> Control* Find(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    return root ? dynamic_cast<Control*>(LGetControl(root, id)) : nullptr;
}

// The view is built on the window's root view and shown before it is returned; without a root view
// nothing is made.
LCocoaTabViewImpl* MakeTabView(LWindow* window, std::int64_t id, const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* view = new LCocoaTabViewImpl(root, rect, id, window);
    view->show();
    return view;
}

}  // namespace

// ---- tab views -----------------------------------------------------------------------

LCocoaTabViewImpl* LCreateTabViewDefaultRect(LWindow* window, std::int64_t id) {
    // The unplaced rectangle lets the caller place the view later with LMoveControl.
    return MakeTabView(window, id, LUnplacedRect());
}

LCocoaTabViewImpl* LCreateTabView(LWindow* window, std::int64_t id, int x, int y, int w, int h) {
    QWidget* root = window ? window->RootView() : nullptr;
    // The points are turned into a rectangle whose edges fall on whole backing pixels of the root
    // view.
    return root ? MakeTabView(window, id, LBackingAlignedRect(root, x, y, w, h)) : nullptr;
}

void LTabViewInsertTabs(LWindow* window, std::int64_t id, const char* const* labels) {
    LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id);
    if (!view || !labels) return;
    // Stops at the first null entry. Each label goes in at its own array index, so {"A", "B",
    // nullptr} makes tabs 0 and 1 in that order.
    for (int index = 0; labels[index]; ++index)
        view->InsertTab(labels[index], index);
}

void LTabViewInsertTab(LWindow* window, std::int64_t id, const char* label, int index) {
    if (LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id)) view->InsertTab(label, index);
}

void LTabViewRemoveTab(LWindow* window, std::int64_t id, int index) {
    if (LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id)) view->RemoveTab(index);
}

void LTabViewRemoveAll(LWindow* window, std::int64_t id) {
    // A selecting command may remove tabs itself: look again every time.
    while (LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id)) {
        // The loop ends when the tabs run out or when the view itself is gone.
        if (view->Count() == 0) return;
        view->RemoveTab(0);
    }
}

int LTabViewGetCount(LWindow* window, std::int64_t id) {
    LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id);
    return view ? view->Count() : 0;
}

int LTabViewGetCurrentTab(LWindow* window, std::int64_t id) {
    LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id);
    // A negative current index reads as 0, the same answer as a missing view.
    return view ? std::max(view->GetCurrentTab(), 0) : 0;
}

void LTabViewSelectTab(LWindow* window, std::int64_t id, int index) {
    if (LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id)) view->SelectTab(index);
}

void LTabViewGetTabLabel(LWindow* window, std::int64_t id, int index, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id);
    std::string label = view ? view->GetTabLabel(index) : std::string();
    // The size is capped at 260 bytes, so at most 259 bytes of text plus the NUL are written. With
    // size 16 the cap is 15 bytes of text. A missing view copies "".
    LUtf8CopyBounded(buffer, label.c_str(), std::min(size, kLabelLimit));
}

void LTabViewSetSelectionCommand(LWindow* window, std::int64_t id, std::int32_t command) {
    if (LCocoaTabViewImpl* view = Find<LCocoaTabViewImpl>(window, id)) view->SetSelectedCmd(command);
}

// ---- hyperlinks ----------------------------------------------------------------------

void LSetHyperLinkURL(LWindow* window, std::int64_t id, const char* url) {
    if (LCocoaHyperLinkImpl* link = Find<LCocoaHyperLinkImpl>(window, id)) link->SetURL(url);
}

void LClearHyperLinkURL(LWindow* window, std::int64_t id) {
    // An empty URL is what clears it.
    LSetHyperLinkURL(window, id, "");
}

void LSetHyperLinkText(LWindow* window, std::int64_t id, const char* text) {
    if (LCocoaHyperLinkImpl* link = Find<LCocoaHyperLinkImpl>(window, id)) link->SetText(text);
}

// ---- dB sliders ------------------------------------------------------------------------

LDBEdit* LCreateDBEdit(LWindow* window, std::int64_t id) {
    // Finds the paint-control view itself, or the document view of a scroll view with that id.
    auto* view = dynamic_cast<LCocoaPaintControlImpl*>(LGetControlDocumentView(window, id));
    if (!view) return nullptr;
    // An earlier slider of the view goes first (with its destroyer).
    delete LAssociatedData::GetDataDirect(view, LDBEditKey::kDestroyer);
    auto edit = std::make_unique<LDBEdit>();
    // If attaching fails, the unique_ptr frees the new slider; the old one is already gone.
    if (!edit->AttachView(window, view)) return nullptr;
    LGuiFont font;
    // A system font 2 points smaller than the default.
    font.CreateSystemFont(view, -2, false, false);
    edit->SetLabelFont(font);
    LDBEdit* raw = edit.get();
    // The destroyer takes ownership of the slider; the raw pointer is kept so the slider can still
    // be set up below.
    auto* destroyer = new LDBEditDestroyer(view, std::move(edit));
    LAssociatedData::SetDataDirect(destroyer, view, LDBEditKey::kDestroyer);
    // The range is set before the value is restored, so the value is clamped into -36..12.
    raw->SetRange(kDefaultMinimumDb, kDefaultMaximumDb);
    raw->SetCommand(static_cast<std::uint32_t>(id));
    // Writes back the current value so it is clamped into the new range, stored and redrawn.
    raw->SetValue(raw->Value());
    return raw;
}

LDBEdit* LGetDBEdit(LWindow* window, std::int64_t id) {
    return LDBEditOfView(LGetControlDocumentView(window, id));
}

void LSetDBEditRange(LWindow* window, std::int64_t id, int minimum, int maximum) {
    if (LDBEdit* edit = LGetDBEdit(window, id)) edit->SetRange(minimum, maximum);
}

void LSetDBEditCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (LDBEdit* edit = LGetDBEdit(window, id)) edit->SetCommand(command);
}

void LSetDBEditValue(LWindow* window, std::int64_t id, int value) {
    if (LDBEdit* edit = LGetDBEdit(window, id)) edit->SetValue(value);
}

std::int8_t LGetDBEditValue(LWindow* window, std::int64_t id) {
    LDBEdit* edit = LGetDBEdit(window, id);
    // Clamped before the narrowing cast, so a stored 200 reads as 127 instead of wrapping around.
    return static_cast<std::int8_t>(edit ? std::clamp(edit->Value(), -127, 127) : 0);
}
