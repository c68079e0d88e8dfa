/*
 * Moves dictation audio between a container's per-channel blobs and sound sources and sinks,
 * through temporary files in the caches folder. On reading, each blob is written to its own
 * temporary WAV file and opened as a source, and several mono sources are interleaved into one
 * multichannel source. On writing, the sink splits incoming frames into one GSM 06.10 WAV file per
 * channel. Finish then loads those files back as blobs and saves the container. Blob loading
 * reports progress and frees its output on any failure.
 */
#include "dictation/dct_channel_audio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "audio/core/channel_converter.h"
#include "audio/formats/codec_sink.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

namespace {

// The format a reader reports before it has, or when it lacks, a usable format from its channels.
constexpr int32_t kDefaultRate = 44100;

// Writes a blob to a fresh temporary file with progress; the path, or "".
std::string WriteBlobToTempFile(LTaskContext& task, const LDctBytes& bytes, int* status) {
    *status = kLFailed;
    const std::string path = LDctMakeTempFile();
    if (path.empty()) return {};
    const int fd = LOpenRegularFile(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) {
        LFailErrno("Cannot open", path.c_str());
        ::unlink(path.c_str());
        return {};
    }
    (void)LFlockWithTimeout(fd, LOCK_EX, kLDctLockTimeoutMs);
    *status = LWriteWithProgress(&task, fd, bytes.data.get(), bytes.size);
    if (*status == kLFailed) LFailErrno("Cannot write", path.c_str());
    // A close error also counts as a write failure, but only when nothing failed earlier, so the
    // first reason recorded is kept.
    if (::close(fd) != 0 && *status == kLDone) *status = LFailErrno("Cannot write", path.c_str());
    if (*status != kLDone) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}  // namespace

// mkostemp replaces the X characters in pattern with a unique name and creates the file. The
// descriptor is closed at once and only the path is kept, so the caller reopens the file. The
// result is empty on failure, with the reason recorded.
std::string LDctMakeTempFile() {
    char folder[kLPathSize];
    LGetCachesFolder(folder);
    char pattern[kLPathSize];
    if (!folder[0] || !LPathJoin(pattern, folder, "0XXXXXX")) {
        LFail(folder[0] ? "The caches folder's name is too long" : "There is no caches folder", folder);
        return {};
    }
    const int fd = ::mkostemp(pattern, O_CLOEXEC);
    if (fd < 0) {
        LFailErrno("Cannot create a temporary file in", folder);
        return {};
    }
    ::close(fd);
    return pattern;
}

// Byte rates of a mono GSM 06.10 WAV, which packs 320 samples into each 65-byte block: 16000 Hz
// gives 16000 / 320 × 65 = 3250. Any rate not listed gets 1625, the value for 8000 Hz.
uint32_t LDctGsmByteRate(uint32_t sampleRate) {
    switch (sampleRate) {
    case 11025: return 2239;
    case 16000: return 3250;
    case 22050: return 4478;
    case 32000: return 6500;
    case 44100: return 8957;
    default: return 1625;
    }
}

// ---- Loading files into blobs --------------------------------------------------------

LResult LLoadFileWithProgress(LTaskContext& task, const char* stepText, LDctBytes& out, const char* path) {
    // Freed first, and again on any failure below, so out is empty on every failure path.
    out.Free();
    char name[kLPathSize];
    LPathGetFileName(name, path);
    task.SetStatusTextF(0, "%s: %s", stepText, name);
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return kLFailed;  // the failure names the file and why
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        LFailErrno("Cannot examine", path);
        ::close(fd);
        return kLFailed;
    }
    (void)LFlockWithTimeout(fd, LOCK_SH, kLDctLockTimeoutMs);
    LResult status = kLDone;
    // The whole file is read into one buffer sized from fstat.
    if (!out.Allocate(static_cast<uint64_t>(st.st_size))) {
        status = LFailF("Cannot read \"%s\": no memory for its %llu bytes", path,
                        static_cast<unsigned long long>(st.st_size));
    } else {
        errno = 0;
        status = LReadWithProgress(&task, fd, out.data.get(), out.size);
        const int error = errno;  // 0: the file ended before its size
        if (status == kLFailed && error != 0) LFail("Cannot read", path, error);
        if (status == kLFailed && error == 0) LFailF("Cannot read \"%s\": the file ended early", path);
    }
    ::close(fd);
    if (status != kLDone) out.Free();
    return status;
}

LResult LLoadAttachmentFile(LTaskContext& task, LDctBytes& out, const char* path) {
    return LLoadFileWithProgress(task, "Loading attachment", out, path);
}

LResult LLoadAudioFileStep(LTaskContext& task, LDctBytes& out, const char* path) {
    return LLoadFileWithProgress(task, "Loading audio file", out, path);
}

// ---- The container's audio as a source -------------------------------------------------

LDctAudioReader::LDctAudioReader(LTaskContext& task, const LDctBlobList& channels)
    : LSoundSourceBase(kDefaultRate, 1, kPeakBoundUnknown) {
    // Status 3 marks a container without usable audio; below, 1 marks a cancel and 2 a failure.
    const size_t count = channels.GetCount();
    if (count == 0) {
        SetStatus(3, "the container holds no audio");
        return;
    }
    if (count > kLDctMaxChannels) {
        SetStatus(3, "the container holds too many audio channels");
        return;
    }
    size_t index = 0;
    for (const LDctBlob& blob : channels) {
        if (task.IsCancelled()) {
            SetStatus(1);
            m_sources.clear();
            return;
        }
        // The blob writes share 80% of this step's progress evenly: with 4 channels the third runs
        // from 0.4 to 0.6.
        LSubTaskContext share(task, 0.8 * static_cast<double>(index) / static_cast<double>(count),
                              0.8 / static_cast<double>(count));
        int status = kLFailed;
        const std::string path = WriteBlobToTempFile(share, blob.bytes, &status);
        // Any status but done stops the reader. A cancel becomes status 1 and everything else 2,
        // and the sources opened so far are dropped.
        if (status != 0) {
            SetStatus(static_cast<uint8_t>(status == 1 ? 1 : 2), "an audio channel could not be written out");
            m_sources.clear();
            return;
        }
        // The temporary file goes with its source.
        LSoundSource source = LOpenTempFileWavSource(path.c_str());
        if (source->Status() != kSourceOk) {
            SetStatus(2, "an audio channel is not a readable WAV file: " + source->StatusDetail());
            m_sources.clear();
            return;
        }
        m_sources.push_back(source);
        ++index;
    }
    // A single blob may hold several channels and is used as it is, while several blobs count one
    // channel each. The rate is the highest that any source has.
    const uint32_t channelCount = count == 1 ? m_sources[0]->Channels() : static_cast<uint32_t>(count);
    int32_t rate = 0;
    for (const LSoundSource& s : m_sources)
        rate = std::max(rate, s->SampleRate());
    if (channelCount == 0 || channelCount > kLDctMaxChannels || rate <= 0) {
        SetFormat(kDefaultRate, 1, kPeakBoundUnknown);
        SetStatus(3, "the container's audio has no usable format");
        m_sources.clear();
        return;
    }
    if (count > 1) {
        // Every channel blob must deliver one channel at the common rate, or
        // interleaving would mix up frames (or overrun the buffer with a
        // stereo blob).
        for (LSoundSource& s : m_sources) {
            // After adapting, each source must report one channel at the common rate; one that
            // does not is refused.
            LAdaptSoundSource(rate, 1, s);
            if (s->Channels() != 1 || s->SampleRate() != rate) {
                SetFormat(kDefaultRate, 1, kPeakBoundUnknown);
                SetStatus(3, "an audio channel of the container holds more than one channel");
                m_sources.clear();
                return;
            }
        }
    }
    // The peak bound is taken from the first source alone.
    SetFormat(rate, static_cast<uint8_t>(channelCount), m_sources[0]->PeakBound());
}

// Fills frames × Channels() samples. With no sources (a failed reader) it delivers silence, and a
// single source reads straight into samples.
void LDctAudioReader::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    const size_t channels = Channels();
    if (m_sources.empty()) {
        std::fill(samples, samples + frames * static_cast<int64_t>(channels), 0);
        return;
    }
    if (m_sources.size() == 1) {
        m_sources[0]->Read(samples, frames);
        return;
    }
    // The buffer only grows and is reused between calls. Channel c of frame i lands at i ×
    // channels + c: with 2 channels, frame 3 of channel 1 goes to index 7.
    if (m_buffer.size() < static_cast<size_t>(frames)) m_buffer.resize(static_cast<size_t>(frames));
    for (size_t c = 0; c < m_sources.size(); ++c) {
        m_sources[c]->Read(m_buffer.data(), frames);
        for (int64_t i = 0; i < frames; ++i)
            samples[i * static_cast<int64_t>(channels) + static_cast<int64_t>(c)] = m_buffer[i];
    }
}

// Position and length are those of the first source. Seek moves every source to the same frame.
int64_t LDctAudioReader::GetPosition() {
    return m_sources.empty() ? 0 : m_sources[0]->GetPosition();
}

int64_t LDctAudioReader::GetLength() {
    return m_sources.empty() ? 0 : m_sources[0]->GetLength();
}

void LDctAudioReader::Seek(int64_t frame) {
    for (LSoundSource& s : m_sources)
        s->Seek(frame);
}

void LDctOpenAudio(LTaskContext& task, const LDctBlobList& channels, LSoundSource& out) {
    out = LSoundSource(new LDctAudioReader(task, channels));
}

// ---- A container-writing sink ------------------------------------------------------------

LDctChannelWriter::LDctChannelWriter(uint32_t sampleRate, uint8_t channels, LDctInfo* info, const char* path)
    : LSoundSinkBase(sampleRate, channels ? channels : 1),
      m_info(info),
      m_path(path ? path : "") {
    // A bad argument leaves the sink failed with no files made; the base class is still given at
    // least 1 channel.
    if (channels == 0 || channels > kLDctMaxChannels || !info || m_path.empty()) {
        SetFailed("a container needs 1 to 32 channels, a record and a path");
        return;
    }
    // Every channel file is mono GSM 06.10 at the sink's rate, with the byte rate from
    // LDctGsmByteRate and 65-byte blocks.
    LWaveFormatRecord format;
    format.formatTag = LWaveFormatTag::kGsm610;
    format.channels = 1;
    format.sampleRate = sampleRate;
    format.byteRate = LDctGsmByteRate(sampleRate);
    format.blockAlign = 65;
    format.bitsPerSample = 0;
    // Each temporary path is recorded before its sink is made, so after a failure part way the
    // files made so far are still removed later.
    for (unsigned c = 0; c < channels; ++c) {
        const std::string temp = LDctMakeTempFile();
        if (temp.empty()) {
            SetFailed("a temporary audio file could not be made in the caches folder");
            return;
        }
        m_tempPaths.push_back(temp);
        LSoundSink sink = LCreateCodecSink(temp.c_str(), format);
        if (sink->Failed()) {
            SetFailed(std::string("the GSM 06.10 writer could not be made: ") + sink->Result().Text());
            return;
        }
        m_sinks.push_back(sink);
    }
}

// A sink dropped without Finish still writes its container, with a default task context for
// progress. The temporary files are removed in every case.
LDctChannelWriter::~LDctChannelWriter() {
    if (!m_finished) {
        LDefaultTaskContext task;
        Finish(task);
    }
    RemoveTempFiles();
}

void LDctChannelWriter::Write(const int32_t* samples, int64_t frames) {
    // Writes are ignored once the sink has failed, so one channel's failure stops all later
    // writes.
    if (Failed() || frames <= 0 || m_sinks.empty()) return;
    if (m_sinks.size() == 1) {
        m_sinks[0]->Write(samples, frames);
    } else {
        // Deinterleaves: channel c takes samples[i × channels + c] for each frame i, so with 3
        // channels frame 2 of channel 0 comes from index 6.
        const size_t channels = m_sinks.size();
        if (m_buffer.size() < static_cast<size_t>(frames)) m_buffer.resize(static_cast<size_t>(frames));
        for (size_t c = 0; c < channels; ++c) {
            for (int64_t i = 0; i < frames; ++i)
                m_buffer[i] = samples[i * static_cast<int64_t>(channels) + static_cast<int64_t>(c)];
            m_sinks[c]->Write(m_buffer.data(), frames);
        }
    }
    // The frame count follows the first channel's sink.
    SetFramesWritten(m_sinks[0]->FramesWritten());
    for (const LSoundSink& s : m_sinks)
        if (s->Failed()) SetFailed(std::string("an audio channel could not be written: ") + s->Result().Text());
}

LResult LDctChannelWriter::Finish(LTaskContext& task) {
    // Runs only once; later calls, including the destructor's, return the first result.
    if (m_finished) return m_result;
    m_finished = true;
    m_result = kLFailed;
    bool ok = !Failed();
    // The last release completes each channel's WAV header.
    for (LSoundSink& s : m_sinks) {
        if (s->Failed()) ok = false;
        s.ResetToNull();
    }
    m_sinks.clear();
    LDctWriter writer;
    // A channel that failed to write recorded why when it did.
    LResult status = ok ? kLDone : kLFailed;
    // The channel files are loaded back as blobs in channel order, and the first load that fails
    // or is cancelled stops the loop.
    for (const std::string& temp : m_tempPaths) {
        if (status != kLDone) break;
        auto blob = std::make_unique<LDctBlob>();
        status = LLoadAudioFileStep(task, blob->bytes, temp.c_str());
        if (status == kLDone) writer.channels.Append(std::move(blob));
    }
    // The temporary files are removed before the save, whatever the outcome so far.
    RemoveTempFiles();
    if (status == kLDone) {
        LCopyToBufferN(writer.path, sizeof writer.path, m_path.c_str());
        writer.info = m_info;
        status = LDctSaveFile(task, writer);
    } else if (status == kLFailed) {
        task.ReportMessage("Could not load audio file");
    }
    // Any outcome but done, a cancel included, leaves the sink failed.
    if (status != kLDone) SetFailed("the container could not be written");
    m_result = status;
    return status;
}

// Unlink errors are ignored. The list is cleared so that a second call removes nothing.
void LDctChannelWriter::RemoveTempFiles() {
    for (const std::string& temp : m_tempPaths)
        ::unlink(temp.c_str());
    m_tempPaths.clear();
}

// Always yields a sink; Failed() on it tells of bad arguments or a temporary file that could not
// be made.
void LDctOpenChannelWriter(uint32_t sampleRate, uint8_t channels, LDctInfo* info, const char* path, LSoundSink& out) {
    out = LSoundSink(new LDctChannelWriter(sampleRate, channels, info, path));
}
