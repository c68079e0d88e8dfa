/*
 * Picks the writer for a WAVE format record. Tags in the built-in table (PCM, IEEE float, A-law,
 * mu-law) are always written here. Any other tag goes to a registered codec sink factory, or else
 * to the built-in codec factories. A tag with neither gets a null sink that carries an
 * unsupported-codec message. A compile-time check keeps the built-in table equal, entry by entry
 * and in order, to the tag list the registry refuses, so a registration never shadows one of these
 * writers.
 */
#include "audio/formats/codec_sink.h"

#include <iterator>
#include <map>
#include <string>

#include "audio/formats/builtin_codecs.h"
#include "audio/formats/raw_sink.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "audio/formats/wave_format_tag.h"

namespace {

// The tags written here; the factory registry cannot replace them.
struct BuiltInWriter {
    uint16_t tag;
    // Receives the channel count already narrowed to 8 bits by LCreateCodecSink.
    LSoundSink (*create)(const char* path, const LWaveFormatRecord& format, uint8_t channels);
};

constexpr BuiltInWriter kBuiltInWriters[] = {
    {LWaveFormatTag::kPcm,
     [](const char* path, const LWaveFormatRecord& format, uint8_t channels) {
         return LCreateWavPcmSink(path, format.sampleRate, channels, format.bitsPerSample);
     }},
    {LWaveFormatTag::kIeeeFloat,
     [](const char* path, const LWaveFormatRecord& format, uint8_t channels) {
         // Only 32-bit float is written; a record with 64 bits gives a null sink saying "IEEE
         // float with 64 bits is not supported".
         if (format.bitsPerSample == 32) return LCreateWavFloatSink(path, format.sampleRate, channels);
         return LMakeNullSink("IEEE float with " + std::to_string(format.bitsPerSample) + " bits is not supported");
     }},
    {LWaveFormatTag::kALaw,
     [](const char* path, const LWaveFormatRecord& format, uint8_t channels) {
         // The last argument is true for A-law here and false for mu-law below.
         return LCreateG711WavSink(path, format.sampleRate, channels, true);
     }},
    {LWaveFormatTag::kMuLaw,
     [](const char* path, const LWaveFormatRecord& format, uint8_t channels) {
         return LCreateG711WavSink(path, format.sampleRate, channels, false);
     }},
};

// Linear search over the four entries; nullptr means the tag is not built in and the registry is
// asked next.
const BuiltInWriter* FindBuiltInWriter(int16_t tag) {
    for (const BuiltInWriter& writer : kBuiltInWriters)
        if (writer.tag == tag) return &writer;
    return nullptr;
}

// The registry refuses exactly these tags.
constexpr bool WritesTheOwnTags() {
    // Both the size and the order must match, so reordering either list fails the static_assert at
    // compile time.
    if (std::size(kBuiltInWriters) != std::size(kCodecSinkOwnTags)) return false;
    for (size_t i = 0; i < std::size(kBuiltInWriters); ++i)
        if (kBuiltInWriters[i].tag != static_cast<uint16_t>(kCodecSinkOwnTags[i])) return false;
    return true;
}
static_assert(WritesTheOwnTags());

// The writer for a tag not written here: what the registry holds for it,
// else the built-in one.
LCodecSinkFactory FindFactory(int16_t tag) {
    LCodecSinkFactory factory = nullptr;
    // When the registry knows the tag, its entry is returned as it is, even a null one, and the
    // built-in map is not consulted.
    if (LFindRegisteredCodecSinkFactory(tag, &factory)) return factory;
    // Built once, on first use; initialization of a function-local static is thread-safe in C++11.
    static const std::map<int16_t, LCodecSinkFactory> builtIn = LBuiltInCodecSinkFactories();
    auto it = builtIn.find(tag);
    return it == builtIn.end() ? nullptr : it->second;
}

}  // namespace

LSoundSink LCreateCodecSink(const char* path, const LWaveFormatRecord& format) {
    // Only the low byte of the channel count is kept, so 258 becomes 2.
    const uint8_t channels = static_cast<uint8_t>(format.channels & 0xFF);
    if (const BuiltInWriter* writer = FindBuiltInWriter(format.formatTag))
        return writer->create(path, format, channels);
    if (LCodecSinkFactory factory = FindFactory(format.formatTag)) return factory(path, format);
    // The unsigned cast makes the message show 0..65535; the name in parentheses is appended only
    // when LWaveFormatTagName knows the tag.
    const uint16_t tag = static_cast<uint16_t>(format.formatTag);
    const char* name = LWaveFormatTagName(tag);
    return LMakeNullSink("unsupported codec: format tag " + std::to_string(tag) +
                         (name ? std::string(" (") + name + ")" : std::string()));
}
