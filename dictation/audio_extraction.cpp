/*
 * Writes each chosen dictation's audio as a WAV file into a temporary folder, then passes the list
 * of files to LCompressAndCopyFiles, which backs them up. LExtractionFolder owns that folder and
 * deletes it whenever LExtractDictationAudio returns, so the backup has to finish inside the call.
 * The saves share the first half of the progress and the backup gets the second half.
 */
#include "dictation/audio_extraction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictation/dictation_record.h"
#include "dictation/sendable_file_builder.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

namespace {

// A private folder of our own in the caches folder, deleted with everything
// in it when the job ends.
class LExtractionFolder {
public:
    LExtractionFolder() {
        char caches[kLPathSize];
        LGetCachesFolder(caches);
        // mkdtemp replaces the trailing XXXXXX with a unique suffix; on failure the path is
        // cleared, so the caller can test Path()[0] and the destructor deletes nothing.
        if (LPathJoin(m_path, caches, "0XXXXXX") && mkdtemp(m_path)) return;
        LFailErrno("Cannot make a temporary folder in", caches);
        m_path[0] = 0;
    }
    ~LExtractionFolder() {
        if (m_path[0]) LDeleteFolderTree(m_path);
    }
    LExtractionFolder(const LExtractionFolder&) = delete;
    LExtractionFolder& operator=(const LExtractionFolder&) = delete;

    const char* Path() const { return m_path; }

private:
    char m_path[kLPathSize] = {};
};

bool Listed(const std::vector<std::string>& files, const char* path) {
    return std::find(files.begin(), files.end(), path) != files.end();
}

}  // namespace

void LDictationNameAsFileName(const LDictation& dictation, char* out) {
    if (!LMakeValidFileName(dictation.header.name, out)) std::strcpy(out, "Untitled");
}

LResult LExtractDictationAudio(LTaskContext& task, LExtractAudioRequest& request) {
    task.SetStatusText("Extracting audio", 0);
    LExtractionFolder folder;
    if (!folder.Path()[0]) return task.ReportFailureF("The audio could not be extracted:\n\n%s", LFailureText());

    LBackupAudioRequest backup;
    backup.parentWindow = request.parentWindow;
    backup.askOverwrite = request.askOverwrite;
    bool asked = false;
    const size_t count = request.dictations.GetCount();
    for (size_t i = 0; i < count; ++i) {
        LDictation& dictation = *request.dictations[i];
        // Dictation i gets a slice starting at 0.5*i/count, 0.5/count wide: with 4 dictations, i=2
        // runs from 0.25 to 0.375. An empty list never enters the loop, so count is never a zero
        // divisor.
        LSubTaskContext share(task, 0.5 * static_cast<double>(i) / count, 0.5 / count);
        share.SetStatusText(dictation.header.name, 0);

        char title[kLPathSize];
        LDictationNameAsFileName(dictation, title);
        LAudioSaveRequest save;
        save.dictation = &dictation;
        bool fits = LPathJoin(save.outputPath, folder.Path(), title, ".wav");
        // Only files this job has already saved count as clashes; numbering starts at 2 ("Title
        // (2).wav", then "(3)") and goes on until a name is free. asked limits the question to
        // once per job, and a refusal ends the whole job.
        for (unsigned long long n = 2; fits && Listed(backup.paths, save.outputPath); ++n) {
            if (!asked) {
                asked = true;
                if (request.askToNumber && !request.askToNumber(request.parentWindow)) return kLCancelled;
            }
            char suffix[kLTextBufferSize];
            LFormatToBuffer(suffix, " (%llu).wav", n);
            fits = LPathJoin(save.outputPath, folder.Path(), title, suffix);
        }
        // A name too long for the path buffer fails the job rather than being cut.
        if (!fits) {
            LFailF("The file name of \"%s\" does not fit in a path of 259 bytes", dictation.header.name);
            return task.ReportFailureF("The following dictation could not be saved:\n\n%s", dictation.header.name);
        }

        // The save's own status lines stay below the dictation's name.
        LSubTaskContext step(share, 0.0, 1.0);
        const int result = LSaveDictationInRecipientFormat(step, save);
        if (result == kLCancelled) return kLCancelled;
        if (result != kLDone) {
            task.ReportMessageF("The following dictation could not be saved:\n\n%s", dictation.header.name);
            return kLFailed;
        }
        backup.paths.emplace_back(save.outputPath);
    }

    task.SetStatusText("Backing up audio", 0);
    LSubTaskContext copy(task, 0.5, 0.5);
    return LCompressAndCopyFiles(copy, backup);
}
