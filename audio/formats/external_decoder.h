// External decoder programs: where the program holds no decoder of its own,
// a decoder program from the system's packages writes a temporary file that
// the program's own readers then read. The install-on-demand decoder
// components of other systems are stood in for by programs found on PATH
// ("ffmpeg" for all of them here); nothing is downloaded or installed.
//
// Programs run with argument vectors (never through a shell), their input
// and output named as "file:" paths so no name can be taken for an option or
// another protocol, and with the demuxers limited to the ones the extension
// calls for, so a hostile file cannot make the decoder read other files or
// the network. A decoder that exits with a non-zero status, is killed, or
// leaves no output fails (2) and its output is deleted: a partial file is
// never handed on as a decoded one.
//
// Task bodies have the form (task context, task data) -> 0 done, 1 cancelled,
// 2 failed, run on the caller's thread and report through the task context
// (status lines, busy state around the program, messages, cancellation).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/child_process.h"
#include "foundation/result.h"

class LTaskContext;

// One decoding: the input, the output (temporary) path and, for decoders
// that give it, the sample rate of their raw output.
struct LDecodeTaskData {
    std::string inputPath;
    std::string outputPath;
    int32_t sampleRate = 0;
    LKeptResult failure;  // why the decoding failed, for the debug log
};

// The extension of the path's last component, dot included, in lower case.
std::string LLowerCaseExtension(const char* path);

// The decoder component's name for an extension (lower case, dot included),
// "" when there is none.
const char* LPluginDecoderName(const char* extension);

// The program standing in for a component name: the system program on PATH
// ("ffmpeg" for the decoders, "lame" for the MP3 encoder "mp3el4"). False
// when the name is empty or unknown or the program is not installed.
bool LFindComponentProgram(const char* componentName, std::string* path);
// The system program standing in for a component name (whether installed or
// not), null when the name is empty or unknown.
const char* LComponentProgramName(const char* componentName);

// The argument vector that decodes input into a WAVE file at output with the
// program, for an extension that has a command row; false when it has none.
bool LBuildPluginDecodeCommand(LArgv* argv, const char* extension, const std::string& program, const char* input,
                               const char* output);

// A path as ffmpeg's argument: "file:" and an absolute path, so that ffmpeg
// takes it as a plain file whatever characters the name holds (a leading
// '-', a "proto:" prefix).
std::string LFfmpegFileUrl(const char* path);

// An ffmpeg argument vector: input read with one of the listed demuxers,
// audio only, written as outputFormat ("wav", "s16le") with the codec, extra
// arguments before the output.
LArgv LFfmpegDecodeArgv(const std::string& ffmpeg, const char* demuxers, const char* input, const char* output,
                        const char* outputFormat, const char* codec, const LArgv& extra = {});

// Runs a decoder program through the task (cancellation ends the program)
// and checks its result: 0 when it exited with status 0 and the output is a
// non-empty file; 1 cancelled; 2 otherwise, with the reason recorded. The
// output is deleted unless 0.
LResult LRunDecoderProgram(LTaskContext& task, const LArgv& argv, const char* outputPath);

// The plug-in decoding task ("Loading file"): status "Decoding <ext> file";
// long MPEG-4 paths are decoded from a temporary copy; a missing command row
// or program reports one of the two plug-in messages and fails.
LResult LPluginDecodeTask(LTaskContext& task, LDecodeTaskData& data);
// QCELP files ("Loading QCP File"): a temporary copy in the caches folder is
// decoded into the copy's name with ".wav" added, which becomes the output.
LResult LQcpDecodeTask(LTaskContext& task, LDecodeTaskData& data);
// RCA VOC files the program's VOC reader cannot decode ("Loading VOC file");
// the component "devoc" has no stand-in on this system, so this fails.
LResult LVocDecodeTask(LTaskContext& task, LDecodeTaskData& data);
// AMR files ("Loading AMR file"): raw 16-bit mono samples at 8000 Hz.
LResult LAmrDecodeTask(LTaskContext& task, LDecodeTaskData& data);
// PC Dart files ("Loading PC Dart file"): the TrueSpeech data after the
// 1024-byte header rewrapped as a WAVE file (tag 34).
LResult LPcDartConvertTask(LTaskContext& task, LDecodeTaskData& data);

// The address named in the plug-in messages.
inline constexpr const char* kLPluginDownloadPage = "https://www.korvanesoftware.com/dictate/plugins.html";

// Hands a file to a running companion program through its instance socket
// (an argument block of two arguments: the program name and the path).
// False when the program is not running or the block could not be sent.
// With wait, the task then runs the program (found on PATH by its name in
// lower case) and waits until it exits; true only when that worked.
bool LSendFileToRunningProgram(LTaskContext& task, const char* programName, const char* filePath, bool wait);
