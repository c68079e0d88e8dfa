// The name prompt of the effect host's "save preset": asks for a preset name
// through the text prompt until the name is one the presets folder can hold
// (no character a file name refuses, not empty, at most 27 characters),
// explaining each refusal in a message box and asking again. Main thread only.
#pragma once

#include <string>

class LWindow;

// name holds the initial text and, when the user confirmed, the valid name.
// False when cancelled or the prompt could not be shown.
bool LAskPresetName(LWindow* window, std::string& name);
