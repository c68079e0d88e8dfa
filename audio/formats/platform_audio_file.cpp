/*
 * Adapts the system's sound-file library, through LPlatformAudioFile, to the program's source and
 * sink interfaces. The reader opens a descriptor itself, hands it to the library, and turns each
 * chunk of up to kMaxReadFrames frames of doubles into internal integers. LOpenExtAudioFileSource
 * tries the library first. When that gives an empty status and the extension is in the converted
 * table, it decodes the file with ffmpeg into a temporary WAVE file and reads that instead. The
 * writer maps an LExtAudioFileFormat onto a platform format through MakePlatformFormat, refuses
 * anything the platform cannot write, and shifts clamped samples up to 32-bit full scale before
 * each library write. The IMA ADPCM WAVE sink is registered under the DVI ADPCM tag.
 */
#include "audio/formats/platform_audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <strings.h>

#include "audio/formats/aac_encoder_sink.h"
#include "audio/formats/audio_file_io.h"
#include "audio/formats/external_decoder.h"
#include "audio/formats/temp_decode_file.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/file_ops.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"
#include "platform/audio_file/audio_file.h"

namespace {

// The formats the platform service reads that the sound-file library does
// not, with the demuxers the converter may use for them.
struct ConvertedRow {
    const char* extension;
    const char* demuxers;
};

// Looked up case-insensitively by extension, dot included; the demuxer string goes to the
// converter as it stands, and it may list several demuxers separated by commas.
constexpr ConvertedRow kConverted[] = {
    {".m4a", "mov"},  {".m4b", "mov"}, {".m4r", "mov"},
    {".mp4", "mov"},  {".3gp", "mov"}, {".3g2", "mov"},
    {".3gpp", "mov"}, {".caf", "caf"}, {".amr", "amr,amrnb,amrwb"},
    {".ac3", "ac3"},
};

// A linear scan with strcasecmp, so ".M4A" finds the ".m4a" row; an extension that is not in the
// table gives null.
const ConvertedRow* FindConverted(const char* extension) {
    for (const ConvertedRow& row : kConverted)
        if (strcasecmp(row.extension, extension) == 0) return &row;
    return nullptr;
}

// Decodes the file with ffmpeg into a reserved temporary WAVE file and opens
// that; a null source with status 1 when that cannot be done.
LSoundSource OpenThroughConverter(const char* path, const ConvertedRow& row, LTaskContext* task) {
    // Without ffmpeg on the search path the call returns before any temporary file is reserved.
    std::string ffmpeg;
    if (!LFindProgramOnPath("ffmpeg", &ffmpeg))
        return LMakeNullSource(kSourceEmpty, "this system cannot read the format (ffmpeg is not installed)");
    // The reserved file is handed to LMakeTempFileSource on success, which ties the file's life to
    // the returned source.
    LTempDecodeFile temp;
    if (!temp.Reserve(nullptr)) return LMakeNullSource(kSourceEmpty, LFailureText());
    // Keeps the lossless formats lossless and the decoded ones above the
    // program's own sample precision.
    const LArgv argv = LFfmpegDecodeArgv(ffmpeg, row.demuxers, path, temp.Path().c_str(), "wav", "pcm_s24le");
    // A null task is replaced by a local default context so the decoder run always has one to ask;
    // it lives until this function returns, after the run has ended.
    LDefaultTaskContext plain;
    const LResult result = LRunDecoderProgram(task ? *task : plain, argv, temp.Path().c_str());
    // Cancellation and failure both give the empty status, but with different details, which the
    // caller joins to the library's own message.
    if (result == kLCancelled) return LMakeNullSource(kSourceEmpty, "The decoding was cancelled.");
    if (result != kLDone) return LMakeNullSource(kSourceEmpty, LFailureText());
    // The decoded WAVE file is read by the same platform reader; its status is not checked here,
    // but LOpenExtAudioFileSource checks it.
    LSoundSource decoded(new LExtAudioFileSoundSource(temp.Path().c_str()));
    return LMakeTempFileSource(decoded, temp);
}

// The container comes first, from the file-type code, with AIFF and AIFC both mapping to kAiff;
// then the coding comes from the format id and the bit depth. Any unknown container, id or depth
// returns false, and the sink then fails before it creates a file.
bool MakePlatformFormat(const LExtAudioFileFormat& in, LPlatformFileFormat* out) {
    out->sampleRate = static_cast<int32_t>(in.sampleRate);
    out->channels = in.channels;
    out->bigEndian = in.bigEndian != 0;
    switch (in.fileType) {
    case LFourCC("WAVE"): out->type = LPlatformFileType::kWave; break;
    case LFourCC("AIFF"):
    case LFourCC("AIFC"): out->type = LPlatformFileType::kAiff; break;
    case LFourCC("caff"): out->type = LPlatformFileType::kCaf; break;
    case LFourCC("NeXT"): out->type = LPlatformFileType::kAu; break;
    case LFourCC("flac"): out->type = LPlatformFileType::kFlac; break;
    default: return false;
    }
    const int bits = in.bitsPerSample;
    switch (in.formatId) {
    case LFourCC("lpcm"):
        if (in.isFloat) {
            if (bits == 32)
                out->coding = LPlatformSampleCoding::kFloat32;
            else if (bits == 64)
                out->coding = LPlatformSampleCoding::kFloat64;
            else
                return false;
        } else if (bits == 8) {
            // Eight-bit PCM is unsigned in WAVE and signed in every other container.
            out->coding =
                out->type == LPlatformFileType::kWave ? LPlatformSampleCoding::kPcmU8 : LPlatformSampleCoding::kPcmS8;
        } else if (bits == 16) {
            out->coding = LPlatformSampleCoding::kPcm16;
        } else if (bits == 24) {
            out->coding = LPlatformSampleCoding::kPcm24;
        } else if (bits == 32) {
            out->coding = LPlatformSampleCoding::kPcm32;
        } else {
            return false;
        }
        return true;
    case LFourCC("alaw"): out->coding = LPlatformSampleCoding::kALaw; return true;
    case LFourCC("ulaw"): out->coding = LPlatformSampleCoding::kMuLaw; return true;
    case LFourCC("ima4"): out->coding = LPlatformSampleCoding::kImaAdpcm; return true;
    case LFourCC("flac"):
        // FLAC coding is chosen by depth: 20 bits, for example, becomes kPcm24. The result is true
        // only inside a FLAC container.
        out->coding = bits > 16 ? LPlatformSampleCoding::kPcm24 : LPlatformSampleCoding::kPcm16;
        return out->type == LPlatformFileType::kFlac;
    case LFourCC("alac"):
        // ALAC is integer only, at 16, 20, 24 or 32 bits.
        if (in.isFloat) return false;
        if (bits == 16)
            out->coding = LPlatformSampleCoding::kAlac16;
        else if (bits == 20)
            out->coding = LPlatformSampleCoding::kAlac20;
        else if (bits == 24)
            out->coding = LPlatformSampleCoding::kAlac24;
        else if (bits == 32)
            out->coding = LPlatformSampleCoding::kAlac32;
        else
            return false;
        return true;
    default: return false;  // anything unknown (AAC has its own writer)
    }
}

}  // namespace

// The description is always a little-endian WAVE file. Only formatId, and isFloat for the float
// tag, depend on the tag, so fields not assigned here keep what the caller's record held.
void LFillExtAudioFileFormat(LExtAudioFileFormat* format, uint32_t sampleRate, uint8_t channels, uint8_t bits,
                             int tag) {
    format->sampleRate = sampleRate;
    format->channels = channels;
    format->bitsPerSample = bits;
    format->fileType = LFourCC("WAVE");
    format->bigEndian = 0;
    switch (tag) {
    case LWaveFormatTag::kPcm: format->formatId = LFourCC("lpcm"); break;
    case LWaveFormatTag::kIeeeFloat:
        format->formatId = LFourCC("lpcm");
        format->isFloat = 1;
        break;
    case LWaveFormatTag::kALaw: format->formatId = LFourCC("alaw"); break;
    case LWaveFormatTag::kMuLaw: format->formatId = LFourCC("ulaw"); break;
    // The system-independent choice for IMA ADPCM in WAVE files.
    case LWaveFormatTag::kDviAdpcm: format->formatId = LFourCC("ima4"); break;
    default: break;
    }
}

bool LPlatformServiceConverts(const char* extension) {
    return FindConverted(extension) != nullptr;
}

// ---- Reader ---------------------------------------------------------------------

LExtAudioFileSoundSource::LExtAudioFileSoundSource(const char* path)
    : LSoundSourceBase(44100, 2, kPeakBoundUnknown),
      m_file(std::make_unique<LPlatformAudioFile>()) {
    // Opened by the program's own rule: a named pipe or a device under the
    // name is refused at once instead of holding the library's first read.
    const int fd = LAudioOpenRead(path);
    // On failure the source keeps the 44100 Hz stereo defaults given to the base, and it carries
    // the system's failure text.
    if (fd < 0) {
        SetStatus(kSourceEmpty, LFailureText());
        return;
    }
    if (!m_file->OpenRead(fd, path)) {
        SetStatus(kSourceEmpty, m_file->Message());
        return;
    }
    // A negative frame count means the library could not give a length. The status used here is
    // not kSourceEmpty, so LOpenExtAudioFileSource returns it without trying the converter.
    if (m_file->Frames() < 0) {
        SetStatus(kSourceServiceNoFormat, std::string("The length of \"") + path + "\" cannot be read");
        return;
    }
    int32_t rate = m_file->SampleRate();
    int channels = m_file->Channels();
    uint8_t status = kSourceOk;
    // An impossible rate or channel count is replaced so the format stays usable. The source is
    // marked corrupt, and Read then gives only silence.
    if (rate < 1) {
        rate = 44100;
        status = kSourceCorrupt;
    }
    if (channels <= 0) {
        channels = 1;
        status = kSourceCorrupt;
    }
    // The sample layer carries at most 255 channels.
    if (channels > 255) {
        SetStatus(kSourceVariantUnsupported, std::string("Too many channels in \"") + path + "\"");
        return;
    }
    SetFormat(rate, static_cast<uint8_t>(channels), kPeakBoundUnknown);
    if (status != kSourceOk) SetStatus(status, std::string("Impossible rate or channels in \"") + path + "\"");
    m_length = m_file->Frames();
    // One chunk of kMaxReadFrames interleaved frames at the real channel count.
    m_buffer.resize(static_cast<size_t>(kMaxReadFrames) * static_cast<size_t>(channels));
}

LExtAudioFileSoundSource::~LExtAudioFileSoundSource() = default;

void LExtAudioFileSoundSource::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    // Zero or negative requests leave the output and the position untouched.
    if (frames <= 0) return;
    // Clearing first means every early return below leaves silence in whatever was not filled.
    std::fill(samples, samples + frames * ch, 0);
    // A source that failed to open still moves its position, so time keeps passing while it plays
    // silence.
    if (Status() != kSourceOk || !m_file->IsOpen()) {
        m_position += frames;
        return;
    }
    // Only the part of the request inside the file is read; the rest stays
    // silence, and the position moves by the whole request.
    const int64_t begin = std::max<int64_t>(m_position, 0);
    const int64_t end = std::min<int64_t>(m_position + frames, m_length);
    int64_t at = begin;
    while (at < end) {
        // The library is moved only when its read point differs, so sequential reads never seek;
        // the -1 set after a read error forces a seek on the next call.
        if (at != m_filePosition) {
            if (!m_file->Seek(at)) return;  // error: the request stays silent, the position stays
            m_filePosition = at;
        }
        const int64_t want = std::min<int64_t>(end - at, kMaxReadFrames);
        const int64_t got = m_file->Read(m_buffer.data(), want);
        // A read error keeps what was decoded so far and leaves m_position unchanged.
        if (got < 0) {
            m_filePosition = -1;
            return;
        }
        // Output is indexed from the requested position, so frames before 0 stay as the leading
        // silence.
        int32_t* out = samples + (at - m_position) * ch;
        for (int64_t i = 0; i < got * ch; ++i) {
            // Full scale 1.0 becomes 2^19, rounded as (x + 2048) >> 12 rounds
            // 32-bit data; beyond four times full scale is cut.
            const double v = std::floor(m_buffer[static_cast<size_t>(i)] * kSampleFullScale + 0.5);
            out[i] = static_cast<int32_t>(std::clamp(v, -double(kPeakBoundUnknown), double(kPeakBoundUnknown)));
        }
        m_filePosition += got;
        at += got;
        // A short read ends the loop without an error, and the file position still counts what was
        // read.
        if (got < want) break;  // the file ended early: the rest is silence
    }
    m_position += frames;
}

// Only the logical position moves; Read seeks the library lazily when m_filePosition differs.
// Negative positions and positions past the length read as silence.
void LExtAudioFileSoundSource::Seek(int64_t frame) {
    m_position = frame;
}

LSoundSource LOpenExtAudioFileSource(const char* path, LTaskContext* task) {
    if (!path || !*path || !LPathFits(path)) return LMakeNullSource(kSourceEmpty, "no file path");
    // Neither the library nor the converter program is given what is no
    // regular file: the converter would wait on a named pipe for good.
    if (LUniqueFd probe(LAudioOpenRead(path)); !probe) return LMakeNullSource(kSourceEmpty, LFailureText());
    LSoundSource source(new LExtAudioFileSoundSource(path));
    if (source->Status() == kSourceOk) return source;
    char extension[kLPathSize];
    LPathGetExtension(extension, path);
    const ConvertedRow* row = FindConverted(extension);
    // Only an empty status leads to the converter. A corrupt source, or one whose length cannot be
    // read, is returned as it is, and so is any extension outside the table.
    if (row && source->Status() == kSourceEmpty) {
        LSoundSource converted = OpenThroughConverter(path, *row, task);
        if (converted->Status() == kSourceOk) return converted;
        // Both failure texts are kept, the library's first, so the message shows why each route
        // failed.
        return LMakeNullSource(kSourceEmpty, source->StatusDetail() + "; " + converted->StatusDetail());
    }
    return source;
}

// ---- Writer ---------------------------------------------------------------------

LExtAudioFileSoundSink::LExtAudioFileSoundSink(const char* path, const LExtAudioFileFormat& format)
    : LSoundSinkBase(format.sampleRate, format.channels, -1),
      m_file(std::make_unique<LPlatformAudioFile>()) {
    LPlatformFileFormat platform;
    // The format is checked before the file is opened with O_TRUNC, so an unwritable request
    // leaves any existing file untouched.
    if (!MakePlatformFormat(format, &platform) || !LPlatformFormatIsWritable(platform)) {
        SetFailed(std::string("This system cannot write the requested sound format to \"") + path + "\"");
        return;
    }
    const int fd = LOpenRegularFile(path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0) {
        SetFailed(LFailureText());
        return;
    }
    if (!m_file->Create(fd, path, platform)) {
        SetFailed(m_file->Message());
        return;
    }
    m_buffer.resize(static_cast<size_t>(kMaxWriteFrames) * format.channels);
}

LExtAudioFileSoundSink::~LExtAudioFileSoundSink() {
    m_file->Close();
}

// A failed sink ignores further writes. Frames are counted only after each chunk reaches the
// library, so FramesWritten counts what was handed over.
void LExtAudioFileSoundSink::Write(const int32_t* samples, int64_t frames) {
    if (Failed() || frames <= 0) return;
    const int ch = Channels();
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(frames - done, kMaxWriteFrames);
        const int32_t* in = samples + done * ch;
        for (int64_t i = 0; i < n * ch; ++i) {
            // Internal full scale 2^19 becomes the 32-bit full scale; louder
            // samples are held at full scale instead of wrapping.
            const int32_t x = std::clamp(in[i], -kSampleFullScale, kSampleFullScale - 1);
            // The unsigned cast lets negative values shift by 12. Example: 2^19 - 1 becomes 2^31 -
            // 4096, and -2^19 becomes -2^31, both inside int32.
            m_buffer[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(x) << 12);
        }
        if (!m_file->Write(m_buffer.data(), n)) {
            SetFailed(m_file->Message());
            return;
        }
        AddFramesWritten(n);
        done += n;
    }
}

LSoundSink LCreateExtAudioFileSink(const char* path, const LExtAudioFileFormat& format) {
    if (!path || !*path || !LPathFits(path)) return LMakeNullSink("no file path");
    if (format.channels == 0 || format.sampleRate == 0) return LMakeNullSink("no channels or sample rate");
    // AAC ids go to their own encoder sink and never reach MakePlatformFormat.
    if (LIsAacFormat(format.formatId)) return LSoundSink(new LAacEncoderSink(path, format));
    return LSoundSink(new LExtAudioFileSoundSink(path, format));
}

LSoundSink LCreateImaAdpcmWavSink(const char* path, const LWaveFormatRecord& format) {
    LExtAudioFileFormat description;
    // The record becomes a WAVE description with the ima4 id, and the sink then faces the same
    // format check as any other request.
    LFillExtAudioFileFormat(&description, format.sampleRate, static_cast<uint8_t>(format.channels & 0xFF),
                            static_cast<uint8_t>(format.bitsPerSample), LWaveFormatTag::kDviAdpcm);
    return LCreateExtAudioFileSink(path, description);
}

bool LRegisterPlatformAudioFileCodecs() {
    return LRegisterCodecSinkFactory(LWaveFormatTag::kDviAdpcm, &LCreateImaAdpcmWavSink);
}
