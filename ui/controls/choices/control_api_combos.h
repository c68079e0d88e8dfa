// The control API of combo boxes: a window creates them by control id,
// fills and reads them, and keeps a history of what was typed in them in the
// settings store.
//
// A history lives under a section of the caller's choice: "Item 0" holds the
// text the box showed when it was last saved, "Item 1" to "Item 9" the texts
// saved before, most recent first, and "Count" how many of those there are.
// Values are stored exactly as typed, whatever their length. Saving writes
// all of its keys in one change of the settings file, so another process
// never sees half a save.
//
// Indexes count items only (separators skipped). A missing control, or one
// that is not a combo box, is ignored: setters do nothing, getters answer
// "", -1 or 0. Texts cross as UTF-8 into 260-byte buffers (see
// combo_box.h). Main thread only.
#pragma once

#include <cstdint>

class LCocoaComboBoxImpl;
class LWindow;

// At (x, y, width, 24) points, aligned to backing pixels, with its manager.
LCocoaComboBoxImpl* LCreateComboBox(LWindow* window, std::int64_t id, int x, int y, int width);
// The shown text; "" for a missing box. Returns buffer.
char* LComboBoxGetText(LWindow* window, std::int64_t id, char* buffer);
// Only when the text differs from the shown one: shows it and, when an item
// has exactly that text, selects that item. Sends nothing.
void LComboBoxSetText(LWindow* window, std::int64_t id, const char* text);
// The first item whose text is exactly this one; -1 when none.
int LComboBoxFindItem(LWindow* window, std::int64_t id, const char* text);
void LComboBoxSelectItem(LWindow* window, std::int64_t id, int index);
void LComboBoxSelectByText(LWindow* window, std::int64_t id, const char* text);
// Selects the whole shown text of an editable box, so typing replaces it
// and Return keeps it.
void LComboBoxSelectText(LWindow* window, std::int64_t id);
// -1 when nothing is selected (typed text) or the box is missing.
int LComboBoxGetSelectedIndex(LWindow* window, std::int64_t id);
void LComboBoxDeleteAll(LWindow* window, std::int64_t id);
// texts: ended by a null pointer; each one is added as by an add.
void LComboBoxAddItems(LWindow* window, std::int64_t id, const char* const* texts);

// The items become the saved history, in order, and the item whose text is
// "Item 0" is selected (and shown).
void LComboBoxLoadHistory(LWindow* window, std::int64_t id, const char* section);
// Saves the shown text as the newest entry (nothing for an empty text). A
// text already in the history moves to the top and its older copy is
// overwritten; at most 9 entries are kept, the oldest dropped. False when
// the settings file could not be written (LFailureText() says why);
// the history is then as it was.
bool LComboBoxSaveHistory(LWindow* window, std::int64_t id, const char* section);

// The command the box sends when an item is chosen from its list, set on the
// control (or its document view).
void LSetComboCommand(LWindow* window, std::int64_t id, std::uint32_t command);
