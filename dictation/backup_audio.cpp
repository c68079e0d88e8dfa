/*
 * Backs up a list of audio files. Each file is copied into a private work folder, opened according
 * to its extension, and re-encoded as GSM, as MP3 at 8 or 16 kbit/s, or as GSM in a WAV. The
 * result is written under a reserved temporary name, which is then renamed into place. The output
 * goes either to a backup folder, with a question before overwriting, or to a fresh folder that is
 * handed to an external burner together with an index page and a file list. The burner's callbacks
 * are stored under a mutex and copied on each use.
 */
#include "dictation/backup_audio.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/core/copy_job.h"
#include "audio/formats/aiff_reader.h"
#include "audio/formats/external_decoder.h"
#include "audio/formats/gsm_files.h"
#include "audio/formats/mp3_encoder_sink.h"
#include "audio/formats/open_by_type.h"
#include "audio/formats/wav_reader.h"
#include "dictation/backup_settings.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/growable_string.h"
#include "foundation/help_links.h"
#include "foundation/html_escape.h"
#include "foundation/program_version.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

namespace {

constexpr const char* kBurnerKey = "VantrelBurn";
constexpr const char* kMp3Component = "mp3el4";
constexpr const char* kBurnerArguments = "-clear -show -type data -label RECORDINGBACKUP -list \"%s\" -burn -exit";
constexpr const char* kProductName = "Vantrel Dictate Digital Dictation Software";
constexpr const char* kProductVersion = kLProgramVersionText;
// Indexed by compression 0..3: 0 is GSM, 1 and 2 are MP3, and 3 is a WAV, matching what Convert
// writes.
constexpr const char* kExtensions[] = {".gsm", ".mp3", ".mp3", ".wav"};

std::mutex g_servicesLock;
LRelatedProgramServices g_services;

// Returns a copy taken under the lock, so a concurrent LSetRelatedProgramServices cannot change
// the callbacks midway through a burn.
LRelatedProgramServices Services() {
    std::lock_guard<std::mutex> hold(g_servicesLock);
    return g_services;
}

int ReadIntSetting(const LTextSetting& setting, int fallback) {
    char text[kLPathSize];
    setting.Read(text);
    // An empty setting gives the fallback; text that atoi cannot read gives 0.
    return text[0] ? std::atoi(text) : fallback;
}

// A fresh private folder inside the program data's subfolder.
class LBackupWorkFolder {
public:
    // Null: no folder.
    explicit LBackupWorkFolder(const char* subfolder) {
        // With no subfolder, Path() stays empty and the destructor deletes nothing; the folder
        // backup uses this to skip the disc folder.
        if (!subfolder) return;
        char data[kLPathSize], parent[kLPathSize];
        LGetProgramDataFolder(data);
        // An existing parent is accepted (EEXIST), and mkdtemp makes a unique child inside it; any
        // failure clears m_path, because mkdtemp may already have changed the pattern.
        if (!LPathJoin(parent, data, subfolder) || (::mkdir(parent, 0700) != 0 && errno != EEXIST) ||
            !LPathJoin(m_path, parent, "0XXXXXX") || !::mkdtemp(m_path)) {
            LFailErrno("Cannot make a work folder in", data);
            m_path[0] = 0;
        }
        ::chmod(parent, 0700);
    }
    ~LBackupWorkFolder() {
        if (m_path[0]) LDeleteFolderTree(m_path);
    }
    LBackupWorkFolder(const LBackupWorkFolder&) = delete;
    LBackupWorkFolder& operator=(const LBackupWorkFolder&) = delete;

    const char* Path() const { return m_path; }

private:
    char m_path[kLPathSize] = {};
};

LSoundSource OpenByExtension(const char* path, const char* temporaryFolder) {
    char extension[kLPathSize];
    LPathGetExtension(extension, path);
    if (strcasecmp(extension, ".wav") == 0) return LOpenWavSource(path);
    if (strcasecmp(extension, ".gsm") == 0) return LOpenGsmFile(path);
    LSoundSource source;
    if (strcasecmp(extension, ".aif") == 0) {
        LOpenAiffSource(source, path);
        return source;
    }
    uint8_t ask = 0;
    LOpenFileContext context(&ask, nullptr);
    LOpenSoundFileByType(source, path, context, true, temporaryFolder);
    return source;
}

// Streams the source into the sink; the sink's file is complete once both
// references are gone.
LResult Stream(LTaskContext& task, LSoundSource& source, LSoundSink sink) {
    // A sink that failed on creation is reported before any streaming starts.
    if (sink->Failed()) return LFailText(sink->Result().Text());
    LResult result;
    {
        // The job gets its own scope so that its references to source and sink are dropped before
        // the sink is finished or checked.
        LPRSourceToSink job;
        job.title = "Encoding audio";
        job.source = source;
        job.sink = sink;
        result = LPRSourceToSink::Run(task, job);
        if (result == kLFailed) job.failure.Raise();
    }
    if (result == kLDone) {
        // An MP3 sink is finished explicitly and its result checked; other sinks are only checked
        // for a failure recorded while writing.
        if (auto* encoder = dynamic_cast<LMp3EncoderSink*>(sink.Get())) {
            if (encoder->Finish() != kLDone) result = LFailText(sink->Result().Text());
        } else if (sink->Failed()) {
            result = LFailText(sink->Result().Text());
        }
    }
    // Every call in Convert passes a newly created sink, so releasing this reference lets the file
    // be completed before the caller renames it.
    sink.ResetToNull();
    return result;
}

LResult Convert(LTaskContext& task, int compression, const char* copy, LSoundSource& source, const char* output) {
    char extension[kLPathSize];
    LPathGetExtension(extension, copy);
    switch (compression) {
    case 0:
        // GSM stays as it is.
        if (strcasecmp(extension, ".gsm") == 0)
            return LFileCopy(copy, output) ? kLDone : LFail("Cannot copy to", output);
        return Stream(task, source, LCreateGsmFileSink(output));
    case 1:
    case 2: {
        LSubTaskContext step(task, 0.0, 1.0);
        step.SetStatusText("Encoding mp3", 0);
        LMp3EncoderSettings settings;
        settings.Load();
        // The saved MP3 settings are loaded and then forced to a constant bit rate: compression 1
        // gives 8 and compression 2 gives 16.
        settings.constantBitRate = true;
        settings.cbrBitRate = compression == 1 ? 8 : 16;
        bool failed = false;
        const uint32_t rate = LMp3EncoderSampleRate(settings, static_cast<uint32_t>(source->SampleRate()));
        const uint8_t channels = LMp3EncoderChannels(settings, source->Channels(), &failed);
        // LMp3EncoderChannels sets failed when it cannot derive channels from the source; that
        // case is reported against the work copy.
        if (failed) return LFail("The audio has no channels:", copy);
        return Stream(step, source, LCreateMp3EncoderSink(output, &settings, rate, channels));
    }
    // Only compression 3 reaches this case after the caller's range check; it writes GSM audio in
    // a WAV file at 8000 Hz.
    default: return Stream(task, source, LCreateWav49GsmSink(output, 8000));
    }
}

// A unique temporary name beside the output, reserved by creating it.
bool ReserveTemporary(char* out, const char* output) {
    char folder[kLPathSize], name[kLPathSize], extension[kLPathSize];
    LPathGetFolder(folder, output);
    LPathGetFileName(name, output);
    LPathGetExtension(extension, output);
    char pattern[kLPathSize];
    // The output's extension is kept after the random part: for "/b/Rec.mp3" the template is
    // "/b/.backup-XXXXXX.mp3", and mkstemps fills the six X's while leaving the 4-byte suffix
    // alone. Staying in the output's own folder lets the final rename replace the output in one
    // step.
    LFormatToBuffer(pattern, ".backup-XXXXXX%s", static_cast<const char*>(extension));
    if (!LPathJoin(out, folder, pattern)) return false;
    const int fd = ::mkstemps(out, static_cast<int>(std::strlen(extension)));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool IsDiscFile(const char* path) {
    char extension[kLPathSize];
    LPathGetExtension(extension, path);
    return strcasecmp(extension, ".wav") == 0 || strcasecmp(extension, ".mp3") == 0 ||
           strcasecmp(extension, ".gsm") == 0;
}

LResult BurnDisc(LTaskContext& task, const char* folder, const std::vector<std::string>& outputs) {
    task.SetStatusText("Waiting for Vantrel Burn", 0);
    std::vector<std::string> files;
    for (const std::string& path : outputs)
        if (IsDiscFile(path.c_str())) files.push_back(path);
    char list[kLPathSize], page[kLPathSize];
    // iso.txt and index.html are written into the disc folder itself, next to the encoded files.
    if (!LPathJoin(list, folder, "iso.txt") || !LPathJoin(page, folder, "index.html") ||
        !LWriteBackupIndexHtml(page, files))
        return task.ReportFailureF("The disc's index page could not be written:\n\n%s", LFailureText());
    // The list holds each disc file's full path on its own line, with the index page last.
    std::string text;
    for (const std::string& path : files)
        text += path + "\n";
    text += std::string(page) + "\n";
    const int fd = LOpenFileForWriting(list, O_WRONLY | O_CREAT | O_TRUNC);
    const bool written = fd >= 0 && LWriteAll(fd, text.data(), text.size());
    if (fd >= 0) ::close(fd);
    if (!written) return task.ReportFailureF("The disc's file list could not be written:\n\n%s", list);

    const LRelatedProgramServices services = Services();
    char burner[kLPathSize] = {};
    // If the burner is not found, the install callback runs on a zero-width sub-context at 0.5, so
    // installing does not move the progress bar.
    if (!services.find || !services.find(kBurnerKey, burner)) {
        task.SetStatusText("Download install-on-demand", 0);
        LSubTaskContext quiet(task, 0.5, 0.0);
        const int installed = services.install ? services.install(quiet, kBurnerKey) : kLFailed;
        // Cancelling the install cancels the burn; any other non-done result, or a burner still
        // missing afterwards, is reported as a download failure.
        if (installed == kLCancelled) return kLCancelled;
        if (installed != kLDone || !services.find(kBurnerKey, burner))
            return task.ReportFailure("Download failed, please check your internet connection and try again");
    }
    char arguments[2 * kLPathSize];
    LFormatToBufferN(arguments, sizeof arguments, kBurnerArguments, static_cast<const char*>(list));
    const LResult result = services.runAndWait(task, kBurnerKey, arguments);
    // Only kLFailed is reported here; done or cancelled passes through to the caller.
    if (result == kLFailed) return task.ReportFailure("Error launching Vantrel Burn");
    return result;
}

}  // namespace

void LSetRelatedProgramServices(const LRelatedProgramServices& services) {
    std::lock_guard<std::mutex> hold(g_servicesLock);
    g_services = services;
}

bool LWriteBackupIndexHtml(const char* pagePath, const std::vector<std::string>& files) {
    LStringLongTemplate<char> page;
    page.Append("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>");
    page.Append(kProductName);
    page.Append("</title>\n</head>\n<body>\n<table width=\"100%\" bgcolor=\"#999999\"><tr><td><b>");
    page.Append(kProductName);
    page.Append("</b></td></tr></table>\n<center><table>\n<tr bgcolor=#3355cc><td></td><td><font "
                "color=#ffffff>Recording</font></td><td></td><td></td></tr>\n");
    bool odd = false;
    for (const std::string& path : files) {
        char name[kLPathSize], title[kLPathSize];
        LPathGetFileName(name, path.c_str());
        LPathGetTitle(title, path.c_str());
        LStringLongTemplate<char> link;
        // The link is the URL-encoded bare file name, so it resolves beside the page, and it is
        // cut to 259 bytes; the visible title is HTML-escaped.
        LUrlEncodeAppend(link, name);
        link.Terminate();
        std::string linkText = link.c_str();
        if (linkText.size() > 259) linkText.resize(259);
        page.FormatAppend("<tr bgcolor=#%s><td></td><td><a href=\"%s\">", odd ? "eef2fe" : "ffffff", linkText.c_str());
        LHtmlEscapeAppend(page, title);
        page.Append("</a></td><td></td><td></td></tr>\n");
        odd = !odd;
    }
    char host[kLPathSize];
    LGetMakerHost(host);
    page.Append("</table></center>\n<table width=\"100%\" bgcolor=\"#333333\"><tr><td><font color=#ffffff>");
    page.FormatAppend("%s v %s", kProductName, kProductVersion);
    page.FormatAppend(" &mdash; Korvane Software, <a href=\"https://%s\">%s</a>", static_cast<const char*>(host),
                      static_cast<const char*>(host));
    page.Append("</font></td></tr></table>\n</body>\n</html>\n");
    const int fd = LOpenFileForWriting(pagePath, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return LFailErrno("Cannot write", pagePath) == kLDone;
    const bool written = LWriteAll(fd, page.Data(), page.Length());
    ::close(fd);
    return written || LFailErrno("Cannot write", pagePath) == kLDone;
}

bool LBackupMp3EncoderFound() {
    std::string program;
    // When the component program is missing, the failure text names the program to install and the
    // caller shows that text.
    if (LFindComponentProgram(kMp3Component, &program)) return true;
    const char* name = LComponentProgramName(kMp3Component);
    LFailF("Encoder component not found. MP3 files are made by the program \"%s\": install the Debian package "
           "\"%s\" and try again.",
           name, name);
    return false;
}

LResult LCompressAndCopyFiles(LTaskContext& task, LBackupAudioRequest& request) {
    // A negative compression or toDisc in the request means the saved setting is used; an empty
    // saved compression gives the default.
    const int compression = request.compression >= 0 ? request.compression
                                                     : ReadIntSetting(kLBackupCompression, kLBackupDefaultCompression);
    const bool toDisc = request.toDisc >= 0 ? request.toDisc != 0 : kLBackupToDisc.On();
    // Values outside 0..3 are refused before kExtensions is indexed with them.
    if (compression < 0 || compression > 3) return task.ReportFailure("Invalid output format");
    // The MP3 encoder is checked before any copying, so a missing encoder fails the job before any
    // output exists.
    if ((compression == 1 || compression == 2) && !LBackupMp3EncoderFound())
        return task.ReportFailureF("%s", LFailureText());

    // The disc's files are collected in a fresh folder of "Temp".
    LBackupWorkFolder discFolder(toDisc ? "Temp" : nullptr);
    char folder[kLPathSize];
    // The disc folder is destroyed on return, which happens after BurnDisc, so its files exist
    // while the burner runs.
    if (toDisc) {
        if (!discFolder.Path()[0])
            return task.ReportFailureF("The backup could not be prepared:\n\n%s", LFailureText());
        LCopyToBuffer260(folder, discFolder.Path());
    } else {
        // A folder backup uses the request's folder, then the saved folder, then the program
        // data's "Temp"; the chosen folder must already exist.
        if (!request.folder.empty())
            LCopyToBuffer260(folder, request.folder.c_str());
        else
            kLBackupFolder.Read(folder);
        if (!folder[0]) {
            char data[kLPathSize];
            LGetProgramDataFolder(data);
            LPathJoin(folder, data, "Temp");
        }
        if (!LFolderExists(folder))
            return task.ReportFailure("Backup directory does not exist. Please check the folder name and try again.");
    }
    // Every source is encoded from a copy made here, and the folder is deleted on return together
    // with any copy left in it.
    LBackupWorkFolder copies("TempCopy");
    if (!copies.Path()[0]) return task.ReportFailureF("The backup could not be prepared:\n\n%s", LFailureText());

    task.SetStatusText(toDisc ? "Encoding audio" : "Copying file", 0);
    // This is each file's progress slice: to disc, the files share the first half (4 files get
    // 0.125 each); otherwise they share the whole bar. An empty list divides by 1 and skips the
    // loop, but a disc backup still writes the page and runs the burner.
    const double share = (toDisc ? 0.5 : 1.0) / static_cast<double>(request.paths.empty() ? 1 : request.paths.size());
    int lastAnswer = 0;  // an answer given "for all"
    std::vector<std::string> outputs;
    for (size_t i = 0; i < request.paths.size(); ++i) {
        if (task.IsCancelled()) return kLCancelled;
        const char* sourcePath = request.paths[i].c_str();
        LSubTaskContext step(task, share * static_cast<double>(i), share);
        task.SetStatusText(sourcePath, 1);

        char name[kLPathSize];
        LCopyFileRequest copy;
        LPathGetFileName(name, sourcePath);
        LCopyToBuffer260(copy.source, sourcePath);
        if (!LFileExists(sourcePath) || !LPathJoin(copy.destination, copies.Path(), name))
            return task.ReportFailure("File was not found.");
        const int copied = LCopyFileWithProgress(&step, &copy);
        if (copied == kLCancelled) return kLCancelled;
        if (copied != kLDone || !LFileExists(copy.destination)) return task.ReportFailure("File was not found.");

        char output[kLPathSize], title[kLPathSize];
        // The output keeps the source's title with the format's extension, so "a.dss" with
        // compression 1 becomes "a.mp3".
        LPathGetTitle(title, name);
        if (!LPathJoin(output, folder, title, kExtensions[compression])) {
            ::unlink(copy.destination);
            return task.ReportFailureF("The name \"%s\" is too long for the backup folder.", name);
        }
        // The disc folder is always fresh, so only a folder backup can clash with an existing
        // file.
        if (!toDisc && LFileExists(output)) {
            int answer = lastAnswer;
            if (!answer) {
                bool forAll = false;
                // Answer 1 overwrites, 3 cancels the job, and anything else (2 when there is no
                // question callback) skips the file; a nonzero answer given "for all" is reused
                // for later clashes.
                answer = request.askOverwrite ? request.askOverwrite(request.parentWindow, output, &forAll) : 2;
                if (forAll) lastAnswer = answer;
            }
            if (answer == 3) {
                ::unlink(copy.destination);
                return kLCancelled;
            }
            if (answer != 1) {
                ::unlink(copy.destination);
                continue;
            }
        }

        LSoundSource source = OpenByExtension(copy.destination, copies.Path());
        // A source that failed to open or reports no positive sample rate fails the whole job.
        if (source->Status() != 0 || source->SampleRate() <= 0) {
            source.ResetToNull();
            ::unlink(copy.destination);
            return task.ReportFailure("Audio could not be read from file");
        }
        char temporary[kLPathSize];
        // The conversion writes to the reserved temporary, and only a completed conversion is
        // renamed over the output, so an existing file is replaced only by a finished one.
        int result = ReserveTemporary(temporary, output)
                         ? Convert(step, compression, copy.destination, source, temporary)
                         : LFailErrno("Cannot write in", folder);
        source.ResetToNull();
        ::unlink(copy.destination);
        if (result == kLDone && ::rename(temporary, output) != 0) result = LFailErrno("Cannot write", output);
        if (result != kLDone) {
            ::unlink(temporary);
            if (result == kLCancelled) return kLCancelled;
            return task.ReportFailureF("Error encoding audio\n\n%s", LFailureText());
        }
        // Skipped files are not listed, so they never reach the disc.
        outputs.emplace_back(output);
    }
    // Encoding ends at half the bar for a disc backup, and the burner runs after that.
    task.SetProgress(toDisc ? 0.5 : 1.0);
    if (!toDisc) return kLDone;
    return BurnDisc(task, folder, outputs);
}
