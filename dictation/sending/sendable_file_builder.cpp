/*
 * Builds the file that is sent for a dictation, or for one part of a split dictation, in the
 * format its recipient asks for. LMakeSendFile names the output in the Send folder and hands it to
 * one of three savers: the container (LSaveDictationAsDct), a codec file in the recipient's wave
 * format, or MP3. Each saver runs the dictation's save worker into a sink made for the output
 * path. The container saver first writes its audio to a temporary file in the recipient's
 * container format, loads those bytes, then writes them with the sender details and uniquely named
 * attachments. The MP3 saver needs an encoder component, found through a replaceable installer
 * hook.
 */
#include "dictation/sending/sendable_file_builder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <cstring>

#include "audio/formats/codec_sink.h"
#include "audio/formats/external_decoder.h"
#include "audio/formats/mp3_encoder_sink.h"
#include "dictation/data_folders.h"
#include "dictation/dct_channel_audio.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_save_audio.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/user_settings.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

namespace {

// The component LSaveDictationAsMp3 asks for before it writes anything; when the hook cannot find
// it, the MP3 save fails with a message.
constexpr const char* kMp3Component = "mp3el4";
// The container's audio format file; containers of earlier versions took the
// WAV format file, which stays the fallback.
constexpr const char* kDctCodecKey = "Codec DCT";
constexpr const char* kWavCodecKey = "Codec";

// The default hook looks up the component's program and copies its path into outPath, cut to
// kLPathSize bytes; the third argument is ignored.
bool DefaultInstaller(const char* component, char* outPath, void*) {
    std::string program;
    if (!LFindComponentProgram(component, &program)) return false;
    LCopyToBufferN(outPath, kLPathSize, program.c_str());
    return true;
}

// Atomic so that LSetComponentInstaller can swap the hook while another thread calls
// LIsComponentInstalled; it never holds null, because setting null restores DefaultInstaller.
std::atomic<LComponentInstaller> g_installer{&DefaultInstaller};

// Copies the codec header into the sink's record in the order tag, channels, rate, byte rate,
// block align, bits; the tag is narrowed to int16_t.
LWaveFormatRecord ToSinkFormat(const LCodecFormat& f) {
    const LWaveFormatHeader& h = f.header;
    return {static_cast<int16_t>(h.formatTag), h.channels, h.sampleRate, h.byteRate, h.blockAlign, h.bitsPerSample};
}

// The request keeps a pointer to d, not a copy, so d must outlive it; codecKey keeps its default,
// and the container saver sets it afterwards.
LAudioSaveRequest MakeAudioRequest(LDictation& d, const char* outputPath, uint32_t partIndex, uint32_t partCount) {
    LAudioSaveRequest audio;
    audio.dictation = &d;
    LCopyToBufferN(audio.outputPath, sizeof audio.outputPath, outputPath);
    audio.partIndex = partIndex;
    audio.partCount = partCount;
    return audio;
}

// Runs the save worker into a sink made for the output path.
LResult SaveWithSink(LTaskContext& task, const LAudioSaveRequest& request, LSoundSink& sink) {
    // The memcpy copies the whole of save.outputPath, so request.outputPath must be at least that
    // large.
    LSaveAudioRequest save;
    save.dictation = request.dictation;
    std::memcpy(save.outputPath, request.outputPath, sizeof save.outputPath);
    save.partIndex = request.partIndex;
    save.partCount = request.partCount;
    return LSaveDictationAudio(task, save, sink);
}

LResult SaveInFormat(LTaskContext& task, const LAudioSaveRequest& request, const LCodecFormat& format) {
    LSoundSink sink = LCreateCodecSink(request.outputPath, ToSinkFormat(format));
    const LResult result = SaveWithSink(task, request, sink);
    // This runs even when the save failed or was cancelled, and the save's result is returned
    // unchanged.
    sink.ResetToNull();  // completes the file's header
    return result;
}

bool FileExists(const char* path) {
    return ::access(path, F_OK) == 0;
}

}  // namespace

void LSetComponentInstaller(LComponentInstaller installer) {
    g_installer.store(installer ? installer : &DefaultInstaller);
}

// outPath is cleared first, so a hook that returns false leaves it empty; it must hold kLPathSize
// bytes.
bool LIsComponentInstalled(const char* component, char* outPath) {
    outPath[0] = 0;
    return g_installer.load()(component, outPath, nullptr);
}

// ---- Sender details and attachment names --------------------------------------------

bool LDictationGetSenderInfo(const LDictation& dictation, LDctInfo& info, bool withAttachments) {
    // Cleared first so nothing from an earlier use of info remains; the priority is capped at 100.
    info.Clear();
    info.userId = dictation.header.userId;
    info.fileNumber = dictation.header.fileNumber;
    LCopyToBufferN(info.name, sizeof info.name, dictation.header.name);
    info.created = dictation.header.created;
    info.priority = std::min<uint8_t>(dictation.header.priority, 100);
    info.notes = dictation.notes;
    kLUserName.Read(info.senderName);
    kLUserEmail.Read(info.email);
    LGetSenderCompany(info.company);
    kLUserPhone.Read(info.phone);
    kLUserCellPhone.Read(info.cellPhone);
    kLUserFax.Read(info.fax);
    kLUserAddress1.Read(info.address1);
    kLUserAddress2.Read(info.address2);
    kLUserAddress3.Read(info.address3);
    kLUserAddress4.Read(info.address4);
    if (!withAttachments) return true;
    LDefaultTaskContext task;
    for (const LDictationAttachment& a : dictation.attachments) {
        char name[kLPathSize];
        LPathGetFileName(name, a.path);
        LDctAttachment* attachment = info.attachments.Add(name);
        // Add runs before the load, so on failure info keeps the attachments added so far, the
        // failed one included. These are plain file names, not made unique, and the loads get no
        // progress or cancel from a caller.
        if (LLoadAttachmentFile(task, attachment->bytes, a.path) != 0) return false;
    }
    return true;
}

// Copies at most maxNames file names, in attachment order, and returns how many were copied.
size_t LCopyAttachmentPaths(const LDictation& dictation, char (*names)[260], size_t maxNames) {
    size_t n = 0;
    for (const LDictationAttachment& a : dictation.attachments) {
        if (n >= maxNames) break;
        LPathGetFileName(names[n], a.path);
        ++n;
    }
    return n;
}

void LMakeUniqueAttachmentName(char* name, const char* original, int* counter) {
    // The counter rises before it is used, so the first new name carries " (1)".
    ++*counter;
    char title[kLPathSize], extension[kLPathSize];
    LPathGetExtension(extension, original);
    const size_t titleLength = std::strlen(original) - std::strlen(extension);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (%d)", *counter);
    // Shorten the title, never the counter or the extension, so that every
    // new name differs from the last.
    size_t room =
        259 > std::strlen(suffix) + std::strlen(extension) ? 259 - std::strlen(suffix) - std::strlen(extension) : 0;
    // For example, the suffix " (12)" (5 bytes) and a 4-byte extension leave room for 250 bytes,
    // so a 300-byte title is cut to 250. The limit of 259 keeps the name within the 260-byte rows.
    size_t keep = std::min(titleLength, room);
    // Steps back while original[keep] is a UTF-8 continuation byte (10xxxxxx), so the cut never
    // splits a multi-byte character.
    while (keep > 0 && (static_cast<unsigned char>(original[keep]) & 0xC0) == 0x80)
        --keep;
    std::memcpy(title, original, keep);
    title[keep] = 0;
    LFormatToBufferN(name, kLPathSize, "%s%s%s", static_cast<const char*>(title), static_cast<const char*>(suffix),
                     static_cast<const char*>(extension));
}

// Entry 0 is never renamed. Each later entry that equals any other is rebuilt from its original
// with a rising counter, for at most 100000 tries. With three equal names, the second takes (1);
// the third tries (1), meets the second, and takes (2).
void LMakeAttachmentNamesUnique(char (*names)[260], size_t count) {
    for (size_t i = 1; i < count; ++i) {
        char original[kLPathSize];
        // Each retry starts from this untouched copy, so suffixes never stack.
        std::memcpy(original, names[i], sizeof original);
        int counter = 0;
        bool clash = true;
        while (clash && counter < 100000) {
            clash = false;
            for (size_t j = 0; j < count; ++j) {
                if (j != i && std::strcmp(names[j], names[i]) == 0) {
                    LMakeUniqueAttachmentName(names[i], original, &counter);
                    clash = true;
                    break;
                }
            }
        }
    }
}

std::vector<LNamedAttachment> LNamedAttachments(const LDictation& d) {
    // On the heap, since kLMaxAttachmentNames rows of 260 bytes each could weigh on the stack.
    auto names = std::make_unique<char[][260]>(kLMaxAttachmentNames);
    const size_t count = LCopyAttachmentPaths(d, names.get(), kLMaxAttachmentNames);
    LMakeAttachmentNamesUnique(names.get(), count);
    std::vector<LNamedAttachment> named;
    // Names are paired with paths by position; attachments beyond kLMaxAttachmentNames get no name
    // and are left out.
    for (const LDictationAttachment& a : d.attachments) {
        if (named.size() >= count) break;
        named.push_back({a.path, names[named.size()]});
    }
    return named;
}

// ---- Audio formats --------------------------------------------------------------------

LCodecFormat LGetRecipientWaveFormat(const LDictation& dictation, const char* codecKey) {
    const uint8_t recipient = dictation.header.recipient;
    // With no recipient the format is 16-bit PCM at the dictation's own rate, with at least one
    // channel. Mono at 16000 Hz, for example, gives a block align of 2 and a byte rate of 32000.
    if (recipient == kLRecipientNone) {
        const uint16_t channels = std::max<uint8_t>(dictation.header.channels, 1);
        const uint32_t rate = dictation.header.sampleRate;
        LCodecFormat f;
        f.header = {1, channels, rate, channels * 2u * rate, static_cast<uint16_t>(channels * 2), 16, 0};
        return f;
    }
    // The default format stays whenever no codec file can be read.
    LCodecFormat f = LDefaultRecipientCodecFormat();
    char path[kLPathSize];
    // When the container's own format file reads, it is returned at once, without the PCM
    // adjustments below.
    if (std::strcmp(codecKey, kDctCodecKey) == 0 && LRecipientCodecFilePath(path, kDctCodecKey, recipient) &&
        LReadCodecFile(path, &f))
        return f;
    // Container requests fall back to the WAV format file; any other key is used as given.
    const char* key = std::strcmp(codecKey, kDctCodecKey) == 0 ? kWavCodecKey : codecKey;
    if (LRecipientCodecFilePath(path, key, recipient)) LReadCodecFile(path, &f);
    // PCM set to match the source takes the dictation's own rate and channels.
    LWaveFormatHeader& h = f.header;
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, recipient);
    const bool rateAuto = kLRecipientWavRateAuto.At(section).On() && dictation.header.sampleRate > 0;
    const bool channelsAuto = kLRecipientWavChannelsAuto.At(section).On();
    // The automatic settings apply only to PCM (tag 1) of at least 8 bits, and the rate setting
    // also needs a known, nonzero rate. Block align and byte rate are then recomputed: 16-bit
    // stereo at 44100 Hz gives 4 and 176400.
    if (h.formatTag == 1 && h.bitsPerSample >= 8 && (rateAuto || channelsAuto)) {
        if (rateAuto) h.sampleRate = dictation.header.sampleRate;
        if (channelsAuto) h.channels = std::max<uint8_t>(dictation.header.channels, 1);
        h.blockAlign = static_cast<uint16_t>(h.channels * (h.bitsPerSample / 8));
        h.byteRate = h.sampleRate * h.blockAlign;
    }
    return f;
}

LResult LSaveDictationInRecipientFormat(LTaskContext& task, const LAudioSaveRequest& request) {
    return SaveInFormat(task, request, LGetRecipientWaveFormat(*request.dictation, request.codecKey));
}

LResult LSaveDictationAsMp3(LTaskContext& task, const LAudioSaveRequest& request) {
    char program[kLPathSize];
    if (!LIsComponentInstalled(kMp3Component, program)) {
        task.ReportMessage("Encoder component not found");
        return LFailF("The encoder component \"%s\" is not installed", kMp3Component);
    }
    const LDictation& d = *request.dictation;
    // The user's MP3 options (the defaults where none are saved).
    LMp3EncoderSettings settings;
    settings.Load();
    LResult result = kLDone;
    {
        LSoundSink sink = LCreateMp3EncoderSink(request.outputPath, &settings, d.header.sampleRate, d.header.channels);
        result = SaveWithSink(task, request, sink);
        if (result == kLDone) {
            // Finish is called only after a successful save; a sink that is no MP3 encoder sink
            // counts as a failure.
            auto* encoder = dynamic_cast<LMp3EncoderSink*>(sink.Get());
            if (!encoder) result = LFail("No MP3 encoder could be started for", request.outputPath);
            if (encoder && encoder->Finish() != kLDone) result = kLFailed;  // the encoder recorded why
            // The message uses the sink's own result text when it has one, else the last recorded
            // failure text.
            if (result != kLDone)
                task.ReportMessageF("The MP3 file %s could not be written:\n\n%s", request.outputPath,
                                    sink->Result().HasText() ? sink->Result().Text() : LFailureText());
        }
    }
    // Any failure or cancel removes the partly written MP3.
    if (result != kLDone) ::unlink(request.outputPath);
    return result;
}

// ---- The container ----------------------------------------------------------------------

LResult LSaveDictationAsDct(LTaskContext& task, LDctSaveRequest& request) {
    LDictation& d = *request.dictation;
    task.SetStatusText("Saving Dictation", 0);
    task.SetStatusText(d.header.name, 1);
    // Progress is shared out as attachments 0 to 0.2, audio save 0.2 to 0.4, audio load 0.4 to
    // 0.5, container write 0.5 to 1.
    task.SetProgress(0.0);

    LDctWriter writer;
    // Only a dictation with a recipient reads that recipient's encryption key into the writer.
    if (d.header.recipient != kLRecipientNone) {
        char key[kLRecipientKeySize];
        LRecipientMakeKey(key, d.header.recipient);
        LRecipientReadSecret(kLRecipientEncryptionKey.At(key), writer.key);
    }

    LDctInfo info;
    LDictationGetSenderInfo(d, info, false);
    const bool split = request.partCount >= 2;
    // Every part after the first takes a fresh file number, and zero means none is left; part 0
    // keeps the dictation's own number. The number used is reported in fileNumberUsed.
    if (split && request.partIndex >= 1) {
        info.fileNumber = LDictationNextFileNumber();
        if (info.fileNumber == 0) {
            task.ReportMessage("No free file number is left for the next part of the dictation.");
            return LFailF("No free file number is left for part %u of \"%s\"", request.partIndex + 1,
                          static_cast<const char*>(d.header.name));
        }
    }
    request.fileNumberUsed = info.fileNumber;
    // partIndex 1 of 3 of "Memo" is named "Memo 2/3".
    if (split)
        LFormatToBuffer(info.name, "%s %d/%d", static_cast<const char*>(d.header.name),
                        static_cast<int>(request.partIndex + 1), static_cast<int>(request.partCount));

    // Attachments go only into an unsplit file or into part 0, each taking 0.2/count of the
    // progress.
    if (!d.attachments.IsEmpty() && (!split || request.partIndex == 0)) {
        const std::vector<LNamedAttachment> named = LNamedAttachments(d);
        const double count = static_cast<double>(named.size());
        for (std::size_t i = 0; i < named.size(); ++i) {
            LSubTaskContext step(task, 0.2 * static_cast<double>(i) / count, 0.2 / count);
            LDctAttachment* attachment = info.attachments.Add(named[i].name.c_str());
            const LResult status = LLoadAttachmentFile(step, attachment->bytes, named[i].path);
            // A cancel is passed on with no message; other failures name the attachment's path.
            if (status == kLCancelled) return kLCancelled;
            if (status != kLDone) {
                task.ReportMessageF("Attachment file could not be opened: %s", named[i].path);
                return status;
            }
        }
    }

    // The audio goes through this temporary file, which is unlinked on every path after the save
    // and load, whatever their result.
    const std::string temp = LDctMakeTempFile();
    if (temp.empty()) {
        task.ReportMessage("Could not load audio file");
        return LFailErrno("Cannot create a temporary file for", d.header.name);
    }
    LResult result = kLDone;
    {
        LAudioSaveRequest audio = MakeAudioRequest(d, temp.c_str(), request.partIndex, request.partCount);
        LCopyToBufferN(audio.codecKey, sizeof audio.codecKey, kDctCodecKey);
        LSubTaskContext step(task, 0.2, 0.2);
        result = LSaveDictationInRecipientFormat(step, audio);
    }
    if (result == kLDone) {
        auto blob = std::make_unique<LDctBlob>();
        LSubTaskContext step(task, 0.4, 0.1);
        result = LLoadAudioFileStep(step, blob->bytes, temp.c_str());
        if (result == kLDone)
            writer.channels.Append(std::move(blob));
        else if (result == kLFailed)
            task.ReportMessage("Could not load audio file");
    }
    ::unlink(temp.c_str());
    if (result != kLDone) return result;

    LCopyToBufferN(writer.path, sizeof writer.path, request.outputPath);
    // The writer only points at info on this frame, which stays valid because LDctSaveFile
    // finishes before the return.
    writer.info = &info;
    LSubTaskContext step(task, 0.5, 0.5);
    return LDctSaveFile(step, writer);
}

// ---- Choosing the format -----------------------------------------------------------------

LResult LMakeSendFile(LTaskContext& task, LSendFileRequest& request) {
    LDictation& d = *request.dictation;
    char partName[kLPathSize];
    // Split parts use a hyphen here, so "Memo" part index 1 of 3 becomes "Memo 2-3"; the result
    // must then pass LMakeValidFileName into request.partName.
    if (request.partCount < 2)
        LCopyToBufferN(partName, sizeof partName, request.baseName);
    else
        LFormatToBuffer(partName, "%s %u-%u", static_cast<const char*>(request.baseName), request.partIndex + 1,
                        request.partCount);
    if (!LMakeValidFileName(partName, request.partName)) {
        return task.ReportFailureF("\"%s\" cannot be made into a file name.", static_cast<const char*>(partName));
    }
    const LSendFormat format = LRecipientGetSendFormat(request.recipientKey);
    // The table is indexed by the format's value, so its order must follow LSendFormat's.
    static constexpr const char* kExtensions[3] = {".dct", ".wav", ".mp3"};
    if (!LPathJoin(request.outputPath, LGetSendFolder(), request.partName, kExtensions[static_cast<int>(format)])) {
        task.ReportMessageF("The file name is too long: %s", static_cast<const char*>(request.partName));
        // Cleared so a caller sees that no output path was made.
        request.outputPath[0] = 0;
        return LFail("The file name is too long", request.partName);
    }
    // Stays 0 except for a split container save, which reports the part's file number.
    request.fileNumberUsed = 0;
    switch (format) {
    case LSendFormat::kDictation: {
        LDctSaveRequest dct;
        dct.dictation = &d;
        std::memcpy(dct.outputPath, request.outputPath, sizeof dct.outputPath);
        dct.partIndex = request.partIndex;
        dct.partCount = request.partCount;
        const LResult result = LSaveDictationAsDct(task, dct);
        if (request.partCount >= 2) request.fileNumberUsed = dct.fileNumberUsed;
        return result;
    }
    case LSendFormat::kWave:
        return LSaveDictationInRecipientFormat(
            task, MakeAudioRequest(d, request.outputPath, request.partIndex, request.partCount));
    case LSendFormat::kMp3:
    default: {
        // Only the MP3 path checks first that the dictation's record file exists, and it fails
        // with errno when it does not.
        if (!FileExists(d.recordPath)) {
            task.ReportMessageF("The dictation's record %s was not found.", static_cast<const char*>(d.recordPath));
            return LFailErrno("Cannot find the dictation's record", d.recordPath);
        }
        return LSaveDictationAsMp3(task, MakeAudioRequest(d, request.outputPath, request.partIndex, request.partCount));
    }
    }
}
