// Crossfade: an effect whose source starts by fading from a partner source
// into the input over N frames and ends by fading from the input into the
// partner's tail over the last N frames; in between it reads the input.
// One thread at a time per source.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/core/sound_effect.h"

class LCrossfadeEffect : public LSoundEffect {
public:
    LCrossfadeEffect(int64_t fadeFrames, const LSoundSource& partner)
        : m_fadeFrames(fadeFrames),
          m_partner(partner) {}
    void Apply(LSoundSource& output, const LSoundSource& input) override;

private:
    int64_t m_fadeFrames;
    LSoundSource m_partner;
};

class LCrossfadeSource : public LSoundSourceFilter {
public:
    LCrossfadeSource(const LSoundSource& input, const LSoundSource& partner, int64_t fadeFrames);
    void Read(int32_t* samples, int64_t frames) override;

private:
    LSoundSource m_partner;
    int64_t m_fadeFrames;
    std::vector<float> m_fadeIn, m_fadeOut;
    int64_t m_framesRead = 0;
};
