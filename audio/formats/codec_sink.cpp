#include "audio/formats/codec_sink.h"

#include <map>
#include <mutex>
#include <string>

#include "audio/formats/builtin_codecs.h"
#include "audio/formats/raw_sink.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"

namespace {

std::mutex g_factoryLock;
std::map<int16_t, LCodecSinkFactory>& Factories() {
    static std::map<int16_t, LCodecSinkFactory> factories = LBuiltInCodecSinkFactories();
    return factories;
}

}  // namespace

bool LRegisterCodecSinkFactory(int16_t tag, LCodecSinkFactory factory) {
    if (tag == 1 || tag == 3 || tag == 6 || tag == 7) return false;
    std::lock_guard<std::mutex> lock(g_factoryLock);
    if (factory)
        Factories()[tag] = factory;
    else
        Factories().erase(tag);
    return true;
}

LSoundSink LCreateCodecSink(const char* path, const LWaveFormatRecord& format) {
    const uint8_t channels = static_cast<uint8_t>(format.channels & 0xFF);
    switch (format.formatTag) {
    case 1: return LCreateWavPcmSink(path, format.sampleRate, channels, format.bitsPerSample);
    case 3:
        if (format.bitsPerSample == 32) return LCreateWavFloatSink(path, format.sampleRate, channels);
        return LMakeNullSink("IEEE float with " + std::to_string(format.bitsPerSample) + " bits is not supported");
    case 6: return LCreateG711WavSink(path, format.sampleRate, channels, true);
    case 7: return LCreateG711WavSink(path, format.sampleRate, channels, false);
    default: break;
    }
    LCodecSinkFactory factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        auto it = Factories().find(format.formatTag);
        if (it != Factories().end()) factory = it->second;
    }
    if (factory) return factory(path, format);
    const uint16_t tag = static_cast<uint16_t>(format.formatTag);
    const char* name = LWaveFormatTagName(tag);
    return LMakeNullSink("unsupported codec: format tag " + std::to_string(tag) +
                         (name ? std::string(" (") + name + ")" : std::string()));
}
