/*
 * Keeps two tag-keyed tables, one of WAV codec openers and one of sink factories, behind a single
 * mutex. Registering writes under the lock, and lookups copy the entry out under it.
 */
#include "audio/formats/wav_codec_registry.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

namespace {

std::mutex g_registryLock;

// Registered entries by tag; a null entry stands for a removed one.
std::map<uint16_t, LWavCodecOpener>& Openers() {
    static std::map<uint16_t, LWavCodecOpener> openers;
    return openers;
}
std::map<int16_t, LCodecSinkFactory>& Factories() {
    static std::map<int16_t, LCodecSinkFactory> factories;
    return factories;
}

template <class Tag, size_t N> bool IsOwnTag(const Tag (&own)[N], Tag tag) {
    return std::find(std::begin(own), std::end(own), tag) != std::end(own);
}

// Copies the entry while locked, so the caller never holds a reference into the map.
template <class Tag, class Entry> bool FindEntry(const std::map<Tag, Entry>& entries, Tag tag, Entry* entry) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = entries.find(tag);
    if (it == entries.end()) return false;
    *entry = it->second;
    return true;
}

}  // namespace

bool LRegisterWavCodecOpener(uint16_t tag, LWavCodecOpener opener) {
    // Built-in tags are refused before the lock is taken. Any other registration, null included,
    // overwrites the tag's entry, so a stored null makes the find return true with a null entry.
    if (IsOwnTag(kWavReaderOwnTags, tag)) return false;
    std::lock_guard<std::mutex> lock(g_registryLock);
    Openers()[tag] = opener;
    return true;
}

bool LRegisterCodecSinkFactory(int16_t tag, LCodecSinkFactory factory) {
    if (IsOwnTag(kCodecSinkOwnTags, tag)) return false;
    std::lock_guard<std::mutex> lock(g_registryLock);
    Factories()[tag] = factory;
    return true;
}

bool LFindRegisteredWavCodecOpener(uint16_t tag, LWavCodecOpener* opener) {
    return FindEntry(Openers(), tag, opener);
}

bool LFindRegisteredCodecSinkFactory(int16_t tag, LCodecSinkFactory* factory) {
    return FindEntry(Factories(), tag, factory);
}
