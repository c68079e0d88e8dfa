// INI-style key/value files ("[Section]" lines followed by "name=value"
// lines), read and written through a process-wide cache, so repeated reads do
// not touch the disk. The per-dictation key/value files are such files.
//
// Every change is written back at once, as a whole new file renamed into
// place under an exclusive flock, so a crash or a reader never sees half a
// file. A read first checks whether another process changed the file (size,
// modification time or identity) and merges what it finds: keys it added or
// changed are seen, keys it removed are still answered from the cache.
// Records unused for ten minutes are dropped by LIniFlushIdle.
//
// Section and key names compare case-blind (ASCII), keep the spelling first
// written, and are cut at 259 bytes like values. Paths compare exactly (file
// names on Linux are case-sensitive). Written files use CR LF line ends and
// an empty line after each section.
//
// A file that is not on disk is made by a write only when the creation
// check allows it (LIniSetCreateCheck). A write or flush it refuses writes
// nothing, fails with ENOENT and drops the cache's copy of that file: the
// copy was of a file someone moved or removed, and must not come back.
//
// A file that is there but could not be read (no regular file, a link to
// none, a read error) is not written over: a write fails with the read's
// reason and the change stays in the cache, unwritten, so neither what the
// file holds nor the change is lost.
//
// Thread-safe: every call runs under the cache's one recursive mutex,
// including the file write. Between processes only the flocks protect a file.
#pragma once

#include <cstdint>

// out (260 bytes) receives the value, or the default (null reads as ""). True
// when the key was found.
bool LIniGetString(const char* path, const char* section, const char* key, const char* defaultValue, char* out);

// Sets the value and writes the file. A null value deletes the key; a null key
// deletes the whole section from the cache (the file follows at the next
// flush). False when the file could not be written, or when the names or the
// value cannot be stored in the format: a section holding ']', a key holding
// '=' or beginning with '[', or a line break anywhere.
bool LIniSetString(const char* path, const char* section, const char* key, const char* value);

// strtol (base 10) of the value; the default when it is empty or missing.
int LIniGetInt(const char* path, const char* section, const char* key, int defaultValue);
// Stores "%d" of the value.
bool LIniSetInt(const char* path, const char* section, const char* key, int value);

// True when the value begins with a lower-case 't' ("true"); "1" and "True"
// are false. The default is used when the key is missing.
bool LIniGetBool(const char* path, const char* section, const char* key, bool defaultValue);

// The integer under the key name + "count", default 0.
int LIniGetCount(const char* path, const char* section, const char* name);
bool LIniSetCount(const char* path, const char* section, const char* name, int count);

// Writes the record of that path when it has unwritten changes.
bool LIniFlushFile(const char* path);

// Drops records idle for 600000 ms or more (writing unwritten changes first)
// and writes the remaining records with unwritten changes.
void LIniFlushIdle();

// Writes every record with unwritten changes and empties the cache; runs by
// itself when the process ends.
void LIniCacheDestroy();

// Whether a write may make the file at path, which is not on disk (null, the
// default: always). Called under the cache's mutex; it must not call back
// into this cache. The dictation layer installs one with its working folders
// (dictation/data_folders.h).
using LIniCreateCheck = bool (*)(const char* path);
void LIniSetCreateCheck(LIniCreateCheck check);

// For tests: the millisecond clock the cache reads (null: the system's).
void LIniSetClockForTesting(uint32_t (*clock)());
