/*
 * Provides section-and-name settings, typed readers, obscured passwords and a tree of keys on top
 * of the main LSettingsDomain. A section and a name join into one key "section/name". A tree level
 * is a marker key ending in '/' whose value is its last component; AddAncestorMarkers adds these
 * markers, and the subkey functions list them. Every edit goes through LSettingsDomain::Modify or
 * Set, so each is one locked read-modify-write. Subkey searches compare ASCII letters without
 * regard to case, although the store keeps keys exactly as written.
 */
#include "foundation/settings_store.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "foundation/blowfish.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/settings_file.h"
#include "foundation/unicode.h"

namespace {

// The pass phrase stored passwords were always obscured with; a shared
// setting can replace it.
constexpr char kBuiltInPassPhrase[] = "mintleafgarden482";
// Section and name of the shared setting that, when not empty, supplies the pass phrase used by
// PassPhrase.
constexpr char kPassPhraseSection[] = "Settings";
constexpr char kPassPhraseName[] = "ObscuringPassPhrase";

// The user argument is ignored: every user maps to the main domain.
LSettingsDomain& Store(LSettingsUser) {
    return LSettingsDomain::Main();
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// "A" and "b" give "A/b"; "A/" and "b" also give "A/b"; a null section gives "/b".
std::string MakeKey(const char* section, const char* name) {
    std::string key = Text(section);
    if (key.empty() || key.back() != '/') key += '/';
    return key + Text(name);
}

// Obscured values live under "__" + name, so a plain value and an obscured value of the same name
// never share a key.
std::string ObscuredName(const char* name) {
    return "__" + Text(name);
}

// Every out buffer filled through here must hold kLSettingsTextSize bytes.
void CopyOut(char* out, const std::string& text) {
    LUtf8CopyBounded(out, text.c_str(), kLSettingsTextSize);
}

// Case-insensitive comparison of ASCII letters, whatever the locale.
int CompareNoCase(const char* a, size_t an, const char* b, size_t bn) {
    const size_t n = an < bn ? an : bn;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        // Bytes other than letters are compared as they are, so '/' and '_' keep their byte order.
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first: "ab" comes before "abc".
    return an == bn ? 0 : (an < bn ? -1 : 1);
}

int CompareNoCase(const std::string& a, const std::string& b) {
    return CompareNoCase(a.data(), a.size(), b.data(), b.size());
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && CompareNoCase(text.data(), prefix.size(), prefix.data(), prefix.size()) == 0;
}

// path + '/' + name + '/', without the first '/' when the path ends with one.
std::string ChildPath(const char* path, const std::string& name) {
    std::string child = Text(path);
    if (child.empty() || child.back() != '/') child += '/';
    // "a" and "b" give "a/b/", as does "a/" and "b".
    return child + name + '/';
}

// "a/b/" gives "b", and a path with no slash gives itself.
std::string LastComponent(const std::string& keyPath) {
    std::string text = keyPath;
    if (!text.empty() && text.back() == '/') text.pop_back();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Adds the marker of every level of keyPath that has none; true when one was
// added.
bool AddAncestorMarkers(LSettingsValues& values, const std::string& keyPath) {
    bool added = false;
    size_t at = 0;
    // Leading slashes are skipped, so a root "/" gets no marker.
    while (at < keyPath.size() && keyPath[at] == '/')
        ++at;
    for (; at < keyPath.size(); ++at) {
        if (keyPath[at] != '/') continue;
        while (at + 1 < keyPath.size() && keyPath[at + 1] == '/')
            ++at;  // a run of '/' counts once
        // The prefix ends with the slash, so "a/b/c" adds "a/" with the value "a" and "a/b/" with
        // the value "b". The part after the last slash gets no marker, and an existing marker
        // keeps its value.
        const std::string prefix = keyPath.substr(0, at + 1);
        if (values.count(prefix) == 0) {
            values[prefix] = LastComponent(prefix);
            added = true;
        }
    }
    return added;
}

bool RemoveTree(LSettingsValues& values, const std::string& path) {
    std::string prefix = path;
    // The slash is added so that removing "ab" leaves "abc/..." alone. The marker "ab/" starts
    // with this prefix, so it goes too. Keys match without regard to ASCII case.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    bool removed = false;
    for (auto it = values.begin(); it != values.end();) {
        if (StartsWithNoCase(it->first, prefix)) {
            it = values.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

bool ReadValue(LSettingsUser user, const char* section, const char* name, std::string& value) {
    return Store(user).Get(MakeKey(section, name), value);
}

void PassPhrase(char* out) {
    LSharedSettingsGet(kPassPhraseSection, kPassPhraseName, kBuiltInPassPhrase, out);
    // An empty shared setting falls back to the built-in phrase.
    if (!out[0]) LCopyToBufferN(out, kLSettingsTextSize, kBuiltInPassPhrase);
}

}  // namespace

void LSettingsMakeKey(char* key, const char* section, const char* name) {
    LCopyToBufferN(key, kLSettingsKeySize, MakeKey(section, name).c_str());
}

// ---- Reading -------------------------------------------------------------------------

bool LSettingsReadForUser(LSettingsUser user, const char* section, const char* name, const char* fallback, char* out) {
    std::string value;
    // On a miss the fallback is copied out (empty for a null fallback); the result says only
    // whether the key was found.
    if (ReadValue(user, section, name, value)) {
        CopyOut(out, value);
        return true;
    }
    CopyOut(out, Text(fallback));
    return false;
}

bool LSettingsRead(const char* section, const char* name, const char* fallback, char* out) {
    return LSettingsReadForUser(kLSettingsCurrentUser, section, name, fallback, out);
}

bool LSettingsReadLong(const char* section, const char* name, const char* fallback, LStringLongTemplate<char>& out) {
    std::string value;
    const bool found = ReadValue(kLSettingsCurrentUser, section, name, value);
    // The whole value is assigned, not cut to kLSettingsTextSize.
    out.Assign(found ? value.c_str() : Text(fallback).c_str());
    return found;
}

int32_t LSettingsReadInt(const char* section, const char* name, int32_t fallback) {
    char text[kLSettingsTextSize];
    LSettingsRead(section, name, "", text);
    // A missing or empty value gives the fallback. Text without leading digits gives 0 from
    // strtol.
    if (!text[0]) return fallback;
    const long value = std::strtol(text, nullptr, 10);
    // Out-of-range values saturate: "3000000000" gives INT32_MAX.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t LSettingsReadInt64(const char* section, const char* name, int64_t fallback) {
    char text[kLSettingsTextSize];
    LSettingsRead(section, name, "", text);
    return text[0] ? LParseInt64(text) : fallback;
}

double LSettingsReadFloat(const char* section, const char* name, double fallback) {
    char text[kLSettingsTextSize];
    LSettingsRead(section, name, "", text);
    if (!text[0]) return fallback;
    // strtod's grammar, but with '.' whatever LC_NUMERIC says.
    const char* p = text;
    // Leading whitespace is skipped as strtod would skip it, because from_chars accepts none.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    // from_chars takes no '+', so "+1.5" is read from "1.5". "+-1" keeps its '+', and from_chars
    // then rejects it.
    if (*p == '+' && p[1] != '-') ++p;
    double value = 0;
    // A rejected text leaves value at 0, so "abc" reads as 0, not as the fallback.
    std::from_chars(p, text + std::strlen(text), value);
    return value;
}

bool LSettingsFlagOnUnlessZero(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    LSettingsRead(section, name, "", value);
    // A missing or empty setting counts as on; only a value starting with '0' is off.
    return value[0] != '0';
}

bool LSettingsFlagOnWhenSet(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    LSettingsRead(section, name, "", value);
    // A missing or empty setting counts as off, and so does a value starting with '0'.
    return value[0] != '\0' && value[0] != '0';
}

bool LSettingsExists(const char* section, const char* name) {
    return Store(kLSettingsCurrentUser).Contains(MakeKey(section, name));
}

bool LSettingsKeyExists(LSettingsUser user, const char* key) {
    return Store(user).Contains(Text(key));
}

// ---- Writing -------------------------------------------------------------------------

bool LSettingsWriteForUser(LSettingsUser user, const char* section, const char* name, const char* value) {
    return Store(user).Set(MakeKey(section, name), value);
}

bool LSettingsWrite(const char* section, const char* name, const char* value) {
    return LSettingsWriteForUser(kLSettingsCurrentUser, section, name, value);
}

bool LSettingsDelete(const char* section, const char* name) {
    const std::string key = MakeKey(section, name);
    const std::string twin = MakeKey(section, ObscuredName(name).c_str());
    return Store(kLSettingsCurrentUser).Modify([&](LSettingsValues& values) {
        // removed is taken before the second erase, so both erases always run despite the
        // short-circuit in the return.
        const bool removed = values.erase(key) != 0;
        return values.erase(twin) != 0 || removed;
    });
}

bool LSettingsDeleteTree(LSettingsUser user, const char* path) {
    const std::string tree = Text(path);
    return Store(user).Modify([&](LSettingsValues& values) { return RemoveTree(values, tree); });
}

void LSettingsObscure(const char* value, LStringLongTemplate<char>& stored) {
    const size_t length = value ? std::strlen(value) : 0;
    // The text and its NUL always fit; the rest of the last block is zero.
    const size_t n = (length + 8) & ~size_t{7};
    std::vector<unsigned char> block(n, 0);
    if (length) std::memcpy(block.data(), value, length);
    char passPhrase[kLSettingsTextSize];
    PassPhrase(passPhrase);
    LBlowfish cipher;
    cipher.SetKey(passPhrase);
    cipher.EncryptBuffer(block.data(), n);
    LBase64Encode(block.data(), n, stored, 0);
}

void LSettingsUnobscure(const char* stored, LStringLongTemplate<char>& value) {
    LArray<char> decoded;
    uint64_t count = 0;
    LBase64Decode(stored, stored ? std::strlen(stored) : 0, decoded, count);
    // Whole blocks are deciphered; a damaged text with a short last block
    // gets it zero-filled rather than read past its end.
    const size_t padded = (count + 7) & ~uint64_t{7};
    // The extra byte at padded holds a terminator, so Assign stops even when the deciphered blocks
    // contain no NUL.
    std::vector<unsigned char> block(padded + 1, 0);
    if (count) std::memcpy(block.data(), decoded.Data(), count);
    char passPhrase[kLSettingsTextSize];
    PassPhrase(passPhrase);
    LBlowfish cipher;
    cipher.SetKey(passPhrase);
    cipher.DecryptBuffer(block.data(), padded);
    block[padded] = 0;
    value.Assign(reinterpret_cast<const char*>(block.data()));
}

bool LSettingsWriteObscured(const char* section, const char* name, const char* value) {
    LStringLongTemplate<char> stored;
    // A null or empty value stores an empty string under the obscured key rather than removing it.
    if (value && value[0]) LSettingsObscure(value, stored);
    return LSettingsWrite(section, ObscuredName(name).c_str(), stored.c_str());
}

// The fallback is ignored. A missing key gives an empty out and false; a stored empty string gives
// an empty out and true.
bool LSettingsReadObscured(const char* section, const char* name, const char*, char* out) {
    // The stored text is read whole: an obscured long password is longer
    // than 259 characters.
    std::string stored;
    const bool found = ReadValue(kLSettingsCurrentUser, section, ObscuredName(name).c_str(), stored);
    if (!found || stored.empty()) {
        out[0] = 0;
        return found;
    }
    LStringLongTemplate<char> plain;
    LSettingsUnobscure(stored.c_str(), plain);
    CopyOut(out, plain.c_str());
    return true;
}

bool LSettingsWriteForProgram(LSettingsUser, const char* program, const char* section, const char* name,
                              const char* value) {
    std::string lower = Text(program);
    for (char& c : lower) {
        // Only ASCII letters are lowered, and the result names the domain under a fixed prefix.
        // Named refuses names containing '/', '\' or control bytes.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.empty()) {
        LFailText("A program without a name has no settings.");
        return false;
    }
    LSettingsDomain* domain = LSettingsDomain::Named("com.korvanesoftware." + lower);
    if (!domain) return false;
    return domain->Set(MakeKey(section, name), value);
}

bool LSettingsWriteDigitForProgram(const char* program, const char* section, const char* name, int n) {
    // For n from 0 to 9 this is that digit as text.
    const char digit[2] = {static_cast<char>('0' + n), 0};
    return LSettingsWriteForProgram(kLSettingsCurrentUser, program, section, name, digit);
}

// ---- Keys ----------------------------------------------------------------------------

LSettingsKey LSettingsKey::ForPath(const char* sectionPath) {
    LSettingsKey key;
    std::string path = Text(sectionPath);
    // "A/B" becomes the path "A/B/" with the name "B".
    if (path.empty() || path.back() != '/') path += '/';
    LCopyToBufferN(key.path, sizeof key.path, path.c_str());
    LCopyToBufferN(key.name, sizeof key.name, LastComponent(path).c_str());
    return key;
}

bool LSettingsKey::SetValue(const char* valueName, const char* value) const {
    const std::string keyPath = path;
    const std::string key = MakeKey(path, valueName);
    const std::string text = Text(value);
    return Store(user).Modify([&](LSettingsValues& values) {
        // The markers and the value land in one Modify. The key's own path ends with '/', so
        // "A/B/" adds "A/" and "A/B/" before the value "A/B/v" is written.
        bool changed = AddAncestorMarkers(values, keyPath);
        auto it = values.find(key);
        if (it == values.end() || it->second != text) {
            values[key] = text;
            changed = true;
        }
        return changed;
    });
}

bool LSettingsKey::GetValue(const char* valueName, const char* fallback, char* out) const {
    return LSettingsReadForUser(user, path, valueName, fallback, out);
}

bool LSettingsKey::GetValueNoDefault(const char* valueName, char* out) const {
    return LSettingsReadForUser(user, path, valueName, "", out);
}

bool LSettingsKey::HasSubkey(const char* subkeyName) const {
    char child[kLSettingsTextSize];
    // Index 0 starts the search at the first key.
    size_t index = 0;
    return LSettingsFindChild(user, child, index, path, subkeyName);
}

bool LSettingsKey::Delete() const {
    return LSettingsDeleteTree(user, path);
}

bool LSettingsKey::DeleteSubkey(const char* subkeyName) const {
    return LSettingsDeleteTree(user, MakeKey(path, subkeyName).c_str());
}

LSettingsKeyEnumerator::LSettingsKeyEnumerator(const LSettingsKey& parent)
    : user(parent.user) {
    std::memcpy(name, parent.name, sizeof name);
    std::memcpy(path, parent.path, sizeof path);
    name[sizeof name - 1] = 0;
    path[sizeof path - 1] = 0;
    // Positions the enumerator on its first child.
    Next();
}

bool LSettingsKeyEnumerator::Next() {
    char found[kLSettingsTextSize];
    if (!LSettingsNextSubkey(user, path, current, found)) {
        // An empty child path marks the end of the enumeration.
        child.path[0] = 0;
        return false;
    }
    std::memcpy(current, found, sizeof current);
    child.user = user;
    std::memcpy(child.name, found, sizeof child.name);
    LCopyToBufferN(child.path, sizeof child.path, ChildPath(path, found).c_str());
    return true;
}

bool LSettingsCreateNumberedSubkey(const LSettingsKey& parent, LSettingsKey& child) {
    std::string takenPath;
    std::string takenName;
    const bool ok = Store(parent.user).Modify([&](LSettingsValues& values) {
        // Takes the first of 1, 2, 3 and so on whose marker is absent, matching case exactly. The
        // number is chosen under the lock, so two processes cannot take the same one.
        // AddAncestorMarkers returns true because that marker was missing, which makes Modify
        // write it.
        for (unsigned n = 1;; ++n) {
            takenName = std::to_string(n);
            takenPath = ChildPath(parent.path, takenName);
            if (values.count(takenPath) == 0) return AddAncestorMarkers(values, takenPath);
        }
    });
    if (!ok) return false;
    child.user = parent.user;
    LCopyToBufferN(child.name, sizeof child.name, takenName.c_str());
    LCopyToBufferN(child.path, sizeof child.path, takenPath.c_str());
    return true;
}

// Each call scans every key and returns the smallest child name that sorts after current, ignoring
// case; the path must already end with '/'. Value names count as children. With the keys "A/x",
// "A/b/" and "A/b/c", the path "A/" and an empty current, the candidates are "x", "b" and "b",
// giving "b"; with current "b" the call then gives "x".
bool LSettingsNextSubkey(LSettingsUser user, const char* path, const char* current, char* out) {
    const std::string prefix = Text(path);
    const std::string after = Text(current);
    std::string best;
    bool haveBest = false;
    for (const std::string& key : Store(user).Keys()) {
        if (!StartsWithNoCase(key, prefix)) continue;
        std::string rest = key.substr(prefix.size());
        const size_t slash = rest.find('/');
        if (slash != std::string::npos) rest.resize(slash);
        if (rest.empty() || CompareNoCase(rest, after) == 0) continue;
        if (!after.empty() && CompareNoCase(rest, after) < 0) continue;
        if (!haveBest || CompareNoCase(rest, best) < 0) {
            best = rest;
            haveBest = true;
        }
    }
    if (haveBest)
        CopyOut(out, best);
    else
        out[0] = 0;
    return haveBest;
}

// index is a cursor into the snapshot from Keys(), and the caller passes it back to go on. Only
// keys exactly one level below the prefix match. With the prefix "A", "A/x" yields "x", "A/b/"
// yields "b" and "A/b/c" is skipped.
bool LSettingsFindChild(LSettingsUser user, char* out, size_t& index, const char* path, const char* name) {
    const std::string prefix = name && name[0] ? MakeKey(path, name) : Text(path);
    const std::vector<std::string> keys = Store(user).Keys();
    out[0] = 0;
    while (index < keys.size()) {
        const std::string& key = keys[index++];
        if (key.size() <= prefix.size() || !StartsWithNoCase(key, prefix) || key[prefix.size()] != '/') continue;
        std::string rest = key.substr(prefix.size() + 1);
        const size_t slash = rest.find('/');
        if (slash != std::string::npos && slash + 1 != rest.size()) continue;  // deeper down
        if (slash != std::string::npos) rest.pop_back();
        CopyOut(out, rest);
        return true;
    }
    return false;
}

bool LSettingsWriteAncestorMarkers(LSettingsUser user, const char* keyPath) {
    const std::string keys = Text(keyPath);
    // The markers are written in one locked change, and nothing is written when every level
    // already has one.
    return Store(user).Modify([&](LSettingsValues& values) { return AddAncestorMarkers(values, keys); });
}

void LSettingsLastComponent(const char* keyPath, char* out) {
    // The result is cut to the out buffer like any other read.
    CopyOut(out, LastComponent(Text(keyPath)));
}
