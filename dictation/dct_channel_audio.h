// The audio inside a ".dct" container as the rest of the program sees it:
// LDctAudioReader plays the container's channel blobs (one embedded WAV file
// each) as one sound source, LDctChannelWriter is a sound sink that encodes
// each channel as GSM 06.10 and writes a whole container when it is
// finished, and LLoadFileWithProgress brings a file into a blob.
//
// Each blob goes through a private temporary file in the caches folder
// (mode 0600, removed as soon as its reader or writer is done with it).
//
// Used inside progress tasks (load job, hosted-server upload, sendable-file
// builder), on the task's thread; one thread at a time per source or sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "dictation/dct_container.h"
#include "foundation/result.h"

class LTaskContext;

// Loads a whole file into a blob, status line 0 "<step>: <file name>";
// shared lock 3000 ms, chunked reads with progress and cancellation.
// 0 done, 1 cancelled, 2 failed (not opened, no memory, short read); no
// message is shown here.
LResult LLoadFileWithProgress(LTaskContext& task, const char* stepText, LDctBytes& out, const char* path);
LResult LLoadAttachmentFile(LTaskContext& task, LDctBytes& out, const char* path);
LResult LLoadAudioFileStep(LTaskContext& task, LDctBytes& out, const char* path);

class LDctAudioReader : public LSoundSourceBase {
public:
    // Writes each blob to a temporary file and opens it; the status says how
    // that went (0 usable, 1 cancelled, 2 a blob failed, 3 no usable audio).
    LDctAudioReader(LTaskContext& task, const LDctBlobList& channels);
    ~LDctAudioReader() override = default;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;

private:
    std::vector<LSoundSource> m_sources;
    std::vector<int32_t> m_buffer;
};

// The container's audio as one source (never null; a failure carries its
// status).
void LDctOpenAudio(LTaskContext& task, const LDctBlobList& channels, LSoundSource& out);

class LDctChannelWriter : public LSoundSinkBase {
public:
    // info and path must stay valid until the writer is finished.
    LDctChannelWriter(uint32_t sampleRate, uint8_t channels, LDctInfo* info, const char* path);
    // Finishes with a default task context when Finish was not called.
    ~LDctChannelWriter() override;

    void Write(const int32_t* samples, int64_t frames) override;
    // Completes the channel files and writes the container (no key). 0 done,
    // 1 cancelled, 2 failed (reported through the task). Later calls give
    // the same result.
    LResult Finish(LTaskContext& task);

private:
    void RemoveTempFiles();

    LDctInfo* m_info;
    std::string m_path;
    std::vector<std::string> m_tempPaths;
    std::vector<LSoundSink> m_sinks;
    std::vector<int32_t> m_buffer;
    bool m_finished = false;
    LResult m_result = kLFailed;
};

// A container-writing sink; the sink is failed when a channel file could
// not be made.
void LDctOpenChannelWriter(uint32_t sampleRate, uint8_t channels, LDctInfo* info, const char* path, LSoundSink& out);

// GSM 06.10 WAVE average bytes per second for a rate (1625 for rates
// without an entry).
uint32_t LDctGsmByteRate(uint32_t sampleRate);

// A private temporary file "0XXXXXX" in the caches folder; the path, or ""
// when it could not be made.
std::string LDctMakeTempFile();
