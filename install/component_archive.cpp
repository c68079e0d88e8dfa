/*
 * Checks a downloaded archive against a shipped SHA-256 list, makes a private work folder and
 * unpacks the archive there with `unzip`. The three functions share no state and do not call one
 * another, so the caller sets the order. The first two record failures through the LFail helpers
 * and return false. LUnzipArchive reports to the task instead and returns its LResult.
 */
#include "install/component_archive.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/child_process.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "platform/digest/file_digest.h"

namespace {

// Unpacking never runs for ever; a component archive unpacks in seconds.
constexpr uint32_t kUnzipTimeLimitMs = 10 * 60 * 1000;

// Upper- or lower-case digits both pass, but the caller lowercases each word first. A blank line
// gives an empty word, which fails the length test and is skipped.
bool IsHexDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool LIsArchiveChecksumListed(const char* archivePath, const char* listPath) {
    std::string digest;
    std::string digestFailure;
    // Each list word is lowercased before the comparison, so a match also needs this digest in
    // lowercase hex.
    if (!LSha256OfFile(archivePath, &digest, &digestFailure)) {
        LFailText(digestFailure.c_str());
        return false;
    }
    FILE* list = std::fopen(listPath, "re");
    if (!list) {
        LFailF("The list of component checksums \"%s\" cannot be read.", listPath);
        return false;
    }
    char line[1024];
    bool found = false;
    // A line longer than 1023 characters comes back in pieces, and the first word of each piece is
    // tested. The loop stops at the first match.
    while (!found && std::fgets(line, sizeof line, list)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '#') continue;
        std::string word;
        // Only the first whitespace-separated word counts; the file name after it is ignored.
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p++))));
        found = IsHexDigest(word) && word == digest;
    }
    std::fclose(list);
    if (!found)
        LFailF("The archive \"%s\" (SHA-256 %s) is not one of the archives this program knows; it was not installed.",
               archivePath, digest.c_str());
    return found;
}

bool LMakePrivateWorkFolder(const char* parent, char* out) {
    if (!LPathJoin(out, parent, "0XXXXXX")) {
        LFail("The path is too long for a work folder in", parent);
        return false;
    }
    if (!::mkdtemp(out)) {
        LFailErrno("Cannot make a work folder in", parent);
        // Empties out so the caller is not left with the unexpanded template.
        out[0] = 0;
        return false;
    }
    ::chmod(out, 0700);
    return true;
}

LResult LUnzipArchive(LTaskContext& task, const char* archivePath, const char* folder) {
    std::string unzip;
    if (!LFindProgramOnPath("unzip", &unzip))
        return task.ReportFailureF("The program \"unzip\" is needed to unpack \"%s\" but is not installed. Install "
                                   "the Debian package \"unzip\" and try again.",
                                   archivePath);
    int exitCode = -1;
    // The program and its arguments are passed as a vector, with no shell between. "-o" overwrites
    // existing files without a prompt, and the run ends after ten minutes.
    const LResult result =
        LRunProgramWithTask(&task, {unzip, "-qq", "-o", archivePath, "-d", folder}, kUnzipTimeLimitMs, &exitCode);
    // A cancellation or a run failure is passed on as it is, before the exit code is looked at.
    if (result != kLDone) return result;
    if (exitCode != 0)
        return task.ReportFailureF("The archive \"%s\" could not be unpacked (unzip ended with status %d).",
                                   archivePath, exitCode);
    return kLDone;
}
