/*
 * Builds the clause that tells the person what a kept change would do. With no listed dictation it
 * gives the name, whether there are notes, and the priority. Otherwise it compares the name,
 * notes, priority and audio with the listed dictation and joins the differences into one sentence.
 */
#include "dictation/kept_change_description.h"

#include <cstring>
#include <string>

#include "dictation/dictation_name_format.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_record_file.h"

namespace {

std::string CutsBytes(const LDictationAudioCutList& cuts) {
    std::string bytes;
    // Only the cuts vary between two calls, because the header, notes and attachments are always
    // empty. The audio is therefore compared as the bytes the record writer gives for the cuts
    // alone.
    LDictationSerializeRecord(LDictationHeader(), LStringLongTemplate<char>(), LDictationAttachmentList(), cuts, bytes);
    return bytes;
}

}  // namespace

std::string LDescribeKeptChange(const LDictationRecordContents& kept, const LDictation* listed) {
    const LDictationHeader& header = kept.header;
    const std::string priority = LDictationPriorityWord(header.priority);
    if (!listed)
        return std::string("it would name it \"") + header.name + "\", with " +
               (kept.notes.IsEmpty() ? "no notes" : "notes") + " and priority " + priority;
    std::string text = std::strcmp(header.name, listed->header.name) == 0
                           ? std::string("it keeps the name \"") + header.name + "\""
                           : std::string("it would name it \"") + header.name + "\"";
    std::string differ;
    int count = 0;
    const auto add = [&](bool differs, const char* what) {
        if (!differs) return;
        differ += std::string(count == 0 ? "" : ", ") + what;
        ++count;
    };
    add(std::strcmp(kept.notes.c_str(), listed->notes.c_str()) != 0, "its notes");
    add(header.priority != listed->header.priority, "its priority");
    add(CutsBytes(kept.cuts) != CutsBytes(listed->cuts), "its audio");
    // With two or three differences the last separator becomes "and": "its notes, its priority,
    // its audio" reads "its notes, its priority and its audio".
    if (count > 1) differ.replace(differ.rfind(", "), 2, " and ");
    if (count == 0) return text + "; its notes, priority and audio are as they are now";
    // The verb is "differ" for several differences and for "its notes" alone; the priority or the
    // audio alone takes "differs".
    text += "; " + differ + (count > 1 || differ == "its notes" ? " differ" : " differs");
    if (header.priority != listed->header.priority)
        text += std::string(" (its priority would be ") + priority + ", now " +
                LDictationPriorityWord(listed->header.priority) + ")";
    return text;
}
