// The shortcut look-up of a window's key-down: the window's own table of
// shortcuts (shortcuts.h), then the program's fixed shortcuts (Preferences,
// Hide, Minimise, Quit, ...). The root views' key handlers of the main
// window and its dialogs call it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class LWindow;
struct LKeyToCommandMap;

// The shortcut look-up of a key-down: the first table entry for the code, the
// fixed program shortcuts, Delete and Command-Delete standing in for each
// other, and Esc closing a modal window. true only when a command was sent
// (or help shown): a key that sent nothing goes on to other handlers.
bool LTranslateAccelerator(LWindow* window, std::uint32_t code, const LKeyToCommandMap* table, std::size_t count);
