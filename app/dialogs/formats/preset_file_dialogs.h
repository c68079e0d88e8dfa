// The effect host's "save preset" and "import preset" file dialogs: a save
// panel titled "Save Preset(s)" and an open panel titled "Import a Preset",
// both for ".aupreset" files. Each starts in the folder its setting names
// ("Settings"/"AUPresetsFolder" for saving, "AUPresetImportFolder" for
// importing; the user's Documents folder when unset) and, when the user
// confirms, writes the chosen file's folder back to that setting. Main thread
// only.
#pragma once

class LWindow;

// path (260 bytes): in, the name the save panel proposes; out, the chosen
// file. False when cancelled (path and the setting unchanged).
bool LRunSavePresetDialog(LWindow* window, char* path);
// path (260 bytes) receives the chosen file. False when cancelled.
bool LRunImportPresetDialog(LWindow* window, char* path);
