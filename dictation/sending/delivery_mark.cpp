#include "dictation/sending/delivery_mark.h"

#include <ctime>

#include "dictation/dictation_record.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/ini_file.h"

namespace {

// The mark in the dictation's key/value file.
constexpr const char* kDeliveredSection = "Send";
constexpr const char* kDeliveredKey = "Delivered";

}  // namespace

void LSendMarkDelivered(LDictation& d, const char* statusText) {
    if (!d.datPath[0]) return;
    if (!LIniSetString(d.datPath, kDeliveredSection, kDeliveredKey, statusText) || !LIniFlushFile(d.datPath))
        LDebugLog::Program().WriteF("The delivery of \"%s\" could not be recorded in \"%s\"", d.recordPath, d.datPath);
}

bool LSendFinishDelivered(LDictation& d) {
    char delivered[kLTextBufferSize] = {};
    if (!d.datPath[0] || !LIniGetString(d.datPath, kDeliveredSection, kDeliveredKey, "", delivered) || !delivered[0])
        return false;
    LDebugLog::Program().WriteF("\"%s\" was delivered before the last run ended; it is not sent again", d.recordPath);
    LCopyToBufferN(d.header.statusText, sizeof d.header.statusText, delivered);
    if (d.header.sentTime == 0) d.header.sentTime = static_cast<uint32_t>(std::time(nullptr));
    LIniSetString(d.datPath, "Delegate", "Sending", "false");
    LIniFlushFile(d.datPath);
    d.Save();
    return true;
}

bool LSendClearDeliveredMark(const char* ddfPath) {
    char datPath[kLPathSize];
    if (!ddfPath || !ddfPath[0]) return true;
    LPathReplaceExtension(datPath, ddfPath, ".dat");
    char delivered[kLTextBufferSize] = {};
    if (!LIniGetString(datPath, kDeliveredSection, kDeliveredKey, "", delivered) || !delivered[0]) return true;
    // Emptied rather than removed: another process's cache still answers a
    // removed key.
    return LIniSetString(datPath, kDeliveredSection, kDeliveredKey, "") && LIniFlushFile(datPath);
}
