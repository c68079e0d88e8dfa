// The sink shared by the writers that hand their samples to an encoder
// program on a pipe (MP3 through "lame", AAC through "ffmpeg"): it starts the
// program from an argument vector (never a shell), feeds it 16-bit samples,
// and on Finish waits for it and checks its exit status. A writer may have the
// encoder write under a new temporary name beside the output file, renamed to
// the output only when everything went through, so a failed encode leaves
// no file behind.
//
// Created and used on one thread (a job's worker); the encoder runs as long
// as the sink, and the file is complete once Finish returned (or the sink
// was released).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/formats/sound_sink.h"
#include "foundation/child_process.h"
#include "foundation/result.h"

class LEncoderPipeSink : public LSoundSinkBase {
public:
    // Finish().
    ~LEncoderPipeSink() override;

    void Write(const int32_t* samples, int64_t frames) override;
    // Ends the encoder's input and waits for it to write the file: 0 when
    // the file is complete (and, written under a temporary name, renamed to
    // the output), 2 when a write, the encoder or the rename failed (the sink
    // is then failed and a temporary file removed). Later calls give the same.
    LResult Finish();

    const std::string& OutputPath() const { return m_outputPath; }
    // Where the encoder writes: the output path, or the temporary name.
    const std::string& EncoderOutputPath() const { return m_stagingPath.empty() ? m_outputPath : m_stagingPath; }

protected:
    // formatName names the format in messages ("MP3"). With staged, a new
    // empty file beside path (mode 0600) is reserved for the encoder to
    // write; a failure to make it fails the sink.
    LEncoderPipeSink(const char* path, const char* formatName, bool staged, uint32_t sampleRate, uint8_t channels);

    // Starts the encoder; a failure to start fails the sink.
    void StartEncoder(const LArgv& argv);
    // Sets the failed flag (the first detail stays) and records the failure
    // with the output file; kLFailed. A temporary file goes at once when no
    // encoder runs, else once Finish has waited for it.
    LResult Fail(const std::string& detail);

private:
    LResult RecordFailure() const;
    void RemoveStaging();

    std::string m_outputPath;
    std::string m_formatName;
    std::string m_stagingPath;  // empty: the encoder writes the output itself
    std::unique_ptr<LProcessPipe> m_pipe;
    bool m_finished = false;
};
