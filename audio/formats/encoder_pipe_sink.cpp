#include "audio/formats/encoder_pipe_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

LEncoderPipeSink::LEncoderPipeSink(const char* path, const char* formatName, bool staged, uint32_t sampleRate,
                                   uint8_t channels)
    : LSoundSinkBase(sampleRate, channels, -1),
      m_outputPath(path),
      m_formatName(formatName) {
    if (!staged) return;
    std::string pattern = m_outputPath + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        Fail(std::string("a temporary file beside it cannot be made (") + std::strerror(errno) + ")");
        return;
    }
    ::close(fd);
    m_stagingPath = pattern;
}

LEncoderPipeSink::~LEncoderPipeSink() {
    Finish();
}

void LEncoderPipeSink::StartEncoder(const LArgv& argv) {
    if (Failed()) return;
    m_pipe = std::make_unique<LProcessPipe>(argv, SampleRate(), Channels());
    if (m_pipe->Failed()) Fail(m_pipe->Result().Text());
}

LResult LEncoderPipeSink::Fail(const std::string& detail) {
    SetFailed(detail);
    // A running encoder may still write its file: that goes once it ended.
    if (!m_pipe) RemoveStaging();
    return RecordFailure();
}

LResult LEncoderPipeSink::RecordFailure() const {
    return LFailF("Cannot encode \"%s\" as %s: %s", m_outputPath.c_str(), m_formatName.c_str(), Result().Text());
}

void LEncoderPipeSink::RemoveStaging() {
    if (!m_stagingPath.empty()) ::unlink(m_stagingPath.c_str());
    m_stagingPath.clear();
}

void LEncoderPipeSink::Write(const int32_t* samples, int64_t frames) {
    if (!m_pipe || Failed() || m_finished) return;
    m_pipe->Write(samples, frames);
    SetFramesWritten(m_pipe->FramesWritten());
    if (m_pipe->Failed() && !Failed()) Fail(m_pipe->Result().Text());
}

LResult LEncoderPipeSink::Finish() {
    // A failure is recorded again on every call: Finish may run on another
    // thread than the one that met it.
    if (m_finished) return Failed() ? RecordFailure() : kLDone;
    m_finished = true;
    // The encoder is waited for even after a failure, so that it has stopped
    // writing before its file is removed.
    const bool encoded = m_pipe && m_pipe->Close() == 0;
    if (!Failed() && !encoded) SetFailed(m_pipe ? m_pipe->Result().Text() : "the encoder did not start");
    if (!Failed() && !m_stagingPath.empty() && ::rename(m_stagingPath.c_str(), m_outputPath.c_str()) != 0)
        SetFailed(std::string("the encoded file cannot be renamed (") + std::strerror(errno) + ")");
    if (Failed()) {
        RemoveStaging();
        return RecordFailure();
    }
    m_stagingPath.clear();
    return kLDone;
}
