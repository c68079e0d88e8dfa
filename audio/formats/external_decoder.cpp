/*
 * Runs external programs that turn compressed and dictation audio into files the reader can open,
 * converts PC Dart files to WAVE itself, and hands files to a running instance. Each decode task
 * looks up a component by extension and finds the system program for it on the search path. It
 * then builds an argument vector and runs it through LRunDecoderProgram, which deletes the output
 * on any failure. Tasks store their outcome in data.failure and delete any caches copy they made.
 * They show status on their task context and can be cancelled through it.
 */
#include "audio/formats/external_decoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/temp_decode_file.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/instance_socket.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

// Maps an extension to its decoder component; LPluginDecoderName searches it case-insensitively.
struct DecoderNameRow {
    const char* extension;
    const char* component;
};

// An extension listed here but absent from kCommandRows, such as .mp3 or .m4b, still fails in
// LPluginDecodeTask, which needs both a component and a command row.
constexpr DecoderNameRow kDecoderNames[] = {
    {".mp3", "mp3el4"},     {".oga", "oggdec3x64"}, {".ogg", "oggdec3x64"}, {".flac", "flaccodec"},
    {".aac", "aacdec2"},    {".m4a", "aacdec2"},    {".m4b", "aacdec2"},    {".m4r", "aacdec2"},
    {".mp4", "aacdec2"},    {".amr", "amrdec3x64"}, {".spx", "speexdec"},   {".wma", "wmadec2x64"},
    {".wmv", "wmadec2x64"}, {".mpc", "mpcdec3x64"},
};

// The system programs standing in for the install-on-demand components.
struct ComponentRow {
    const char* component;
    const char* program;
};

// Several components map to ffmpeg. A component counts as available only when
// LFindComponentProgram finds its program on the search path.
constexpr ComponentRow kComponents[] = {
    {"mp3el4", "lame"},       {"oggdec3x64", "ffmpeg"}, {"flaccodec", "ffmpeg"},
    {"aacdec2", "ffmpeg"},    {"amrdec3x64", "ffmpeg"}, {"speexdec", "ffmpeg"},
    {"wmadec2x64", "ffmpeg"}, {"mpcdec3x64", "ffmpeg"}, {"qcpdec", "ffmpeg"},
};

// The command rows, in the order they are searched. Each names the demuxers
// the decoder may use for that extension.
struct CommandRow {
    const char* extension;
    // A comma-separated list passed to ffmpeg's -format_whitelist, so only these demuxers may open
    // the input.
    const char* demuxers;
};

// FindCommandRow searches this table front to back, and the first case-insensitive match wins.
constexpr CommandRow kCommandRows[] = {
    {".oga", "ogg"},  {".ogg", "ogg"}, {".flac", "flac"}, {".aac", "aac"},      {".m4a", "mov"},
    {".m4r", "mov"},  {".mp4", "mov"}, {".caf", "caf"},   {".sd2", "aiff"},     {".spx", "ogg"},
    {".opus", "ogg"}, {".wma", "asf"}, {".wmv", "asf"},   {".mpc", "mpc,mpc8"},
};

// Returns null for an extension without a row, which LPluginDecodeTask treats as unsupported.
const CommandRow* FindCommandRow(const char* extension) {
    for (const CommandRow& row : kCommandRows)
        if (strcasecmp(row.extension, extension) == 0) return &row;
    return nullptr;
}

// Copies the input to a new file of the caches folder (the decoders that
// write beside their input are given such a copy).
bool CopyToCaches(LDecodeTaskData& data, const char* extension, std::string* copy) {
    // When no temporary name can be made, the failure is stored without a detail of its own.
    if (!LMakeCachesTempFile(extension, copy)) {
        data.failure = LKeptResult(kLFailed);
        return false;
    }
    if (LFileCopy(data.inputPath.c_str(), copy->c_str())) return true;
    // A failed copy deletes the half-made target, so the caller owns a copy path only when true is
    // returned.
    data.failure = LKeptResult(LFailErrno("Cannot copy", data.inputPath.c_str()));
    ::unlink(copy->c_str());
    return false;
}

void SetFileNameLine(LTaskContext& task, const char* path) {
    char name[kLPathSize];
    LPathGetFileName(name, path);
    task.SetStatusText(name, 1);
}

// Compares the extension exactly as given, so callers pass the lower-cased extension.
bool IsLongPathMpeg4(const std::string& extension) {
    return extension == ".aac" || extension == ".m4a" || extension == ".m4b" || extension == ".m4r" ||
           extension == ".mp4";
}

// The decoders that once could not take long paths were handed a copy with
// a short name from this length on.
constexpr size_t kLongInputPath = 185;

}  // namespace

// A relative path gets the current folder in front, because ffmpeg is allowed only the file
// protocol; if getcwd fails, the path stays relative. The file: prefix keeps a name that contains
// a colon from being read as another protocol. For example, "a:b.m4a" run in /home/u becomes
// "file:/home/u/a:b.m4a".
std::string LFfmpegFileUrl(const char* path) {
    std::string url = "file:";
    if (path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) {
            url += cwd;
            url += '/';
        }
    }
    url += path;
    return url;
}

std::string LLowerCaseExtension(const char* path) {
    char extension[kLPathSize];
    LPathGetExtension(extension, path);
    return LStringToLower(extension);
}

// Returns an empty string, not null, for an unlisted extension; callers test *component.
const char* LPluginDecoderName(const char* extension) {
    for (const DecoderNameRow& row : kDecoderNames)
        if (strcasecmp(row.extension, extension) == 0) return row.component;
    return "";
}

// Returns null both for a null or empty component name and for a name without a row.
const char* LComponentProgramName(const char* componentName) {
    if (!componentName || !*componentName) return nullptr;
    for (const ComponentRow& row : kComponents)
        if (strcasecmp(row.component, componentName) == 0) return row.program;
    return nullptr;
}

// True only when the component has a program and that program is found on the search path; its
// location goes into path.
bool LFindComponentProgram(const char* componentName, std::string* path) {
    const char* program = LComponentProgramName(componentName);
    return program && LFindProgramOnPath(program, path);
}

// The protocol and demuxer whitelists come before -i, so they apply to the input. Video, subtitle,
// data and metadata are dropped. extra comes after those and before the codec, so it acts as
// output options such as channel count and rate. The bitexact flags ask ffmpeg for bit-exact
// output.
LArgv LFfmpegDecodeArgv(const std::string& ffmpeg, const char* demuxers, const char* input, const char* output,
                        const char* outputFormat, const char* codec, const LArgv& extra) {
    LArgv argv = {ffmpeg,
                  "-nostdin",
                  "-hide_banner",
                  "-loglevel",
                  "error",
                  "-y",
                  "-protocol_whitelist",
                  "file",
                  "-format_whitelist",
                  demuxers,
                  "-i",
                  LFfmpegFileUrl(input),
                  "-vn",
                  "-sn",
                  "-dn",
                  "-map_metadata",
                  "-1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const char* a : {"-c:a", codec, "-fflags", "+bitexact", "-flags:a", "+bitexact", "-f", outputFormat})
        argv.push_back(a);
    argv.push_back(LFfmpegFileUrl(output));
    return argv;
}

bool LBuildPluginDecodeCommand(LArgv* argv, const char* extension, const std::string& program, const char* input,
                               const char* output) {
    // With no row there is no demuxer list, so nothing is built and argv is left untouched.
    const CommandRow* row = FindCommandRow(extension);
    if (!row) return false;
    // FLAC may carry more than 16 bits; everything else decodes to 16.
    const char* codec = strcasecmp(extension, ".flac") == 0 ? "pcm_s24le" : "pcm_s16le";
    *argv = LFfmpegDecodeArgv(program, row->demuxers, input, output, "wav", codec);
    return true;
}

// Starts argv with all three standard streams on the null device and waits with no time limit,
// which the task can cut short by cancelling. Every failing path deletes outputPath. So the only
// return that leaves a file there is kLDone, and that file is regular, non-empty and mode 0600.
LResult LRunDecoderProgram(LTaskContext& task, const LArgv& argv, const char* outputPath) {
    LChildProcess child;
    LChildOptions options;
    options.in = LChildStream::kNull;
    options.out = LChildStream::kNull;
    options.err = LChildStream::kNull;
    if (!child.Start(argv, options)) {
        ::unlink(outputPath);
        return LFailText(child.Result().Text());
    }
    task.NotifyCode4();
    // A nonzero result means a cancel or a failed wait; the child may still be running, hence the
    // signal.
    const int waited = child.Wait(&task, kLNoTimeLimit);
    task.NotifyCode5();
    if (waited != 0) {
        // The child is ours and not reaped yet, so its id is still its own.
        ::kill(child.Pid(), SIGTERM);
        ::unlink(outputPath);
        if (waited == kLCancelled) return kLCancelled;
        return LFailText("The decoder program could not be waited for.");
    }
    // A nonzero exit code and an end by signal both fail; the message says which happened.
    if (child.ExitCode() != 0) {
        if (child.TermSignal() != 0)
            LFailF("%s was ended by signal %d", child.ProgramPath().c_str(), child.TermSignal());
        else
            LFailF("%s failed with exit status %d", child.ProgramPath().c_str(), child.ExitCode());
        ::unlink(outputPath);
        return kLFailed;
    }
    struct stat st = {};
    // A zero exit is not enough: a missing, non-regular or empty output also counts as no output.
    if (::stat(outputPath, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        LFailF("%s wrote no output", child.ProgramPath().c_str());
        ::unlink(outputPath);
        return kLFailed;
    }
    // The decoder made the file with whatever umask it had; decoded audio
    // stays the user's alone.
    if (::chmod(outputPath, 0600) != 0) {
        // errno is saved before unlink can change it.
        const int error = errno;
        ::unlink(outputPath);
        return LFailF("Cannot make %s private: %s", outputPath, std::strerror(error));
    }
    return kLDone;
}

// Decodes into data.outputPath with the system program that stands in for the extension's
// component. A command row and a component must both exist, and the program must be found.
// Example: .caf, .sd2 and .opus have rows but no component, so they get the "no plugin appears to
// be available" message. An .m4a file with ffmpeg not installed gets the download message instead.
LResult LPluginDecodeTask(LTaskContext& task, LDecodeTaskData& data) {
    const std::string extension = LLowerCaseExtension(data.inputPath.c_str());
    task.SetStatusTextF(0, "Decoding %s file", extension.c_str());
    SetFileNameLine(task, data.inputPath.c_str());

    std::string input = data.inputPath;
    std::string copy;
    // For an MPEG-4 extension with an input path of 185 bytes or more, the decoder reads a caches
    // copy. A 200-byte .m4a path is copied; a 200-byte .ogg path is not.
    if (IsLongPathMpeg4(extension) && input.size() >= kLongInputPath) {
        if (!CopyToCaches(data, extension.c_str(), &copy)) return kLFailed;
        input = copy;
    }

    std::string program;
    LArgv argv;
    const char* component = LPluginDecoderName(extension.c_str());
    const bool haveRow = FindCommandRow(extension.c_str()) != nullptr;
    if (!haveRow || !*component || !LFindComponentProgram(component, &program)) {
        if (haveRow && *component)
            task.ReportMessageF("Vantrel Dictate Digital Dictation Software could not locate a plugin for the file "
                                "with extension \"%s\".\r\n\r\nYou will need to download and install the plugin "
                                "yourself from here: %s.",
                                extension.c_str(), kLPluginDownloadPage);
        else
            task.ReportMessageF("Vantrel Dictate Digital Dictation Software could not locate a plugin for the file "
                                "with extension \"%s\". No plugin appears to be available, therefore this format "
                                "may be unsupported. Visit %s to check if there is a plugin for this format.",
                                extension.c_str(), kLPluginDownloadPage);
        data.failure = LKeptResult(kLFailed, "no decoder program for " + extension);
        // The caches copy is deleted on this path and after the run alike.
        if (!copy.empty()) ::unlink(copy.c_str());
        return LFailF("No decoder program for \"%s\" (%s files)", data.inputPath.c_str(), extension.c_str());
    }
    // The false return cannot happen here, because haveRow was checked above.
    LBuildPluginDecodeCommand(&argv, extension.c_str(), program, input.c_str(), data.outputPath.c_str());
    const LResult result = LRunDecoderProgram(task, argv, data.outputPath.c_str());
    // data.failure mirrors the run's result, success included.
    data.failure = LKeptResult(result);
    if (!copy.empty()) ::unlink(copy.c_str());
    return result;
}

// QCP input is always decoded from a caches copy with no extension. The WAVE output is named by
// appending .wav to the copy's path, so it also lands in the caches folder. The copy is deleted
// after the run whatever the result.
LResult LQcpDecodeTask(LTaskContext& task, LDecodeTaskData& data) {
    task.SetStatusText("Decoding QCP File", 0);
    SetFileNameLine(task, data.inputPath.c_str());
    std::string program;
    if (!LFindComponentProgram("qcpdec", &program)) {
        data.failure = LKeptResult(kLFailed, "no decoder program for QCP files");
        return LFailF("No decoder program for \"%s\" (QCP files)", data.inputPath.c_str());
    }
    std::string copy;
    if (!CopyToCaches(data, "", &copy)) return kLFailed;
    data.outputPath = copy + ".wav";
    const LArgv argv = LFfmpegDecodeArgv(program, "qcp", copy.c_str(), data.outputPath.c_str(), "wav", "pcm_s16le");
    const LResult result = LRunDecoderProgram(task, argv, data.outputPath.c_str());
    data.failure = LKeptResult(result);
    ::unlink(copy.c_str());
    return result;
}

// The program gets a caches copy ending in .voc, and its output path is the copy's path with the
// extension replaced by .wav. That path becomes data.outputPath, and the copy is deleted after the
// run.
LResult LVocDecodeTask(LTaskContext& task, LDecodeTaskData& data) {
    task.SetStatusText("Decoding RCA VOC file", 0);
    SetFileNameLine(task, data.inputPath.c_str());
    std::string program;
    if (!LFindComponentProgram("devoc", &program)) {
        data.failure = LKeptResult(kLFailed, "no decoder program for RCA VOC files");
        return LFailF("No decoder program for \"%s\" (RCA VOC files)", data.inputPath.c_str());
    }
    std::string copy;
    if (!CopyToCaches(data, ".voc", &copy)) return kLFailed;
    char output[kLPathSize];
    LPathReplaceExtension(output, copy.c_str(), ".wav");
    data.outputPath = output;
    const LResult result = LRunDecoderProgram(task, {program, "-w", copy}, output);
    data.failure = LKeptResult(result);
    ::unlink(copy.c_str());
    return result;
}

// Decodes straight from the input path into headerless 16-bit samples, mixed to mono at 8000 Hz by
// the extra output options. A raw file carries no rate, so data.sampleRate is set to 8000 on
// success and 0 otherwise.
LResult LAmrDecodeTask(LTaskContext& task, LDecodeTaskData& data) {
    task.SetStatusText("Decoding AMR file", 0);
    SetFileNameLine(task, data.inputPath.c_str());
    std::string program;
    if (!LFindComponentProgram("amrdec3x64", &program)) {
        data.failure = LKeptResult(kLFailed, "no decoder program for AMR files");
        return LFailF("No decoder program for \"%s\" (AMR files)", data.inputPath.c_str());
    }
    const LArgv argv = LFfmpegDecodeArgv(program, "amr,amrnb,amrwb", data.inputPath.c_str(), data.outputPath.c_str(),
                                         "s16le", "pcm_s16le", {"-ac", "1", "-ar", "8000"});
    const LResult result = LRunDecoderProgram(task, argv, data.outputPath.c_str());
    data.failure = LKeptResult(result);
    data.sampleRate = result == kLDone ? 8000 : 0;
    return result;
}

namespace {

// The bytes at the start of a PC Dart file that are not copied; the copied data begins at this
// offset.
constexpr uint32_t kDartHeaderBytes = 1024;
// 12 bytes of RIFF header, 8 of fmt chunk header, a 50-byte fmt body and 8 of data chunk header
// make 78.
constexpr uint32_t kDartWavHeaderBytes = 78;
// The copy buffer size, which is also the step of the progress estimate.
constexpr size_t kDartCopyBlock = 32768;

// Every field except the two sizes is fixed. The RIFF size counts everything after the first 8
// bytes: 78 - 8 + dataLength = 70 + dataLength. The fmt body spans offsets 20 to 70, hence 50.
// Bytes 42 to 69 stay zero from the memset.
void MakeDartWavHeader(uint8_t* h, uint32_t dataLength) {
    std::memset(h, 0, kDartWavHeaderBytes);
    std::memcpy(h, "RIFF", 4);
    LPutLe32(h + 4, 70 + dataLength);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    LPutLe32(h + 16, 50);
    LPutLe16(h + 20, LWaveFormatTag::kDspGroupTrueSpeech);
    LPutLe16(h + 22, 1);
    LPutLe32(h + 24, 8000);
    LPutLe32(h + 28, 1067);
    LPutLe16(h + 32, 32);
    LPutLe16(h + 34, 1);
    LPutLe16(h + 36, 32);
    LPutLe16(h + 38, 1);
    LPutLe16(h + 40, 240);
    std::memcpy(h + 70, "data", 4);
    LPutLe32(h + 74, dataLength);
}

}  // namespace

// Rewraps a PC Dart file as a WAVE file. It writes a header with a zero data size, copies
// everything after the first 1024 input bytes, then rewrites the header with the copied size. A
// failure or a cancel deletes the output file.
LResult LPcDartConvertTask(LTaskContext& task, LDecodeTaskData& data) {
    task.SetStatusText("Loading Dart File", 0);
    task.SetStatusText(data.inputPath.c_str(), 1);
    task.SetProgress(0);
    int in = LAudioOpenRead(data.inputPath.c_str());
    if (in < 0) {
        data.failure = LKeptResult(kLFailed);  // the open's own text names the file and why
        return kLFailed;
    }
    LFlockWithTimeout(in, LOCK_SH, 1000);
    task.SetProgress(0.03);
    const int64_t inputSize = LAudioFileSize(in);
    // A RIFF file holds at most 4 GB; a larger input is no dictation.
    if (inputSize < 0 || inputSize - kDartHeaderBytes > int64_t(0xFFFFFFFFu) - 70) {
        data.failure =
            LKeptResult(kLFailed, "The PC Dart file \"" + data.inputPath + "\" cannot be read or is too large.");
        if (inputSize < 0)
            LFailErrno("Cannot examine", data.inputPath.c_str());
        else
            LFailF("The PC Dart file \"%s\" holds %lld bytes, more than a WAVE file can", data.inputPath.c_str(),
                   static_cast<long long>(inputSize));
        LAudioClose(&in);
        return kLFailed;
    }
    int out = LOpenRegularFile(data.outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC);
    if (out < 0) {
        // Nothing can come of the conversion; saying so now beats handing an
        // absent file to the reader as a success.
        data.failure = LKeptResult(LFailErrno("Cannot create", data.outputPath.c_str()));
        LAudioClose(&in);
        return kLFailed;
    }
    LFlockWithTimeout(out, LOCK_EX, 1000);
    uint8_t header[kDartWavHeaderBytes];
    MakeDartWavHeader(header, 0);
    LResult result = kLDone;
    int error = 0;  // the system's reason of a failed read or write
    uint64_t copied = 0;
    // The placeholder header goes first so that the copied data starts at offset 78; its sizes are
    // filled in after the copy.
    if (LAudioWriteFull(out, header, sizeof header) != sizeof header) {
        error = errno;
        result = LFail("Cannot write", data.outputPath.c_str(), error);
    } else if (!LAudioSeek(in, kDartHeaderBytes)) {
        error = errno;
        result = LFail("Cannot read", data.inputPath.c_str(), error);
    }
    std::vector<uint8_t> block(kDartCopyBlock);
    double progress = 0.1;
    // Loops only when the input is longer than its header. Each pass checks for a cancel and reads
    // up to 32768 bytes; a read cut short by a signal is retried.
    while (result == kLDone && inputSize > kDartHeaderBytes) {
        if (task.IsCancelled()) {
            result = kLCancelled;
            break;
        }
        task.SetProgress(progress);
        // Progress starts at 0.1 and grows by the block size over the input size per pass. For a
        // 327680-byte input that is 0.1 per block.
        progress += double(kDartCopyBlock) / double(inputSize);
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            result = LFail("Cannot read", data.inputPath.c_str(), error);
            break;
        }
        if (got > 0 && LAudioWriteFull(out, block.data(), size_t(got)) != size_t(got)) {
            error = errno;
            result = LFail("Cannot write", data.outputPath.c_str(), error);
            break;
        }
        copied += uint64_t(got);
        // A short read, including zero bytes at end of file, is taken as the end of the input.
        if (size_t(got) < kDartCopyBlock) break;
    }
    // The sizes are those of what was copied, so a file that changed while
    // it was read still gives a consistent WAVE file.
    if (result == kLDone) {
        MakeDartWavHeader(header, static_cast<uint32_t>(copied));
        if (!LAudioSeek(out, 0) || LAudioWriteFull(out, header, sizeof header) != sizeof header) {
            error = errno;
            result = LFail("Cannot write", data.outputPath.c_str(), error);
        }
    }
    // Only a failure gets a kept message built from the saved errno; a cancel does not.
    if (result == kLFailed)
        data.failure = LKeptResult(kLFailed, "Cannot convert \"" + data.inputPath + "\": " + std::strerror(error));
    LAudioClose(&in);
    // close can report a write error, so a failed close still fails a copy that otherwise went
    // well.
    if (::close(out) != 0 && result == kLDone) {
        result = LFailErrno("Cannot write", data.outputPath.c_str());
        data.failure = LKeptResult(result);
    }
    if (result != kLDone) ::unlink(data.outputPath.c_str());
    return result;
}

namespace {

// The argument block the program's instances exchange: a count and 128
// slots of 260 bytes (host byte order).
constexpr size_t kArgumentSlots = 128;
constexpr size_t kArgumentSlotSize = 260;

// The block is 4 + 128 x 260 = 33284 zeroed bytes. The count 2 is stored in host byte order, and
// snprintf cuts each string to 259 bytes plus its terminator. The other 126 slots stay zero.
std::vector<uint8_t> MakeArgumentBlock(const char* first, const char* second) {
    std::vector<uint8_t> block(4 + kArgumentSlots * kArgumentSlotSize, 0);
    const int32_t count = 2;
    std::memcpy(block.data(), &count, 4);
    std::snprintf(reinterpret_cast<char*>(block.data() + 4), kArgumentSlotSize, "%s", first);
    std::snprintf(reinterpret_cast<char*>(block.data() + 4 + kArgumentSlotSize), kArgumentSlotSize, "%s", second);
    return block;
}

// A peer that takes nothing for 7500 waits of 200 ms is given up.
constexpr uint32_t kSendBudgetMs = 7500u * 200u;

}  // namespace

bool LSendFileToRunningProgram(LTaskContext& task, const char* programName, const char* filePath, bool wait) {
    int fd = -1;
    // False when connecting to programName fails or the block cannot all be sent within the
    // 1,500,000 ms budget (25 minutes).
    if (LPipeClient::Connect(&fd, programName) < 0) return false;
    const std::vector<uint8_t> block = MakeArgumentBlock(programName, filePath);
    const int sent = LPipeClient::SendAll(fd, block.data(), block.size(), kSendBudgetMs);
    ::close(fd);
    if (sent != 0) return false;
    if (!wait) return true;

    // When waiting is asked for, the name is lower-cased, ASCII letters only, to find the program
    // on the search path. That program is then run without arguments under the task until it
    // exits, and the result is true only when the run returns 0.
    std::string name = programName;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string program;
    if (!LFindProgramOnPath(name.c_str(), &program)) {
        task.ReportMessageF("%s is not installed.", programName);
        return false;
    }
    task.SetStatusTextF(0, "Waiting for %s", programName);
    task.SetStatusTextF(1, "%s will resume when %s has exited.", "Vantrel Dictate", programName);
    int exitCode = -1;
    return LRunProgramWithTask(&task, {program}, kLNoTimeLimit, &exitCode) == 0;
}
