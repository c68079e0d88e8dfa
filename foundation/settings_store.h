// The settings store: every persistent option of the program.
//
// Values are texts addressed by a section and a name; the key is
// "section/name" (no second '/' when the section ends with one). Sections
// may be paths of several levels ("SendTo3/Options") and may hold a
// backslash as an ordinary character. Reading and writing one key keeps its
// case exactly; the enumerations (subkeys, numbered subkeys, tree deletion)
// compare keys case-insensitively. Integers are stored as decimal text,
// flags as "0"/"1", numbered lists as subsections "1", "2", ...; marker keys
// ("a/" valued "a", "a/b/" valued "b") make a section path visible to
// enumeration before it holds values.
//
// Texts come back in 260-byte buffers (259 bytes and a terminator, never
// splitting a UTF-8 character) unless a call says otherwise; values are
// stored whole. Passwords are stored only obscured, under the name with
// "__" in front (Blowfish with the pass phrase in the shared setting
// "Settings"/"ObscuringPassPhrase", whose default is the program's built-in
// one, then Base64).
//
// The store lives in one file per user (settings_file.h); the shared
// settings, which sibling programs of the maker also read, live in the XML
// file "SharedSettings.xml" in the shared data folder.
//
// Any thread may call any of these. Every write goes to disk at once; a
// write answers false when it could not (a lock held too long by another
// program, a full disk, a file that could not be read) and records why as
// the calling thread's failure (LFailureText(), foundation/result.h); the
// stored settings are then as they were before the call. Reads never fail loudly: a missing value gives the
// default and false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/growable_string.h"

class LXmlElement;

// The user a call acts for; this store keeps one set of settings per user,
// so there is only the current one.
enum LSettingsUser : int { kLSettingsCurrentUser = 0 };

inline constexpr size_t kLSettingsTextSize = 260;
inline constexpr size_t kLSettingsKeySize = 520;

// key = "section/name", or "sectionname" when the section ends with '/';
// at most 519 bytes (key holds kLSettingsKeySize).
void LSettingsMakeKey(char* key, const char* section, const char* name);

// ---- Reading (true when the key has a value) ----------------------------------

bool LSettingsRead(const char* section, const char* name, const char* fallback, char* out);
bool LSettingsReadForUser(LSettingsUser user, const char* section, const char* name, const char* fallback, char* out);
// The whole value, without the 260-byte limit.
bool LSettingsReadLong(const char* section, const char* name, const char* fallback, LStringLongTemplate<char>& out);
// The fallback when the value is missing or empty; else the decimal number at
// the start of the text (0 when it has none; beyond 32 bits, the nearest
// 32-bit value).
int32_t LSettingsReadInt(const char* section, const char* name, int32_t fallback);
// The same with the program's 64-bit parser (saturating).
int64_t LSettingsReadInt64(const char* section, const char* name, int64_t fallback);
// The same for a decimal floating-point number ('.' as the decimal point
// whatever the locale).
double LSettingsReadFloat(const char* section, const char* name, double fallback);

// The two readings of an on/off value: on unless its text begins with '0' (a
// missing or empty value is on), and on only when its text is not empty and
// does not begin with '0' (a missing value is off).
bool LSettingsFlagOnUnlessZero(const char* section, const char* name);
bool LSettingsFlagOnWhenSet(const char* section, const char* name);

bool LSettingsExists(const char* section, const char* name);
bool LSettingsKeyExists(LSettingsUser user, const char* key);

// ---- Writing (true when the change is on disk) --------------------------------------

// A null value removes the key.
bool LSettingsWrite(const char* section, const char* name, const char* value);
bool LSettingsWriteForUser(LSettingsUser user, const char* section, const char* name, const char* value);
// Removes the key and its obscured twin ("__" + name).
bool LSettingsDelete(const char* section, const char* name);
// Removes every key that begins, compared case-insensitively, with path
// followed by '/' (path may already end with it).
bool LSettingsDeleteTree(LSettingsUser user, const char* path);

// Passwords: stored under "__" + name, obscured; an empty value is stored as
// an empty text. Reading gives the plain text (cut to 259 bytes); an empty
// stored text reads as empty; fallback is not used (a missing value reads as
// empty).
bool LSettingsWriteObscured(const char* section, const char* name, const char* value);
bool LSettingsReadObscured(const char* section, const char* name, const char* fallback, char* out);
// The stored form of a value and back. Unobscuring text that is not an
// obscured value gives some other text, never a fault.
void LSettingsObscure(const char* value, LStringLongTemplate<char>& stored);
void LSettingsUnobscure(const char* stored, LStringLongTemplate<char>& value);

// Settings of a sibling program: domain "com.korvanesoftware.<program in
// lower case>", a file of its own beside ours.
bool LSettingsWriteForProgram(LSettingsUser user, const char* program, const char* section, const char* name,
                              const char* value);
// Writes the one character '0' + n.
bool LSettingsWriteDigitForProgram(const char* program, const char* section, const char* name, int n);

// ---- Keys and their subkeys ----------------------------------------------------------

// One section seen as a key of a tree. name is the section's own name, path
// the full key path ending with '/' (its owner fills both, or uses ForPath).
struct LSettingsKey {
    LSettingsUser user = kLSettingsCurrentUser;
    char name[kLSettingsTextSize] = {};
    char path[kLSettingsTextSize] = {};

    // The key of a section path ("SendTo" or "Devices/Pedal/"): name is its
    // last component, path ends with '/'.
    static LSettingsKey ForPath(const char* sectionPath);

    // Writes the markers of the key's path, then path + name = value, in one
    // change.
    bool SetValue(const char* valueName, const char* value) const;
    bool GetValue(const char* valueName, const char* fallback, char* out) const;
    bool GetValueNoDefault(const char* valueName, char* out) const;
    // True when a key lies directly below path + name + '/' (the subkey's own
    // marker, a value or a deeper section's marker); deeper keys alone do not
    // count.
    bool HasSubkey(const char* subkeyName) const;
    // Removes everything below the key, or below one subkey.
    bool Delete() const;
    bool DeleteSubkey(const char* subkeyName) const;
};

// Visits the direct subkeys of a key once each, in case-insensitive order:
//   for (LSettingsKeyEnumerator e(key); e.IsValid(); e.Next()) use(e.child);
// A subkey is every first path component below the key, values included.
struct LSettingsKeyEnumerator {
    explicit LSettingsKeyEnumerator(const LSettingsKey& parent);
    // Moves to the next subkey; false (and IsValid() false) at the end.
    bool Next();
    bool IsValid() const { return child.path[0] != 0; }

    char current[kLSettingsTextSize] = {};  // the subkey reached; "" before the first
    LSettingsUser user = kLSettingsCurrentUser;
    char name[kLSettingsTextSize] = {};
    char path[kLSettingsTextSize] = {};
    LSettingsKey child;  // the current subkey; its path is empty at the end
};

// The first numbered subkey 1, 2, 3 ... whose marker does not exist yet;
// its markers are written (the test and the write are one change, so two
// processes never take the same number). False when the write failed.
bool LSettingsCreateNumberedSubkey(const LSettingsKey& parent, LSettingsKey& child);

// The subkey below path that follows current in case-insensitive order (the
// first when current is empty); false when there is none.
bool LSettingsNextSubkey(LSettingsUser user, const char* path, const char* current, char* out);
// Scans the keys from index on for a direct child of path + name (just path
// when name is empty); out gets the child's name. index moves past the match,
// so a caller can resume.
bool LSettingsFindChild(LSettingsUser user, char* out, size_t& index, const char* path, const char* name);
// Writes the marker of every level of keyPath that has none.
bool LSettingsWriteAncestorMarkers(LSettingsUser user, const char* keyPath);
// The text after the last '/', one trailing '/' ignored ("a/b/" gives "b").
void LSettingsLastComponent(const char* keyPath, char* out);

// ---- Shared settings ------------------------------------------------------------------

// The value attribute of element section/name of the shared settings file;
// the fallback (and false) when any step is missing.
bool LSharedSettingsGet(const char* section, const char* name, const char* fallback, char* out);
// Sets it: the file is loaded, changed and replaced in one step under its
// lock. False when the lock could not be had, the file exists but cannot be
// read, a name cannot be an XML element name, or the write failed.
bool LSharedSettingsSet(const char* section, const char* name, const char* value);
// The file's path: the shared data folder joined with "SharedSettings.xml".
void LSharedSettingsPath(char* out);
// Loads the file into a document (0 loaded, 2 failed; a missing file gives 2
// and an empty document).
int LSharedSettingsLoad(LXmlElement& document);
// Writes the document as the whole file, atomically, under its lock.
bool LSharedSettingsSave(const LXmlElement& document);
