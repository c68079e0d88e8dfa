// What a kept change (kept_changes.h) that was not applied would have
// changed, as far as its record shows, told so that the person can make it
// by hand. Any thread; nothing here uses Qt.
#pragma once

#include <string>

class LDictation;
struct LDictationRecordContents;

// A clause: the name the change would give and whether the notes, the
// priority and the audio differ from those of listed, the dictation it
// belongs to; with no such dictation, what it holds.
std::string LDescribeKeptChange(const LDictationRecordContents& kept, const LDictation* listed);
