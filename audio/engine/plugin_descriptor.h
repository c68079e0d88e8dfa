// Plug-in descriptors: which processing plug-in an effect hosts, whether or
// not it is installed here. A descriptor is a small counted object held
// through LPluginRef by the effect host (plugin_effect.h), by presets (to say
// whose they are) and by the MIDI playback. It persists as settings under a
// caller's key prefix and as chunks inside effect settings, and it makes the
// effect that hosts its plug-in.
//
// The one real kind, LAudioUnitPlugin, keeps the 20-byte component
// description the program has always stored and, beside it, the URI of the
// LV2 plug-in that stands in for the component on this system (settings key
// "%sLv2Uri", chunk kLv2UriChunkId). The URI finds the plug-in; a description
// stored without a URI is matched against the description each installed
// plug-in is given (LDescriptionForLv2). A plug-in that is not installed keeps
// everything it was loaded with, so saving it again writes the same values.
//
// Any thread; a descriptor itself belongs to one thread at a time, its count
// is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/core/counted_handle.h"
#include "audio/formats/ext_audio_file_format.h"  // LFourCC

class LChunkWriter;
class LChunkCursor;
class LSoundEffect;
struct LLv2PluginInfo;

enum LPluginType : uint32_t {
    kLPluginUndefined = 0,
    kLPluginAudioUnit = 2,
};

inline constexpr uint16_t kPluginContainerChunkId = 16384;
inline constexpr uint16_t kPluginTypeChunkId = 16385;
inline constexpr uint16_t kPluginNameChunkId = 16386;
inline constexpr uint16_t kAudioUnitDescriptionChunkId = 8196;
inline constexpr uint16_t kLv2UriChunkId = 8200;  // text: the LV2 plug-in's URI

// The component description; on disk five little-endian u32 in this order.
struct LAudioUnitDescription {
    uint32_t type = 0;
    uint32_t subtype = 0;
    uint32_t manufacturer = 0;
    uint32_t flags = 0;
    uint32_t mask = 0;

    static constexpr size_t kSize = 20;
    void ToBytes(uint8_t (&bytes)[kSize]) const;
    // False unless exactly kSize bytes are given.
    bool FromBytes(const uint8_t* bytes, size_t size);
};

// The description an installed LV2 plug-in is known by: type 'aumu' for an
// instrument, else 'aufx'; subtype and manufacturer are FNV-1a hashes of its
// URI and its maker's name, so they stay the same from run to run.
LAudioUnitDescription LDescriptionForLv2(const LLv2PluginInfo& info);
// "maker: name", or the name alone when the plug-in names no maker.
std::string LComponentNameForLv2(const LLv2PluginInfo& info);

class LPlugin {
public:
    LPlugin() = default;
    virtual ~LPlugin();
    LPlugin(const LPlugin&) = delete;
    LPlugin& operator=(const LPlugin&) = delete;

    const char* GetName() const { return m_name.c_str(); }
    // Keeps at most 259 bytes, never splitting a UTF-8 character.
    void SetName(const char* name);
    uint32_t Type() const { return m_type; }
    int32_t Tag() const { return m_tag; }
    void SetTag(int32_t tag) { m_tag = tag; }

    // The effect that hosts this plug-in (one reference for the caller to
    // take), or null. A kind with a host defines this beside the host
    // (LAudioUnitPlugin's in plugin_effect.cpp).
    virtual LSoundEffect* CreateEffect() const { return nullptr; }
    // A new descriptor with the same values, count 0.
    virtual LPlugin* Copy() const;
    // Settings under the section "Settings", keys formed with the prefix.
    virtual bool SaveToSettings(const char* prefix) const;
    virtual void LoadFromSettings(const char* prefix);
    // Chunk 16385 (type), chunk 16386 (name).
    virtual void SaveChunks(LChunkWriter& writer) const;
    // A 4-byte type and a NUL-terminated name; used = the bytes taken. False
    // on a short or unterminated record.
    virtual bool LoadFlat(const uint8_t* data, size_t size, size_t& used);
    // The children of the descriptor's container.
    virtual void LoadChunks(LChunkCursor& cursor);
    virtual bool IsFound() const { return false; }
    virtual bool IsHostable() const { return false; }
    virtual bool IsMusicDevice() const { return false; }
    virtual bool Equals(const LPlugin&) const { return false; }
    bool Differs(const LPlugin& other) const { return !Equals(other); }

    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release();

protected:
    explicit LPlugin(uint32_t type)
        : m_type(type) {}
    void CopyBaseTo(LPlugin& other) const;
    void LoadBaseChunk(LChunkCursor& cursor);

    std::string m_name;
    uint32_t m_type = kLPluginUndefined;
    int32_t m_tag = 0;

private:
    std::atomic<uint16_t> m_count{0};
};

class LUndefinedPlugin : public LPlugin {
public:
    LUndefinedPlugin();
};

class LAudioUnitPlugin : public LPlugin {
public:
    LAudioUnitPlugin();

    const LAudioUnitDescription& Description() const { return m_description; }
    const std::string& Lv2Uri() const { return m_lv2Uri; }
    // Stores the description and URI, then looks the plug-in up: with a URI,
    // the plug-in of that URI; without one, the installed plug-in whose
    // description has the same type, subtype and manufacturer (whose URI is
    // then kept). When found: name = its component name, found = true;
    // otherwise the name is empty and found keeps its value.
    void LookUp(const LAudioUnitDescription& description, const std::string& lv2Uri);
    // Stores them without a look-up (a preset file naming its plug-in).
    void SetStored(const LAudioUnitDescription& description, const std::string& lv2Uri) {
        m_description = description;
        m_lv2Uri = lv2Uri;
    }

    LSoundEffect* CreateEffect() const override;
    LPlugin* Copy() const override;
    bool SaveToSettings(const char* prefix) const override;
    void LoadFromSettings(const char* prefix) override;
    void SaveChunks(LChunkWriter& writer) const override;
    void LoadChunks(LChunkCursor& cursor) override;
    bool IsFound() const override { return m_found; }
    bool IsHostable() const override { return true; }
    bool IsMusicDevice() const override { return m_description.type == LFourCC("aumu"); }
    // Same type, subtype and manufacturer (flags, masks and names aside) and,
    // when both know their LV2 plug-in, the same URI.
    bool Equals(const LPlugin& other) const override;

private:
    LAudioUnitDescription m_description;
    std::string m_lv2Uri;
    bool m_found = false;
};

// A type stored as 3 or more reads as undefined.
inline uint32_t LClampPluginType(uint32_t type) {
    return type >= 3 ? kLPluginUndefined : type;
}
// Type 2 makes an LAudioUnitPlugin (empty, not found); anything else an
// LUndefinedPlugin. Count 0.
LPlugin* LMakePlugin(uint32_t type);

class LPluginRef : public LCountedHandle<LPlugin, LUndefinedPlugin> {
public:
    using LCountedHandle::LCountedHandle;

    // A new LAudioUnitPlugin for the description (and URI), looked up at once.
    static LPluginRef ForDescription(const LAudioUnitDescription& description, const std::string& lv2Uri = {});
    // The installed LV2 plug-in of that URI (looked up; not found when it
    // is not installed).
    static LPluginRef ForLv2Uri(const std::string& uri);
    // The descriptor saved under the prefix: "%sPluginType" picks the kind
    // (3 or more: undefined), which then loads its own keys.
    static LPluginRef FromSettings(const char* prefix);

    // Chunk 16385 with the type, then container 16384 with the descriptor's
    // own chunks.
    void SaveChunks(LChunkWriter& writer) const;
    // Walks the chunks at the cursor; a descriptor made from chunk 16385 and
    // filled from container 16384 replaces the held one.
    void LoadChunks(LChunkCursor& cursor);
    bool LoadFlat(const uint8_t* data, size_t size, size_t& used);
    bool IsMusicDevice() const { return (*this)->IsMusicDevice(); }
};
