/*
 * Holds the base effect's defaults: its name, and its flag saved as a one-byte chunk. Also holds
 * the filter source constructors, each of which keeps a reference on the inner source.
 */
#include "audio/core/sound_effect.h"

#include "foundation/chunk_file.h"

LSoundEffect::~LSoundEffect() = default;

void LSoundEffect::GetName(std::string& name) {
    name = "Unnamed Effect";
}

void LSoundEffect::SaveSettings(LChunkWriter& writer) {
    writer.WriteByteChunk(kEffectFlagChunkId, m_flag);
}

void LSoundEffect::LoadSettings(LChunkCursor& cursor) {
    // Every chunk is visited, so a later flag chunk overrides an earlier one; a failed read leaves
    // the flag unchanged.
    for (; cursor.Valid(); cursor.Next()) {
        uint8_t value = 0;
        if (cursor.Current().id == kEffectFlagChunkId && cursor.ReadByte(value)) m_flag = value != 0;
    }
}

LSoundSourceFilter::LSoundSourceFilter(const LSoundSource& inner)
    : LSoundSourceFilter(inner, inner->SampleRate(), inner->Channels(), inner->PeakBound()) {}

LSoundSourceFilter::LSoundSourceFilter(const LSoundSource& inner, int32_t sampleRate, uint8_t channels,
                                       uint32_t peakBound)
    : LSoundSourceBase(sampleRate, channels, peakBound),
      m_inner(inner) {
    // A filter over an unusable source reports kSourceInputNotUsable and carries the inner
    // source's detail.
    if (inner->Status() != kSourceOk)
        SetStatus(kSourceInputNotUsable, "the input is not usable: " + inner->StatusDetail());
}

LSoundSourceFilter::~LSoundSourceFilter() = default;
