/*
 * Holds the three compiled-in tables of tasks, programs and bundles, and answers lookups on them
 * by exact key with a linear scan on every call. A program has a build for this system exactly
 * when its key has a bundle row, and it counts as installed when that bundle name is found on
 * PATH. The button label, the page choice and the entry order build on these two tests. The
 * address functions join paths onto the maker's web address. Random picks go through a
 * function-local pointer that tests may replace, with the C generator as the fallback.
 */
#include "app/dialogs/other_programs/other_programs_catalogue.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "app/dialogs/other_programs/suite_usage_settings.h"
#include "foundation/child_process.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/program_launcher.h"
#include "foundation/settings_store.h"
#include "install/random_seed.h"
#include "net/email_settings.h"

namespace {

// clang-format off
constexpr LSuiteTask kSuiteTasks[] = {
    {"Popular", "Sonavel", "Edit a recording", nullptr},
    {"Popular", "Scribwell", "Transcribe a dictation", nullptr},
    {"Popular", "Framewise", "Edit a home video", nullptr},
    {"Popular", "Pixelbay", "Touch up a photo", nullptr},
    {"Popular", "Ledgerly", "Send an invoice", nullptr},
    {"Audio", "Sonavel", "Cut and join audio files", nullptr},
    {"Audio", "Sonavel", "Remove noise from a recording", nullptr},
    {"Audio", "Tallyrec", "Record a band on many tracks", nullptr},
    {"Audio", "Tonewise", "Convert music between formats", nullptr},
    {"Audio", "VantrelBurn", "Burn an audio CD", nullptr},
    {"Dictation", "Vantrel", "Record a dictation", nullptr},
    {"Dictation", "Scribwell", "Play dictations while typing", nullptr},
    {"Dictation", "Quillpad", "Turn speech into notes", nullptr},
    {"Dictation", "Sonavel", "Clean up a dictation", nullptr},
    {"Business", "Ledgerly", "Keep track of invoices", nullptr},
    {"Business", "Rostera", "Plan staff shifts", nullptr},
    {"Business", "Scribwell", "Type up meeting minutes", nullptr},
    {"Business", "Docuvert", "Turn documents into PDF", nullptr},
    {"Video", "Framewise", "Cut a video", nullptr},
    {"Video", "Framewise", "Add titles to a video", nullptr},
    {"Video", "Clipmorph", "Convert a video for a phone", nullptr},
    {"Video", "VantrelBurn", "Burn a video DVD", nullptr},
    {"Graphics", "Pixelbay", "Resize a batch of photos", nullptr},
    {"Utilities", "Diskpolish", "Free up disk space", nullptr},
    {"Utilities", "VantrelBurn", "Back up files to disc", nullptr},
    {"Converters", "Tonewise", "Convert WAV to MP3", nullptr},
    {"Converters", "Clipmorph", "Convert video formats", nullptr},
    {"Converters", "Docuvert", "Convert a document", nullptr},
    {"Converters", "Quillpad", "Convert speech to text", nullptr},
    {"Converters", "Unlisted", "A task of a program not in the table", nullptr},
};

// A rank of 0 means unranked; LSuiteEntryGoesBefore puts the higher ranks first. A page that
// starts with '+' loses the '+' in LSuiteProgramPageUrl.
constexpr LSuiteProgram kSuitePrograms[] = {
    {"Vantrel", "Vantrel Dictate Digital Dictation Software", "vantrel", "vantrel", 900,
     "Record, edit and send dictations to your typist by e-mail, FTP or a shared folder."},
    {"Sonavel", "Sonavel Audio Editor", "sonavel", "sonavel", 800,
     "Edit audio with a waveform view: cut, copy, paste, add effects and save in the common formats."},
    {"Scribwell", "Scribwell Transcription Player", "scribwell", "scribwell", 700,
     "Play back dictations and recordings at your own pace, with a foot pedal or hot keys, while you type."},
    {"Framewise", "Framewise Video Editor", "framewise", "framewise", 600,
     "Put together videos from clips, pictures and music, with transitions and titles."},
    {"Pixelbay", "Pixelbay Photo Editor", "pixelbay", "pixelbay", 500,
     "Crop, retouch and resize photos one at a time or a whole folder at once."},
    {"Ledgerly", "Ledgerly Invoice Manager", "ledgerly", "ledgerly", 400,
     "Write quotes and invoices, keep track of payments and print statements for your clients."},
    {"Tallyrec", "Tallyrec Multi-Track Recorder", "tallyrec", "tallyrec", 300,
     "Record and mix many tracks at once, from a voice-over to a whole band."},
    {"Tonewise", "Tonewise Audio Converter", "tonewise", "tonewise", 200,
     "Convert audio files between WAV, MP3, FLAC and many more formats, one file or thousands."},
    {"Quillpad", "Quillpad Speech Notes", "quillpad", "+quillpad", 0,
     "Speak your notes and see them written down, ready to edit and share."},
    {"Rostera", "Rostera Staff Scheduler", "rostera", "+rostera", 0,
     "Plan shifts and rosters for your team and send everyone their hours."},
    {"Clipmorph", "Clipmorph Video Converter", "clipmorph", "clipmorph", 0,
     "Convert videos for phones, tablets and the web, and pull the sound out of a video."},
    {"Diskpolish", "Diskpolish Disk Cleaner", "diskpolish", "+diskpolish", 0,
     "Find the files that fill your disk and remove the ones you no longer need."},
    {"VantrelBurn", "Vantrel Burn Disc Burning Software", "vantrelburn", "burn", 0,
     "Burn audio CDs, data discs and video DVDs, and copy discs."},
    {"Docuvert", "docuvert Document Converter", "docuvert", "docuvert", 0,
     "Turn documents, spreadsheets and pictures into PDF files and back."},
};

// Columns: the program key, the bundle name searched on PATH, then the long and the short download
// word.
constexpr LSuiteBundle kSuiteBundles[] = {
    {"Vantrel", "vantrel-dictate", "vantrel", "vd"},
    {"Sonavel", "sonavel", "sonavel", "snv"},
    {"Scribwell", "scribwell", "scribwell", "scw"},
    {"Framewise", "framewise", "framewise", "fwv"},
    {"Tonewise", "tonewise", "tonewise", "tnw"},
    {"VantrelBurn", "vantrelburn", "vantrelburn", "burn"},
};
// clang-format on

LSuiteRandomSource& SuiteRandomSource() {
    // Null selects std::rand; only LSuiteSetRandomSourceForTesting changes it.
    static LSuiteRandomSource source = nullptr;
    return source;
}

// The row of a table whose key is the key (exact), or null.
template <class Row, std::size_t N> const Row* SuiteFindRow(const Row (&table)[N], const char* key) {
    // A null key finds nothing. Otherwise the first row with that exact, case-sensitive key wins,
    // so "sonavel" does not match "Sonavel".
    if (!key) return nullptr;
    for (const Row& row : table)
        if (std::strcmp(row.key, key) == 0) return &row;
    return nullptr;
}

const LSuiteBundle* SuiteFindBundle(const char* key) {
    return SuiteFindRow(kSuiteBundles, key);
}

// Matches on the bundle name, not the key. For example "vantrel-dictate" gives "vantrel", or "vd"
// when shortWord is set. An unknown name is copied and lowered, so "Foo" gives "foo". A null name
// counts as empty.
void SuiteGetWord(char* out, const char* bundleName, bool shortWord) {
    const char* name = bundleName ? bundleName : "";
    for (const LSuiteBundle& row : kSuiteBundles) {
        if (std::strcmp(row.bundle, name) == 0) {
            LCopyToBufferN(out, kLSettingsTextSize, shortWord ? row.shortDownload : row.download);
            return;
        }
    }
    LCopyToBufferN(out, kLSettingsTextSize, name);
    LStringToLower(out);
}

}  // namespace

std::span<const LSuiteTask> LSuiteTasks() {
    return kSuiteTasks;
}

std::span<const LSuiteProgram> LSuitePrograms() {
    return kSuitePrograms;
}

std::span<const LSuiteBundle> LSuiteBundles() {
    return kSuiteBundles;
}

const LSuiteProgram* LSuiteFindProgram(const char* key) {
    return SuiteFindRow(kSuitePrograms, key);
}

const char* LSuiteProgramBundleName(const char* key) {
    const LSuiteBundle* row = SuiteFindBundle(key);
    // For example "Vantrel" gives "vantrel-dictate", while "Pixelbay" has no row and comes back
    // unchanged.
    return row ? row->bundle : key;
}

void LSuiteGetDownloadWord(char* out, const char* bundleName) {
    SuiteGetWord(out, bundleName, false);
}

void LSuiteGetShortDownloadWord(char* out, const char* bundleName) {
    SuiteGetWord(out, bundleName, true);
}

bool LSuiteHasLinuxBuild(const char* key) {
    return SuiteFindBundle(key) != nullptr;
}

bool LSuiteIsProgramInstalled(const char* key) {
    const LSuiteBundle* row = SuiteFindBundle(key);
    std::string path;
    // A key without a bundle row is never installed, and PATH is not searched for it. The found
    // path is not used.
    return row && LFindProgramOnPath(row->bundle, &path);
}

// A program that is not installed goes before an installed one. Among the ranked ones, 900 goes
// before 800. Two equal nonzero ranks give false both ways. Two unranked ones compare by full name
// without case, so "Clipmorph Video Converter" goes before "docuvert Document Converter".
bool LSuiteEntryGoesBefore(const LSuiteProgram& a, bool aInstalled, const LSuiteProgram& b, bool bInstalled) {
    if (aInstalled != bInstalled) return !aInstalled;
    if ((a.rank != 0) != (b.rank != 0)) return a.rank != 0;
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.rank != 0) return false;
    return strcasecmp(a.name, b.name) < 0;
}

const char* LSuiteActionLabel(const char* key, bool installed) {
    if (!LSuiteHasLinuxBuild(key)) return "Web Page";
    return installed ? "Run It Now" : "Open App";
}

std::string LSuiteProgramPageUrl(const LSuiteProgram& program) {
    // Only one leading '+' is dropped, so "+quillpad" gives the maker's address followed by
    // "/quillpad/".
    const char* page = program.page[0] == '+' ? program.page + 1 : program.page;
    return LMakerWebAddress("/") + page + "/";
}

std::string LSuiteSearchUrl(const char* text) {
    constexpr std::size_t kQueryLimit = 259;
    // The query is cut at 259 characters of encoded text; the header says the cut falls on a whole
    // escape.
    const std::string query = LUrlEncodedCut(text, kQueryLimit);
    char host[kLSettingsTextSize];
    LGetMakerHost(host);
    std::string url = LMakerWebAddress("/software/search.html") + "?q=" + query + "&site=" + LUrlEncoded(host);
    // The mail parameter is added only when the encoded account is not empty.
    if (const std::string account = LGetSystemMailAccountEncoded(); !account.empty()) url += "&email=" + account;
    return url;
}

std::string LSuiteSoftwareIndexUrl() {
    return LMakerWebAddress("/software/index.html");
}

std::string LSuiteNewsletterUrl() {
    std::string url = LMakerWebAddress("/software/newsletter.html");
    // The same rule applies here, but with "?", because this address has no other query.
    if (const std::string account = LGetSystemMailAccountEncoded(); !account.empty()) url += "?email=" + account;
    return url;
}

std::string LSuiteCannotLaunchText() {
    return std::string(kLSuiteProductTitle) +
           " cannot launch the program required to perform the selected task. Please go to " +
           LSuiteSoftwareIndexUrl() + " to download it and try again.";
}

void LSuiteRecordLinkUse(const char* key, const char* tab, const char* task, bool installed) {
    // Adds one to the installed counter or to the other counter, then counts the link record for
    // this key, tab and task.
    LSuiteAddUsage(installed ? kLSuiteRunsInstalled : kLSuiteRunsOther, 1);
    LSuiteCountLinkRecord(key, tab, task);
}

void LSuiteSetRandomSourceForTesting(LSuiteRandomSource source) {
    SuiteRandomSource() = source;
}

void LSuiteSeedRandom() {
    // Only the default generator is seeded, so a test's source keeps giving its own sequence.
    if (!SuiteRandomSource()) LSeedRandom();
}

int LSuiteRandom() {
    // The source is read on every call, so a test can swap it between fills.
    LSuiteRandomSource source = SuiteRandomSource();
    return source ? source() : std::rand();
}
