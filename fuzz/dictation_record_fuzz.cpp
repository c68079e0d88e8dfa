// Reads arbitrary bytes as a dictation record file (".ddf" files come from
// other processes, imports and other machines), then writes what was read and
// reads it again: the writer's output must read back to the very same record,
// and writing it again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dictation/dictation_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LDictationRecordContents first;
    LDictationParseRecord(data, size, first);
    if (!first.headerLoaded) return 0;
    if (first.notes.Length() != first.header.notesLength) std::abort();
    if (first.attachments.GetCount() != first.header.attachmentCount) std::abort();
    if (first.header.sampleRate < 6000 || first.header.name[95] != 0 || first.header.statusText[63] != 0) std::abort();
    for (const LDictationAttachment& a : first.attachments)
        if (std::strlen(a.path) == 0 || std::strlen(a.path) > kLMaxAttachmentPath) std::abort();

    std::string written;
    LDictationSerializeRecord(first.header, first.notes, first.attachments, first.cuts, written);
    LDictationRecordContents second;
    LDictationParseRecord(reinterpret_cast<const std::uint8_t*>(written.data()), written.size(), second);
    if (!second.headerLoaded) std::abort();
    if (std::strcmp(first.notes.c_str(), second.notes.c_str()) != 0) std::abort();
    if (!first.attachments.SameAs(second.attachments) || !first.cuts.SameAs(second.cuts)) std::abort();
    std::string again;
    LDictationSerializeRecord(second.header, second.notes, second.attachments, second.cuts, again);
    if (again != written) std::abort();
    return 0;
}
