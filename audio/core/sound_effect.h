// Effects: a named, serialisable object that turns a source into another
// source. Apply wraps the input in a filter source (LSoundSourceFilter) whose
// Read does the processing; an effect with nothing to do returns the input
// itself. Sample-rate and channel converters, the crossfade, the limiter, the
// noise reduction and the plug-in host are effects.
//
// Effects are plain objects made by the caller for one Apply; the sources
// they return own references to their inputs and are used by one thread at
// a time like every source.
#pragma once

#include <cstdint>
#include <string>

#include "audio/core/sound_source.h"

class LChunkWriter;
class LChunkCursor;

// Chunk id of the base settings (one byte, the flag).
inline constexpr uint16_t kEffectFlagChunkId = 0x2000;

class LSoundEffect {
public:
    LSoundEffect() = default;
    virtual ~LSoundEffect();

    // Sets output to the processed source (one reference taken).
    virtual void Apply(LSoundSource& output, const LSoundSource& input) = 0;
    // The display name; the base gives "Unnamed Effect".
    virtual void GetName(std::string& name);
    // Slots 5 to 10 and 13 to 23 carry the plug-in host's operations; the
    // base gives their default results.
    virtual int32_t Reserved5() { return 0; }
    virtual LSoundEffect* Clone() { return nullptr; }
    virtual bool Reserved7() { return true; }
    virtual int32_t GetParameterCount() { return 0; }
    virtual void SetParameterFraction(int32_t, float) {}
    virtual void Reserved10() {}
    // Writes chunk 0x2000 (type 1) with the flag.
    virtual void SaveSettings(LChunkWriter& writer);
    // Reads chunk 0x2000 at the cursor (flag = byte != 0); skips the others.
    virtual void LoadSettings(LChunkCursor& cursor);
    virtual void LoadSettingsSequence(LChunkCursor&) {}
    virtual int32_t Reserved14() { return 1; }
    virtual int32_t Reserved15() { return 0; }
    virtual void Reserved16() {}
    virtual void Reserved17() {}
    virtual void Reserved18(int32_t* a, int32_t* b) { (void)a, (void)b; }
    virtual int32_t GetPresetCount() { return 0; }
    virtual void GetPresetName(int32_t, std::string&) {}
    virtual void SelectPreset(int32_t) {}
    virtual void Reserved22() {}
    virtual int32_t GetCurrentPreset() { return -1; }

    uint8_t Flag() const { return m_flag; }
    void SetFlag(uint8_t flag) { m_flag = flag; }

private:
    uint8_t m_flag = 0;
};

// A source that processes an inner source. Position, length, seek, queries,
// growth and waits pass straight to the inner source; each filter supplies
// Read. Status 2 when the inner source is not usable.
class LSoundSourceFilter : public LSoundSourceBase {
public:
    explicit LSoundSourceFilter(const LSoundSource& inner);
    // With a format of its own (converters change rate or channels).
    LSoundSourceFilter(const LSoundSource& inner, int32_t sampleRate, uint8_t channels, uint32_t peakBound);
    ~LSoundSourceFilter() override;

    int64_t GetPosition() override { return m_inner->GetPosition(); }
    int64_t GetLength() override { return m_inner->GetLength(); }
    void Seek(int64_t frame) override { m_inner->Seek(frame); }
    bool GetInfo(int32_t code, int64_t* value) override { return m_inner->GetInfo(code, value); }
    bool IsGrowing() override { return m_inner->IsGrowing(); }
    void WaitForData(uint32_t ms) override { m_inner->WaitForData(ms); }

    const LSoundSource& Inner() const { return m_inner; }

protected:
    LSoundSource m_inner;
};
