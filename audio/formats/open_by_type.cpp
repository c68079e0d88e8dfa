/*
 * Opens a user's audio file in up to three passes, and each pass runs only if the one before
 * failed. The program's own reader is picked by the lower-cased extension, the platform audio file
 * service is tried next, and for some extensions a decoder writes a temporary file that is then
 * read back. When all of them fail, one message is built from the status that explains the failure
 * best. LOpenFileContext forwards waits, cancellation and progress to an inner context or a plain
 * one. Reported text goes to the globally installed presenter only while the caller's ask-once
 * flag is set. The presenter and the raw-options dialog are kept in atomics, so the window layer
 * can install them from another thread.
 */
#include "audio/formats/open_by_type.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <vector>

#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/ds2_decoder.h"
#include "audio/formats/midi_source.h"
#include "audio/formats/external_decoder.h"
#include "audio/formats/gsm_files.h"
#include "audio/formats/mp3_reader.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/platform_audio_file.h"
#include "audio/formats/project_import.h"
#include "audio/formats/temp_decode_file.h"
#include "audio/formats/voc_reader.h"
#include "audio/formats/voice_file_reader.h"
#include "audio/formats/wav_reader.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/standard_folders.h"
#include "foundation/unique_fd.h"

namespace {

// Null until the window layer installs a presenter; ReportMessage then only keeps the text in the
// context.
std::atomic<LOpenFileMessagePresenter> g_presenter{nullptr};
std::atomic<LRawOptionsDialog> g_rawDialog{nullptr};

// Matched case-insensitively by LIsSupportedSoundFileExtension; the dispatch below uses its own
// lists and comparisons, not this one.
constexpr const char* kSupportedExtensions[] = {
    ".wav",  ".mp3", ".flac", ".mp1", ".mp2", ".mpga", ".aif",  ".aiff", ".aifc", ".au",  ".aup", ".gsm",
    ".vox",  ".qcp", ".raw",  ".dct", ".amr", ".dart", ".mpg",  ".mpeg", ".avi",  ".m4r", ".voc", ".aac",
    ".m4a",  ".mp4", ".wma",  ".ra",  ".ram", ".rm",   ".rmj",  ".caf",  ".ds2",  ".act", ".rcd", ".rec",
    ".shn",  ".mpc", ".wmv",  ".asf", ".ape", ".spx",  ".cda",  ".wv",   ".mid",  ".smf", ".moh", ".mov",
    ".opus", ".dss", ".oga",  ".ogg", ".3gp", ".3g2",  ".3gpp", ".mod",  ".flv",  ".mkv",
};

// Extensions decoded by the plug-in decoders into a temporary WAVE file.
constexpr const char* kPluginExtensions[] = {".spx", ".aac", ".oga", ".ogg", ".flac", ".wma",
                                             ".wmv", ".rec", ".rcd", ".mpc", ".sd2"};
// Extensions whose failure text speaks of the decoder program.
constexpr const char* kDecoderTextExtensions[] = {".oga", ".ogg", ".flac", ".wma", ".wmv",
                                                  ".act", ".rec", ".rcd",  ".shn", ".mpc"};

// Exact, case-sensitive comparison, so callers pass the result of LLowerCaseExtension.
template <size_t N> bool IsOneOf(const std::string& extension, const char* const (&list)[N]) {
    for (const char* item : list)
        if (extension == item) return true;
    return false;
}

// Only the rate, channel count and codec index reach the raw reader; the two match flags of
// LRawOpenParams are not passed on.
LSoundSource OpenRaw(const char* path, const LRawOpenParams& params) {
    LRawFormatParams raw;
    raw.sampleRate = params.sampleRate;
    raw.channels = params.channels;
    raw.codecIndex = params.codecIndex;
    return LOpenRawSource(path, raw);
}

// Opens a decoded temporary WAVE file; the source owns it from then on.
LSoundSource OpenDecodedWav(LTempDecodeFile& temp) {
    return LMakeTempFileSource(LOpenWavSource(temp.Path().c_str()), temp);
}

// The status that explains a failure best. The platform service's own
// status (nothing opened) would hide what the program's reader found out:
// a corrupt header or a codec it lacks is the more useful thing to say.
uint8_t ExplainingStatus(uint8_t last, uint8_t firstChoice) {
    // Example: the own reader found a corrupt header (firstChoice corrupt) and the platform
    // service reported open-failed, so corrupt is returned. If the platform service itself said
    // corrupt or unsupported, its status is kept. A firstChoice of 0 (no own reader tried) always
    // yields last.
    if ((firstChoice == kSourceCorrupt || firstChoice == kSourceUnsupported) && last != kSourceCorrupt &&
        last != kSourceUnsupported)
        return firstChoice;
    return last;
}

std::string FormatText(LFormatStringFor<const char*> format, const char* a) {
    // The text is formatted into a stack buffer of the task context's report size and then copied
    // into the returned string.
    char text[LTaskContext::kFormattedReportSize];
    LFormatToBufferN(text, sizeof text, format, a);
    return text;
}

std::string FormatText2(LFormatStringFor<const char*, const char*> format, const char* a, const char* b) {
    char text[LTaskContext::kFormattedReportSize];
    LFormatToBufferN(text, sizeof text, format, a, b);
    return text;
}

// The first sentence names the codec; the tail depends on the source of the tag name. Decoded
// files point to the supported-formats page, and WAVE files point to the codecs page, with a
// shorter tail for the unknown-format tag name.
std::string CodecText(const char* path, const std::string& tagName, bool decoded) {
    std::string text = FormatText2("Cannot open the file \"%s\" because the required codec (\"%s\") is not installed.",
                                   path, tagName.c_str());
    if (decoded)
        text += FormatText(" Please check %s to see whether this codec is supported in Vantrel Dictate on Linux.",
                           kLSupportedFormatsPage);
    else if (tagName == "Microsoft Unknown Wave Format")
        text += FormatText(" Please see %s for more information.", kLCodecsPage);
    else
        text += FormatText(" Please check %s to see whether this codec is supported in Vantrel Dictate on Linux.",
                           kLCodecsPage);
    return text;
}

}  // namespace

// ---- The context ---------------------------------------------------------------------

LOpenFileContext::LOpenFileContext(uint8_t* askFlag, void* parentWindow, LTaskContext* inner)
    : m_askFlag(askFlag),
      m_parent(parentWindow),
      m_inner(inner) {}

// Each task override forwards to the inner context when one was given, otherwise to m_plain.
bool LOpenFileContext::IsCancelled() {
    return m_inner ? m_inner->IsCancelled() : m_plain.IsCancelled();
}
LResult LOpenFileContext::Sleep(uint32_t ms) {
    return m_inner ? m_inner->Sleep(ms) : m_plain.Sleep(ms);
}
LResult LOpenFileContext::WaitSignal(LSignalObject& signal, uint32_t ms) {
    return m_inner ? m_inner->WaitSignal(signal, ms) : m_plain.WaitSignal(signal, ms);
}
LResult LOpenFileContext::WaitPollSet(LPollSet& set, uint32_t ms) {
    return m_inner ? m_inner->WaitPollSet(set, ms) : m_plain.WaitPollSet(set, ms);
}
// Without an inner context, status text, progress and the two notifications are dropped, because
// the plain context has nowhere to show them.
void LOpenFileContext::SetStatusText(const char* text, int line) {
    if (m_inner) m_inner->SetStatusText(text, line);
}
void LOpenFileContext::SetProgress(double fraction) {
    if (m_inner) m_inner->SetProgress(fraction);
}
void LOpenFileContext::NotifyCode4() {
    if (m_inner) m_inner->NotifyCode4();
}
void LOpenFileContext::NotifyCode5() {
    if (m_inner) m_inner->NotifyCode5();
}

void LOpenFileContext::ReportMessage(const char* text) {
    // The text is stored before the flag is checked, so LastMessage holds it even when nothing is
    // shown.
    m_lastMessage = text ? text : "";
    // The flag is taken, and so cleared, even when no presenter is installed, so a later message
    // in the same load is not shown either.
    if (TakeAskFlag()) {
        if (LOpenFileMessagePresenter presenter = g_presenter.load()) presenter(m_parent, m_lastMessage.c_str());
    }
}

uint8_t LOpenFileContext::TakeAskFlag() {
    // No flag means "do not ask", which callers treat the same as a cleared flag.
    if (!m_askFlag) return 0;
    const uint8_t value = *m_askFlag;
    *m_askFlag = 0;
    return value;
}

void LSetOpenFileMessagePresenter(LOpenFileMessagePresenter presenter) {
    // Storing null removes the presenter; loads in ReportMessage then see null and show nothing.
    g_presenter.store(presenter);
}

void LSetRawOptionsDialog(LRawOptionsDialog dialog) {
    g_rawDialog.store(dialog);
}

// ---- Messages -------------------------------------------------------------------------

std::string LSoundFileOpenErrorText(uint8_t status, const char* path, const char* tempPath) {
    // The checks run in a fixed order: open-failed first, then extension-specific texts, and the
    // generic text only when no extension branch returns.
    const std::string extension = LLowerCaseExtension(path);
    // A file that cannot be read at all gets this text whatever its type:
    // any text about its format would send the user the wrong way.
    if (status == kSourceOpenFailed)
        return FormatText("Cannot open the file \"%s\". Check it exists and you have read access.", path);

    // The generic text is built here but returned only at the end, for extensions with no branch
    // below (for example a .wav whose status is corrupt).
    std::string text;
    if (status == kSourceCorrupt)
        text = FormatText("Cannot open the file \"%s\" because it is corrupt.", path);
    else
        text = FormatText("Cannot open the file \"%s\". It is possible the file format is not supported by "
                          "Vantrel Dictate.",
                          path) +
               FormatText(" Please see %s for the list of formats Vantrel Dictate supports.", kLSupportedFormatsPage);

    // The codec name is read from the file's own WAVE header; the record vector is scratch space
    // for LGetWaveFormatName.
    if (extension == ".wav" && status == kSourceUnsupported) {
        std::vector<uint8_t> record;
        return CodecText(path, LGetWaveFormatName(record, path), false);
    }
    // Every .mp3 status except open-failed, corrupt included, gets this text.
    if (extension == ".mp3")
        return FormatText("Cannot open the file \"%s\". It is possibly either corrupt or not a true layer-3 MPEG "
                          "file.",
                          path);
    // The MIDI text ignores the status.
    if (extension == ".mid" || extension == ".smf")
        return "MIDI decoding is not currently supported in our products on Linux.";
    if (IsOneOf(extension, kDecoderTextExtensions)) {
        if (status == kSourceUnsupported) {
            std::vector<uint8_t> record;
            // The codec that matters is the one in the decoder's output, so the tag name is read
            // from the temporary file (an empty path when there is none).
            return CodecText(path, LGetWaveFormatName(record, tempPath ? tempPath : ""), true);
        }
        // The folder stays an empty string when no temporary path is known.
        char folder[kLPathSize] = {};
        if (tempPath && *tempPath) LPathGetFolder(folder, tempPath);
        return FormatText2("The decoder process failed when decompressing the file \"%s\" to wave format. It is "
                           "possible your logon account does not have write access to the folder \"%s\"",
                           path, folder);
    }
    // Reached for .aac because it is not in the decoder-text list.
    if (extension == ".aac" || extension == ".m4a" || extension == ".mp4" || extension == ".amr")
        return FormatText("This system's audio file service was unable to decode the file \"%s\". Please load "
                          "the file into a media player and verify it plays correctly.",
                          path);
    if (extension == ".dss" || extension == ".msv" || extension == ".dvf")
        return FormatText("Cannot open the file \"%s\" because this format is not supported on Linux.", path);
    return text;
}

void LReportSoundFileOpenError(LOpenFileContext& context, uint8_t status, const char* path, const char* tempPath) {
    // The text is shown or kept according to the context's ask flag.
    context.ReportMessage(LSoundFileOpenErrorText(status, path, tempPath).c_str());
}

bool LIsSupportedSoundFileExtension(const char* extension) {
    // A null extension counts as unsupported; strcasecmp lets ".WAV" match ".wav".
    if (!extension) return false;
    for (const char* item : kSupportedExtensions)
        if (strcasecmp(item, extension) == 0) return true;
    return false;
}

// ---- The dispatch -----------------------------------------------------------------------

namespace {

// Step 2: the program's own reader chosen by the extension. Returns true
// when the open is finished (result in *result): opened, or cancelled.
bool OpenWithOwnReader(LSoundSource& out, const std::string& extension, const char* path, LOpenFileContext& context,
                       int* result, uint8_t* status, std::string* detail) {
    // Stays a default source when no branch assigns it; tried tells the final check whether first
    // holds a reader's result.
    LSoundSource first;
    bool tried = true;
    if (extension == ".wav") {
        first = LOpenWavSource(path);
    } else if (extension == ".mp3") {
        first = LSoundSource(new LMpegSoundSource(path, false, true));
    } else if (extension == ".aif" || extension == ".aiff" || extension == ".aifc") {
        LOpenAiffSource(first, path);
    } else if (extension == ".au") {
        LOpenAuSource(first, path);
    } else if (extension == ".aup") {
        // Cancellation counts only when the import failed; a project that finished importing is
        // still opened.
        LImportAudacityProject(first, context, path);
        if (first->Status() != kSourceOk && context.IsCancelled()) {
            *result = kOpenSoundFileCancelled;
            return true;
        }
    } else if (extension == ".gsm") {
        first = LOpenGsmFile(path);
    } else if (extension == ".vox" || extension == ".raw" || extension == ".snd") {
        const bool vox = extension == ".vox";
        LRawOpenParams params = LLoadRawOpenParams(vox);
        // Without the window layer's dialog the flag is left for a message.
        if (LRawOptionsDialog dialog = g_rawDialog.load(); dialog && context.TakeAskFlag()) {
            // A false return from the dialog means the user cancelled. Otherwise the params it
            // edited are used.
            if (!dialog(context.ParentWindow(), vox, &params)) {
                *result = kOpenSoundFileCancelled;
                return true;
            }
        }
        first = OpenRaw(path, params);
    } else if (extension == ".qcp" || extension == ".voc") {
        // decoded stays failed unless a decode task ran, so a .voc opened by its own reader skips
        // the temporary-file path below.
        int decoded = kOpenSoundFileFailed;
        LDecodeTaskData data;
        data.inputPath = path;
        if (extension == ".voc") {
            first = LOpenVocSource(path);
            // The VOC decode task runs only when the own reader reports an unsupported codec; a
            // corrupt or unreadable VOC goes straight to the status check.
            if (first->Status() == kSourceUnsupported) decoded = LVocDecodeTask(context, data);
        } else {
            decoded = LQcpDecodeTask(context, data);
            // The .qcp reader is the decode task itself; this null source carries its failure text
            // with an unsupported status for the message.
            first = LMakeNullSource(kSourceUnsupported, data.failure.Text());
        }
        if (decoded == kOpenSoundFileCancelled) {
            *result = kOpenSoundFileCancelled;
            return true;
        }
        if (decoded == kOpenSoundFileOk) {
            LTempDecodeFile temp;
            // Adopting gives the temporary object ownership of the decoded file; when adoption
            // fails, the file is unlinked so it does not linger.
            if (temp.Adopt(data.outputPath)) {
                LSoundSource source = OpenDecodedWav(temp);
                // If the decoded WAVE does not open, control falls through to the status check
                // with first's status (unsupported).
                if (source->Status() == kSourceOk) {
                    out = source;
                    *result = kOpenSoundFileOk;
                    return true;
                }
            } else {
                ::unlink(data.outputPath.c_str());
            }
        }
    } else if (extension == ".moh") {
        first = LOpenMohFile(path);
    } else if (extension == ".mid" || extension == ".smf") {
        if (LOpenMidiSource(first, path, context) == kLCancelled) {
            *result = kOpenSoundFileCancelled;
            return true;
        }
        // A file read well that still cannot play lacks the synthesiser (no
        // SoundFont); the MIDI text alone would not say so.
        if (first->Status() == kSourceUnsupported) *detail = first->StatusDetail();
    } else {
        tried = false;
    }
    if (tried && first->Status() == kSourceOk) {
        out = first;
        *result = kOpenSoundFileOk;
        return true;
    }
    *status = tried ? first->Status() : 0;
    return false;
}

// Step 5: decoding into a temporary file. Returns true when the open is
// finished (opened or cancelled); otherwise *status and *tempPath describe
// the failure for the message.
bool OpenThroughDecoder(LSoundSource& out, const std::string& extension, const char* path, LOpenFileContext& context,
                        const char* temporaryFolder, int* result, uint8_t* status, LTempDecodeFile& temp,
                        std::string* detail) {
    // The plug-in decoders write a WAVE into the reserved temporary file.
    const bool plugin = IsOneOf(extension, kPluginExtensions);
    // DS2 is decoded by the program's own decoder, which chooses its output path itself instead of
    // using temporaryFolder.
    if (extension == ".ds2") {
        LDssDecodeRequest request;
        request.sourcePath = path;
        if (LDecodeDssFile(context, request) != 0) {
            // The decoder knows why (a missing table file, a damaged block).
            *detail = request.failure.Text();
            *status = kSourceInputNotUsable;
            return false;
        }
        if (!temp.Adopt(request.outputPath)) {
            ::unlink(request.outputPath.c_str());
            *status = kSourceInputNotUsable;
            return false;
        }
        // The three fields OpenRaw reads are all overwritten, so the decoder output is read as
        // codec 3 (the 16-bit reader in LOpenRawSource), mono, at the decoder's sample rate.
        LRawOpenParams params = LLoadRawOpenParams(false);
        params.sampleRate = request.sampleRate;
        params.channels = 1;
        params.codecIndex = 3;
        LSoundSource source = LMakeTempFileSource(OpenRaw(temp.Path().c_str(), params), temp);
        if (source->Status() == kSourceOk) {
            out = source;
            *result = kOpenSoundFileOk;
            return true;
        }
        *status = source->Status();
        return false;
    }
    // Other extensions have no decoder. *status is left untouched, so the caller keeps the
    // platform service's status.
    if (!plugin && extension != ".dart" && extension != ".amr") return false;
    // Reserve must give a path before the decoder can write to it; failing to get one counts as
    // unusable input.
    if (!temp.Reserve(temporaryFolder)) {
        *status = kSourceInputNotUsable;
        return false;
    }
    LDecodeTaskData data;
    data.inputPath = path;
    data.outputPath = temp.Path();
    int decoded;
    if (extension == ".dart") {
        decoded = LPcDartConvertTask(context, data);
        // The conversion's own failures end the open without a message.
        if (decoded != kOpenSoundFileOk) {
            *result = decoded;
            // Whatever failure code the conversion returned, failed or cancelled, becomes the
            // open's result, and the caller returns it without a message.
            return true;
        }
    } else if (extension == ".amr") {
        decoded = LAmrDecodeTask(context, data);
    } else {
        decoded = LPluginDecodeTask(context, data);
    }
    if (decoded == kOpenSoundFileCancelled) {
        *result = kOpenSoundFileCancelled;
        return true;
    }
    if (decoded != kOpenSoundFileOk) {
        *status = kSourceInputNotUsable;
        return false;
    }
    LSoundSource source;
    if (extension == ".amr") {
        // The AMR decoder's output is read as headerless 16-bit mono at 8000 Hz, not as WAVE.
        LRawOpenParams params = LLoadRawOpenParams(false);
        params.sampleRate = 8000;
        params.channels = 1;
        params.codecIndex = 3;
        source = LMakeTempFileSource(OpenRaw(temp.Path().c_str(), params), temp);
    } else {
        source = OpenDecodedWav(temp);
    }
    if (source->Status() == kSourceOk) {
        out = source;
        *result = kOpenSoundFileOk;
        return true;
    }
    *status = source->Status();
    return false;
}

}  // namespace

int LOpenSoundFileByType(LSoundSource& out, const char* path, LOpenFileContext& context, bool quiet,
                         const char* temporaryFolder) {
    // out is cleared first, so every failure or cancellation leaves it null.
    out.ResetToNull();
    // A null or empty path fails without a message, even when quiet is false.
    if (!path || !*path) return kOpenSoundFileFailed;
    const std::string extension = LLowerCaseExtension(path);

    std::string detail;
    // The lambda captures detail by reference, so detail set by later steps is appended. With
    // quiet, no text is built or reported.
    auto fail = [&](uint8_t status, const char* tempPath) {
        if (quiet) return kOpenSoundFileFailed;
        std::string text = LSoundFileOpenErrorText(status, path, tempPath);
        if (!detail.empty()) text += "\n\n" + detail;
        context.ReportMessage(text.c_str());
        return kOpenSoundFileFailed;
    };
    // Nothing can read a file that cannot be opened; the decoders are not
    // started for it. A named pipe or a device is refused here, before any
    // reader or decoder program could wait on it, and the message says what
    // it is.
    if (LUniqueFd probe(LOpenRegularFileForReading(path)); !probe) {
        // Only an EINVAL failure (the refused non-regular file) adds LFailureText() as detail;
        // other errors get the plain open-failed text.
        if (errno == EINVAL) detail = LFailureText();
        return fail(kSourceOpenFailed, "");
    }

    int result = kOpenSoundFileFailed;
    uint8_t firstStatus = 0;
    // firstStatus keeps the own reader's status for ExplainingStatus.
    if (OpenWithOwnReader(out, extension, path, context, &result, &firstStatus, &detail)) return result;

    // The context is passed so the platform service can wait and see cancellation.
    LSoundSource platform = LOpenExtAudioFileSource(path, &context);
    if (platform->Status() == kSourceOk) {
        out = platform;
        return kOpenSoundFileOk;
    }
    // Cancellation is checked only after the platform service failed, because a successful open
    // returns above.
    if (context.IsCancelled()) return kOpenSoundFileCancelled;
    // lastStatus starts as the platform status; the decoder step overwrites it only when it fails
    // in its own way.
    uint8_t lastStatus = platform->Status();

    LTempDecodeFile temp;
    if (OpenThroughDecoder(out, extension, path, context, temporaryFolder, &result, &lastStatus, temp, &detail))
        return result;
    std::string tempPath = temp.Path();
    // The path is empty when no temporary file was reserved or adopted. A path is built anyway, so
    // the message can name a folder.
    if (tempPath.empty()) {
        char folder[kLPathSize];
        if (temporaryFolder && *temporaryFolder && LFolderExists(temporaryFolder))
            std::snprintf(folder, sizeof folder, "%s", temporaryFolder);
        else
            LGetCachesFolder(folder);
        // Example: temporaryFolder "/tmp/x" that exists gives "/tmp/x/Temp.wav". A missing or
        // empty folder gives the caches folder plus "/Temp.wav".
        tempPath = std::string(folder) + "/Temp.wav";
    }
    return fail(ExplainingStatus(lastStatus, firstStatus), tempPath.c_str());
}
