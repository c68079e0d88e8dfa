// Plain text from the system clipboard, for the dialogs that offer to take
// what the user copied (an address, a key, a name).
//
// The clipboard is Qt's QClipboard; a "flavour" is a MIME type of its data.
// Text is looked for in three flavours: UTF-8 text, the program's traditional
// plain text ("text/plain" without a charset: Latin-1, unless its bytes are
// valid UTF-8) and UTF-16 text (host byte order unless it starts with a
// byte-order mark). Whatever
// flavour it came from, the text handed back is UTF-8 and ends at its first
// NUL; bytes that are not valid UTF-8 become U+FFFD.
//
// Missing clipboards are silent: readers answer false and leave the string
// empty. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/growable_string.h"

class QByteArray;
class QClipboard;

inline constexpr const char* kLFlavorUtf8PlainText = "text/plain;charset=utf-8";
inline constexpr const char* kLFlavorTraditionalPlainText = "text/plain";
inline constexpr const char* kLFlavorUtf16PlainText = "text/plain;charset=utf-16";

// The process's clipboard, made on first use and brought up to date (its
// item count) on every call; null when there is none (no GUI application).
QClipboard* LClipboardGet();
// Releases the old reference and takes the clipboard again; null as above.
QClipboard* LClipboardCreate();
void LClipboardRelease();
// The items the clipboard held at the last LClipboardGet (0 or 1 here).
std::uint64_t LClipboardItemCount();

// True when an item of the clipboard has the flavour (MIME parameters match
// without case and spaces); then, with a buffer, the flavour's bytes replace
// its contents. False for a null clipboard or flavour or an empty clipboard.
bool LClipboardGetFlavorData(QClipboard* clipboard, const char* flavor, QByteArray* buffer);
bool LClipboardHasFlavor(const char* flavor);

// True when the clipboard holds traditional, UTF-8 or UTF-16 plain text.
bool LClipboardHasText();
// Empties text, then fills it from the first flavour of UTF-8, traditional
// and UTF-16 text that the clipboard holds (see the top of this file).
void LClipboardGetText(LStringLongTemplate<char>* text);
// LClipboardGetText into text; true when it is not empty.
bool LClipboardHasNonEmptyText(LStringLongTemplate<char>* text);
