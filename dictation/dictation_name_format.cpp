/*
 * Builds the default name of a dictation from its header and notes. A scanner walks the format,
 * and each token is replaced by one of four things: a header field, an identity or settings value,
 * a part of the created time in local time, or the text of a top-level element of the notes read
 * as XML. The notes are parsed at most once per call, and only when the first token that needs
 * them appears. The scanner stops the output at size - 1 bytes.
 */
#include "dictation/dictation_name_format.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/formatter.h"
#include "foundation/user_settings.h"
#include "foundation/template_expand.h"
#include "foundation/user_identity.h"
#include "foundation/xml_document.h"

// The bounds are strict. 34 gives "Low", 35 and 80 give "Normal", and 81 gives "High".
const char* LDictationPriorityWord(unsigned priority) {
    if (priority < 35) return "Low";
    if (priority > 80) return "High";
    return "Normal";
}

void LDictationExpandNameFormat(char* out, size_t size, const char* format, const LDictationHeader& header,
                                const char* notes) {
    // A null buffer or a zero size gets nothing written. Otherwise one byte is held back from the
    // scanner for the terminator.
    if (!out || size == 0) return;
    LTemplateScanner scanner(out, size - 1, format ? format : "");
    const LDictationHeader& h = header;
    const std::time_t created = static_cast<std::time_t>(h.created);
    struct tm local = {};
    // When localtime_r fails, the date tokens below fall back to 1970-01-01 00:00:00 instead of
    // reading an unfilled struct.
    const bool haveTime = localtime_r(&created, &local) != nullptr;
    std::unique_ptr<LXmlElement> notesXml;  // parsed once, when a token needs it

    while (scanner.Next()) {
        const char* token = scanner.Name();
        // The value is zeroed for each token, so a reader that writes nothing appends an empty
        // string.
        char value[kLTextBufferSize] = {};
        // Numbers are padded with zeros. With two digits, 7 becomes "07". With four, 999 becomes
        // "0999" and 2024 stays "2024".
        auto number = [&](bool fourDigits, int n) {
            if (fourDigits)
                LFormatToBuffer(value, "%04d", n);
            else
                LFormatToBuffer(value, "%02d", n);
        };
        if (std::strcmp(token, "userid") == 0) {
            LFormatToBuffer(value, "%u", h.userId);
        } else if (std::strcmp(token, "username") == 0) {
            LGetRegisteredUserName(value);
        } else if (std::strcmp(token, "usercompany") == 0) {
            kLUserCompany.Read(value);
        } else if (std::strcmp(token, "filenumber") == 0) {
            LFormatToBuffer(value, "%u", h.fileNumber);
        } else if (std::strcmp(token, "filename") == 0) {
            LCopyToBufferN(value, sizeof value, h.name);
        } else if (std::strcmp(token, "filepriority") == 0) {
            LCopyToBufferN(value, sizeof value, LDictationPriorityWord(h.priority));
        } else if (std::strcmp(token, "fileprioritypercent") == 0) {
            LFormatToBuffer(value, "%u", static_cast<unsigned>(h.priority));
        } else if (std::strcmp(token, "YYYY") == 0) {
            // tm_year counts from 1900 and tm_mon counts from 0, hence the +1900 here and the +1
            // on the month.
            number(true, haveTime ? local.tm_year + 1900 : 1970);
        } else if (std::strcmp(token, "MM") == 0) {
            number(false, haveTime ? local.tm_mon + 1 : 1);
        } else if (std::strcmp(token, "DD") == 0) {
            number(false, haveTime ? local.tm_mday : 1);
        } else if (std::strcmp(token, "HH") == 0) {
            number(false, haveTime ? local.tm_hour : 0);
        } else if (std::strcmp(token, "MIN") == 0) {
            number(false, haveTime ? local.tm_min : 0);
        } else if (std::strcmp(token, "SS") == 0) {
            number(false, haveTime ? local.tm_sec : 0);
        } else {
            // This branch is reached only by names not matched above, so a format made only of
            // fixed tokens never parses the notes.
            if (!notesXml) {
                notesXml = std::make_unique<LXmlElement>();
                LXmlDocument::Parse(notes ? notes : "", *notesXml);
            }
            // A token name the scanner flags as too long is never looked up and expands to
            // "[unknown]".
            const LXmlElement* element = scanner.NameTooLong() ? nullptr : notesXml->FindChildElement(token);
            LCopyToBufferN(value, sizeof value, element ? element->GetText() : "[unknown]");
        }
        scanner.AppendValue(value);
    }
}
