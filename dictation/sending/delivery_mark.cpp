#include "dictation/sending/delivery_mark.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "dictation/dictation_record.h"
#include "dictation/sending/recipient_settings.h"
#include "dictation/sending/sent_log.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/smtp_client.h"

namespace {

// The mark and the built file in the dictation's key/value file.
constexpr const char* kDeliveredSection = "Send";
constexpr const char* kDeliveredKey = "Delivered";
constexpr const char* kBuiltFileKey = "File";
// The e-mail's addresses, count lists ("Reachedcount", "Reached1", ...).
constexpr const char* kReachedName = "Reached";
constexpr const char* kMissedName = "Missed";
// More than a recipient's address list can hold.
constexpr int kMaxAddresses = 256;

bool WriteAddresses(const char* datPath, const char* name, const std::vector<std::string>& addresses) {
    bool written = true;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string key = name + std::to_string(i + 1);
        written = LIniSetString(datPath, kDeliveredSection, key.c_str(), addresses[i].c_str()) && written;
    }
    return LIniSetCount(datPath, kDeliveredSection, name, static_cast<int>(addresses.size())) && written;
}

std::vector<std::string> ReadAddresses(const char* datPath, const char* name) {
    std::vector<std::string> addresses;
    const int count = LIniGetCount(datPath, kDeliveredSection, name);
    for (int i = 1; i <= count && i <= kMaxAddresses; ++i) {
        char address[kLTextBufferSize] = {};
        const std::string key = name + std::to_string(i);
        if (LIniGetString(datPath, kDeliveredSection, key.c_str(), "", address) && address[0])
            addresses.emplace_back(address);
    }
    return addresses;
}

// The addresses a send finished after its run ended did not reach, told as
// the send would have told them.
void TellMissedAddresses(LTaskContext& task, const char* datPath) {
    const std::vector<std::string> missed = ReadAddresses(datPath, kMissedName);
    if (missed.empty()) return;
    std::string reached;
    for (const std::string& address : ReadAddresses(datPath, kReachedName))
        reached += (reached.empty() ? "<" : ", <") + address + ">";
    std::vector<std::string> lines;
    for (const std::string& address : missed)
        lines.push_back("<" + address + "> was not reached: the send ended before it got the message.");
    task.ReportMessage(LSmtpSentToOnlyText("", reached, lines).c_str());
}

// The recorded file, when it is one the send job built beside the dictation
// (a regular file of a sendable kind in the dictation's own folder): a value
// that names anything else is never copied or removed.
bool BuiltFileOf(const LDictation& d, char (&path)[kLPathSize]) {
    path[0] = 0;
    if (!LIniGetString(d.datPath, kDeliveredSection, kBuiltFileKey, "", path) || !path[0]) return false;
    char folder[kLPathSize], own[kLPathSize], extension[kLPathSize];
    LPathGetFolder(folder, path);
    d.GetFolder(own);
    LPathGetExtension(extension, path);
    bool sendable = false;
    for (const char* kind : {".dct", ".wav", ".mp3"})
        sendable = sendable || strcasecmp(extension, kind) == 0;
    struct stat st = {};
    return sendable && std::strcmp(folder, own) == 0 && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void LSendMarkDelivered(LDictation& d, const char* statusText) {
    // The row before the mark: a run that ends between the two delivers the
    // dictation again at the next start, and that delivery has its own row.
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, d.header.recipient);
    LAppendSentLog(d, key);  // a failure is in the debug log; the send stands
    if (!d.datPath[0]) return;
    if (!LIniSetString(d.datPath, kDeliveredSection, kDeliveredKey, statusText) || !LIniFlushFile(d.datPath))
        LDebugLog::Program().WriteF("The delivery of \"%s\" could not be recorded in \"%s\"", d.recordPath, d.datPath);
}

void LSendRecordAddresses(LDictation& d, const std::vector<std::string>& reached,
                          const std::vector<std::string>& missed) {
    if (!d.datPath[0]) return;
    // The missed ones first: a run that ends between the two lists leaves
    // the address just reached in neither, never told as missed.
    if (!WriteAddresses(d.datPath, kMissedName, missed) || !WriteAddresses(d.datPath, kReachedName, reached) ||
        !LIniFlushFile(d.datPath))
        LDebugLog::Program().WriteF("The addresses \"%s\" reached could not be recorded in \"%s\"", d.recordPath,
                                    d.datPath);
}

bool LSendHasMissedAddresses(const char* ddfPath) {
    char datPath[kLPathSize], delivered[kLTextBufferSize] = {};
    if (!ddfPath || !ddfPath[0]) return false;
    LPathReplaceExtension(datPath, ddfPath, ".dat");
    // Without the mark the send was not delivered: its next attempt sends
    // to every address, and none is owed a telling.
    return LIniGetCount(datPath, kDeliveredSection, kMissedName) > 0 &&
           LIniGetString(datPath, kDeliveredSection, kDeliveredKey, "", delivered) && delivered[0];
}

bool LSendForgetMissedAddresses(const char* ddfPath) {
    char datPath[kLPathSize];
    if (!ddfPath || !ddfPath[0]) return true;
    LPathReplaceExtension(datPath, ddfPath, ".dat");
    if (LIniGetCount(datPath, kDeliveredSection, kMissedName) == 0) return true;
    if (LIniSetCount(datPath, kDeliveredSection, kMissedName, 0) && LIniFlushFile(datPath)) return true;
    LDebugLog::Program().WriteF("That the addresses \"%s\" missed were told could not be recorded in \"%s\"", ddfPath,
                                datPath);
    return false;
}

void LSendRecordBuiltFile(LDictation& d, const char* path) {
    if (!d.datPath[0]) return;
    if (!LIniSetString(d.datPath, kDeliveredSection, kBuiltFileKey, path) || !LIniFlushFile(d.datPath))
        LDebugLog::Program().WriteF("The send file of \"%s\" could not be recorded in \"%s\"", d.recordPath, d.datPath);
}

bool LSendFinishDelivered(LTaskContext& task, LDictation& d) {
    char delivered[kLTextBufferSize] = {};
    if (!d.datPath[0] || !LIniGetString(d.datPath, kDeliveredSection, kDeliveredKey, "", delivered) || !delivered[0])
        return false;
    LDebugLog::Program().WriteF("\"%s\" was delivered before the last run ended; it is not sent again", d.recordPath);
    // The copy goes before the removal: a run that ends between the two
    // makes the copy again, and none is made once the file is gone.
    char built[kLPathSize];
    if (BuiltFileOf(d, built)) {
        char key[kLRecipientKeySize];
        LRecipientMakeKey(key, d.header.recipient);
        LSendKeepBackupCopy(task, key, built);
        LSendRemoveBuiltFile(built);
    }
    LCopyToBufferN(d.header.statusText, sizeof d.header.statusText, delivered);
    if (d.header.sentTime == 0) d.header.sentTime = static_cast<uint32_t>(std::time(nullptr));
    LIniSetString(d.datPath, "Delegate", "Sending", "false");
    LIniFlushFile(d.datPath);
    d.Save();
    TellMissedAddresses(task, d.datPath);
    return true;
}

bool LSendClearDeliveredMark(const char* ddfPath) {
    char datPath[kLPathSize];
    if (!ddfPath || !ddfPath[0]) return true;
    LPathReplaceExtension(datPath, ddfPath, ".dat");
    bool changed = false, cleared = true;
    for (const char* key : {kDeliveredKey, kBuiltFileKey}) {
        char value[kLPathSize] = {};
        if (!LIniGetString(datPath, kDeliveredSection, key, "", value) || !value[0]) continue;
        // Emptied rather than removed: another process's cache still answers
        // a removed key.
        cleared = LIniSetString(datPath, kDeliveredSection, key, "") && cleared;
        changed = true;
    }
    for (const char* name : {kReachedName, kMissedName}) {
        if (LIniGetCount(datPath, kDeliveredSection, name) == 0) continue;
        cleared = LIniSetCount(datPath, kDeliveredSection, name, 0) && cleared;
        changed = true;
    }
    return !changed || (LIniFlushFile(datPath) && cleared);
}

void LSendKeepBackupCopy(LTaskContext& task, const char* recipientKey, const char* builtFile) {
    if (!kLRecipientBackup.At(recipientKey).On()) return;
    char backupFolder[kLTextBufferSize], name[kLTextBufferSize];
    kLRecipientBackupFolder.At(recipientKey).Read(backupFolder);
    LPathGetFileName(name, builtFile);
    LCopyFileRequest copy;
    LCopyToBuffer260(copy.source, builtFile);
    if (!backupFolder[0] || !LPathJoin(copy.destination, backupFolder, name)) return;
    if (LCopyFileWithProgress(&task, &copy) == kLFailed)
        LDebugLog::Program().WriteF("The backup copy of \"%s\" could not be made: %s", builtFile, LFailureText());
}

void LSendRemoveBuiltFile(const char* builtFile) {
    if (builtFile[0] && unlink(builtFile) != 0 && errno != ENOENT)
        LDebugLog::Program().WriteF("The send file \"%s\" could not be removed: %s", builtFile, std::strerror(errno));
}
