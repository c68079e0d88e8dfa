#include "dictation/dictation_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "audio/formats/audio_file_io.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_name_format.h"
#include "dictation/dictation_undo.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/text_file.h"
#include "foundation/user_identity.h"

namespace {

constexpr uint32_t kRecordLockMs = 1000;
constexpr uint32_t kAttachmentLockMs = 3000;
constexpr uint32_t kMinimumRate = 6000;

// Copies text into a fixed field, cut to size - 1 bytes at a UTF-8
// character boundary and NUL-padded.
void CopyField(char* field, size_t size, const char* text)
{
    std::memset(field, 0, size);
    if (!text) return;
    size_t n = strnlen(text, size);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text, n);
}

uint32_t NowSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

// ---- Header -------------------------------------------------------------------

void LDictationHeader::Encode(uint8_t* out) const
{
    std::memset(out, 0, kLDictationHeaderSize);
    LPutLe32(out + 0, version);
    LPutLe32(out + 4, userId);
    LPutLe32(out + 8, fileNumber);
    LPutLe32(out + 12, created);
    LPutLe32(out + 16, modified);
    LPutLe32(out + 20, sentTime);
    std::memcpy(out + 24, name, kLDictationNameSize);
    LPutLe32(out + 120, statusTime);
    std::memcpy(out + 124, statusText, kLDictationStatusSize);
    out[188] = recipient;
    out[189] = priority;
    out[190] = channels;
    out[191] = attachmentCount;
    LPutLe32(out + 192, duration);
    LPutLe32(out + 196, sampleRate);
    LPutLe32(out + 200, notesLength);
    std::memcpy(out + 204, reserved, sizeof reserved);
    LPutLe32(out + 220, magic);
}

void LDictationHeader::Decode(const uint8_t* in)
{
    version = LLe32(in + 0);
    userId = LLe32(in + 4);
    fileNumber = LLe32(in + 8);
    created = LLe32(in + 12);
    modified = LLe32(in + 16);
    sentTime = LLe32(in + 20);
    std::memcpy(name, in + 24, kLDictationNameSize);
    statusTime = LLe32(in + 120);
    std::memcpy(statusText, in + 124, kLDictationStatusSize);
    recipient = in[188];
    priority = in[189];
    channels = in[190];
    attachmentCount = in[191];
    duration = LLe32(in + 192);
    sampleRate = LLe32(in + 196);
    notesLength = LLe32(in + 200);
    std::memcpy(reserved, in + 204, sizeof reserved);
    magic = LLe32(in + 220);
}

// ---- Attachment lists ------------------------------------------------------------

void LDictationAttachmentList::Assign(const LDictationAttachmentList& source)
{
    if (&source == this) return;
    Clear();
    for (const LDictationAttachment& node : source) AppendPath(node.path);
}

LDictationAttachment* LDictationAttachmentList::AppendPath(const char* path)
{
    auto node = std::make_unique<LDictationAttachment>();
    CopyField(node->path, sizeof node->path, path);
    return Append(std::move(node));
}

bool LDictationAttachmentList::SameAs(const LDictationAttachmentList& other) const
{
    const LDictationAttachment* a = Head();
    const LDictationAttachment* b = other.Head();
    for (; a && b; a = a->next, b = b->next)
        if (std::strcmp(a->path, b->path) != 0) return false;
    return !a && !b;
}

// ---- Parsing and writing records ---------------------------------------------------

void LDictationParseRecord(const uint8_t* data, size_t size, LDictationRecordContents& out)
{
    out.header = LDictationHeader();
    out.notes.Clear();
    out.attachments.Clear();
    out.cuts.Clear();
    out.headerLoaded = false;
    if (size >= kLDictationHeaderSize) out.header.Decode(data);
    if (size < kLDictationHeaderSize || !out.header.IsAcceptable()) {
        out.header = LDictationHeader();
        out.header.sampleRate = kLDefaultDictationRate;
        return;
    }
    out.headerLoaded = true;
    LDictationHeader& h = out.header;
    if (h.sampleRate < kMinimumRate) h.sampleRate = kLDefaultDictationRate;
    h.name[kLDictationNameSize - 1] = 0;
    h.statusText[kLDictationStatusSize - 1] = 0;

    size_t at = kLDictationHeaderSize;
    // A notes length past the end gives what is there.
    const size_t notesBytes = std::min<uint64_t>(h.notesLength, size - at);
    out.notes.Assign("");
    out.notes.AppendBytes(data + at, notesBytes);
    out.notes.Terminate();
    at += notesBytes;
    // Text stops at an embedded NUL, as a C string would.
    h.notesLength = static_cast<uint32_t>(std::strlen(out.notes.c_str()));
    out.notes.SetLength(h.notesLength);

    unsigned got = 0;
    for (unsigned i = 0; i < h.attachmentCount && at < size; ++i) {
        const size_t n = data[at++];
        if (n == 0) continue;
        const size_t have = std::min(n, size - at);
        char path[260] = {};
        std::memcpy(path, data + at, have);
        at += have;
        if (have < n) break;  // the file ends inside the path
        // The path is a C string from here on: one that begins with NUL is
        // as empty as a zero length and is skipped the same way.
        if (path[0] == 0) continue;
        out.attachments.AppendPath(path);
        ++got;
    }
    h.attachmentCount = static_cast<uint8_t>(got);

    LDictationAudioCut** tail = nullptr;
    while (size - at >= kLCutRecordSize) {
        auto cut = std::make_unique<LDictationAudioCut>();
        cut->Decode(data + at);
        at += kLCutRecordSize;
        // Appending through a kept tail keeps loading linear in the cut count.
        LDictationAudioCut* p = cut.release();
        if (!tail) {
            out.cuts.PushFront(LPtr<LDictationAudioCut>(p));
        } else {
            *tail = p;
        }
        tail = &p->next;
    }
}

void LDictationSerializeRecord(const LDictationHeader& header, const LStringLongTemplate<char>& notes,
                               const LDictationAttachmentList& attachments, const LDictationAudioCutList& cuts,
                               std::string& out)
{
    LDictationHeader h = header;
    h.notesLength = static_cast<uint32_t>(notes.Length());
    out.clear();
    out.resize(kLDictationHeaderSize);
    h.Encode(reinterpret_cast<uint8_t*>(out.data()));
    out.append(notes.c_str(), notes.Length());
    const LDictationAttachment* node = attachments.Head();
    for (unsigned i = 0; i < h.attachmentCount; ++i) {
        if (!node) {
            out.push_back(0);
            continue;
        }
        const size_t n = std::min(std::strlen(node->path), kLMaxAttachmentPath);
        out.push_back(static_cast<char>(n));
        out.append(node->path, n);
        node = node->next;
    }
    uint8_t record[kLCutRecordSize];
    for (const LDictationAudioCut& cut : cuts) {
        cut.Encode(record);
        out.append(reinterpret_cast<const char*>(record), sizeof record);
    }
}

// ---- Loading and saving -----------------------------------------------------------

LDictation::LDictation(const char* recordPath) { LoadFromFile(recordPath); }

LDictation::~LDictation()
{
    // Audio-edit records release their steps as they go.
    undoHistory.Clear();
    if (datPath[0]) LIniFlushFile(datPath);
}

void LDictation::LoadFromFile(const char* path)
{
    undoHistory.Clear();
    undoSteps.Clear();
    attachments.Clear();
    cuts.Clear();
    notes.Clear();
    header = LDictationHeader();
    header.sampleRate = kLDefaultDictationRate;
    markStart = markEnd = 0;
    listId = -1;
    recordPath[0] = datPath[0] = 0;
    m_lastError.clear();
    if (!path || !path[0]) return;
    if (!LPathFits(path)) {
        // Never cut: a cut path would name, and later write, another file.
        m_lastError = std::string("The record path is too long: ") + path;
        return;
    }

    std::string bytes;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = std::string("Cannot open ") + path + ": " + ErrnoText(errno);
    } else {
        (void)LFlockWithTimeout(fd, LOCK_SH, kRecordLockMs);
        struct stat st{};
        if (fstat(fd, &st) != 0) {
            m_lastError = std::string("Cannot examine ") + path + ": " + ErrnoText(errno);
        } else if (!S_ISREG(st.st_mode)) {
            m_lastError = std::string(path) + " is not a file";
        } else if (static_cast<uint64_t>(st.st_size) > kLMaxRecordFileSize) {
            m_lastError = std::string(path) + " is far too large for a dictation record";
        } else {
            // One read of the size the file has: records are small and a
            // folder of thousands loads at every refresh.
            bytes.resize(static_cast<size_t>(st.st_size));
            errno = 0;
            const size_t got = LAudioReadFull(fd, bytes.data(), bytes.size());
            if (got < bytes.size() && errno != 0)
                m_lastError = std::string("Cannot read ") + path + ": " + ErrnoText(errno);
            bytes.resize(got);
        }
        close(fd);
    }

    LDictationRecordContents contents;
    LDictationParseRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents);
    if (!contents.headerLoaded && m_lastError.empty())
        m_lastError = std::string(path) + " is not a dictation record (short, unknown version or no magic number)";
    header = contents.header;
    if (contents.headerLoaded) {
        notes = std::move(contents.notes);
        attachments = std::move(contents.attachments);
        cuts = std::move(contents.cuts);
    }
    LCopyToBuffer260(recordPath, path);
    LPathReplaceExtension(datPath, recordPath, ".dat");
}

bool LDictation::Save()
{
    if (IsEmpty() || !recordPath[0]) return false;
    return WriteRecord(notes);
}

bool LDictation::WriteRecord(const LStringLongTemplate<char>& notesText)
{
    std::string bytes;
    LDictationSerializeRecord(header, notesText, attachments, cuts, bytes);
    LAtomicFileWriter writer;
    if (!writer.Begin(recordPath, kRecordLockMs) || !writer.WriteAll(bytes.data(), bytes.size()) || !writer.Commit()) {
        m_lastError = writer.Message().empty() ? std::string("Cannot write ") + recordPath : writer.Message();
        writer.Abort();
        return false;
    }
    return true;
}

void LDictation::GetFolder(char* out) const { LPathGetFolder(out, recordPath); }

void LDictation::GetFileTitle(char* out) const { LPathGetTitle(out, recordPath); }

void LDictation::SetName(const char* name)
{
    CopyField(header.name, sizeof header.name, name);
    Save();
}

bool LDictation::SetNotes(const char* text)
{
    notes.Assign(text ? text : "");
    header.notesLength = static_cast<uint32_t>(notes.Length());
    return Save();
}

void LDictation::GetNotesOneLine(char* out) const
{
    LCopyToBufferN(out, kLTextBufferSize, notes.c_str());
    for (char* p = out; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32) *p = ' ';
}

// ---- Attachments ----------------------------------------------------------------

bool LDictation::AddAttachment(const char* path)
{
    if (!path || !path[0]) {
        m_lastError = "No attachment path was given.";
        return false;
    }
    if (header.attachmentCount >= kLMaxAttachments) {
        m_lastError = "A dictation holds at most 255 attachments.";
        return false;
    }
    const size_t length = std::strlen(path);
    if (length > kLMaxAttachmentPath) {
        char text[600];
        LFormatToBufferN(text, sizeof text, "The attachment path is too long to keep with the dictation (%u bytes, at most %u): %s",
                         static_cast<unsigned>(length), static_cast<unsigned>(kLMaxAttachmentPath), path);
        m_lastError = text;
        return false;
    }
    attachments.AppendPath(path);
    ++header.attachmentCount;
    return Save();
}

bool LDictation::AddAttachmentData(const char* fileName, const void* data, size_t size, char* outPath)
{
    outPath[0] = 0;
    if (header.attachmentCount >= kLMaxAttachments) {
        m_lastError = "A dictation holds at most 255 attachments.";
        return false;
    }
    char folder[kLPathSize];
    char path[kLPathSize];
    if (!LMakeAppDataSubfolder("Current", folder) || !LPathJoin(path, folder, fileName ? fileName : "")) {
        m_lastError = std::string("Cannot make the attachment folder for ") + (fileName ? fileName : "");
        return false;
    }
    if (std::strlen(path) > kLMaxAttachmentPath) {
        m_lastError = std::string("The attachment path is too long to keep with the dictation: ") + path;
        return false;
    }
    const int fd = LOpenFileForWriting(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        m_lastError = std::string("Cannot create ") + path + ": " + ErrnoText(errno);
        return false;
    }
    (void)LFlockWithTimeout(fd, LOCK_EX, kAttachmentLockMs);
    const bool written = ftruncate(fd, 0) == 0 && LWriteAll(fd, data, size);
    const int err = errno;
    close(fd);
    if (!written) {
        m_lastError = std::string("Cannot write ") + path + ": " + ErrnoText(err);
        return false;
    }
    attachments.AppendPath(path);
    ++header.attachmentCount;
    std::memcpy(outPath, path, std::strlen(path) + 1);
    return Save();
}

bool LDictation::RemoveAttachment(const char* path)
{
    if (!path) return false;
    for (LDictationAttachment* node = attachments.Head(); node; node = node->next) {
        if (std::strcmp(node->path, path) == 0) {
            attachments.Unlink(node);
            if (header.attachmentCount > 0) --header.attachmentCount;
            return Save();
        }
    }
    return false;
}

// ---- The key/value file ------------------------------------------------------------

void LDictation::ReadSplitSegments(LVector<uint32_t>& out) const
{
    out.Clear();
    if (!datPath[0]) return;
    const int count = LIniGetCount(datPath, "Dictation", "SplitSegments");
    for (int i = 0; i < count; ++i) {
        char name[kLTextBufferSize];
        LFormatToBuffer(name, "%s%d%s", "SplitSegments", i, "FileID");
        const int id = LIniGetInt(datPath, "Dictation", name, -1);
        if (id >= 0) out.Add(static_cast<uint32_t>(id));
    }
}

bool LDictation::WriteSplitSegments(uint32_t id)
{
    if (!datPath[0]) return false;
    const int count = LIniGetCount(datPath, "Dictation", "SplitSegments");
    char name[kLTextBufferSize];
    LFormatToBuffer(name, "%s%d%s", "SplitSegments", count, "FileID");
    return LIniSetInt(datPath, "Dictation", name, static_cast<int>(id)) &&
           LIniSetCount(datPath, "Dictation", "SplitSegments", count + 1);
}

bool LDictation::SetRecordingId(const char* id)
{
    if (!datPath[0]) return false;
    const bool ok = LIniSetString(datPath, "Delegate", "RecordingID", id ? id : "");
    return LIniFlushFile(datPath) && ok;
}

// ---- A new dictation --------------------------------------------------------------------

LDictation::LDictation()
{
    header.sampleRate = kLDefaultDictationRate;
    const uint32_t number = LDictationNextFileNumber();
    if (number == 0) {
        m_lastError = "No free file number is left for a new dictation.";
        return;
    }
    char title[32];
    LFormatToBufferN(title, sizeof title, "%u", number);
    if (!LPathJoin(recordPath, LGetCurrentFolder(), title, ".ddf")) {
        m_lastError = "The path of the Current folder is too long.";
        recordPath[0] = 0;
        return;
    }
    LPathReplaceExtension(datPath, recordPath, ".dat");

    const uint32_t now = NowSeconds();
    header.version = kLDictationVersion;
    header.userId = LGetRegisteredUserId();
    header.fileNumber = number;
    header.created = header.modified = now;
    header.recipient = kLNoRecipient;
    header.priority = static_cast<uint8_t>(std::clamp(LSettingsReadInt("Settings", "DefaultPriority", 50), 0, 100));
    header.channels = 1;
    header.sampleRate = kLDefaultDictationRate;
    header.magic = kLDictationMagic;

    char defaultNote[kLSettingsTextSize];
    LSettingsRead("Settings", "DefaultNote", "", defaultNote);
    if (defaultNote[0] != 0 && defaultNote[0] != '0') LoadTemplateNotes();
    MakeDefaultName();
    if (!Save()) header.version = 0;  // nothing on disk: not a usable dictation
}

bool LDictation::LoadTemplateNotes()
{
    char path[kLPathSize];
    if (!LPathJoin(path, LGetWorkingDataFolder(), "TemplateNotes.txt")) return false;
    LStringLongTemplate<char> text;
    if (!LFileExists(path) || !LLoadTextFileUtf8(path, text)) return false;
    notes.Assign(text.c_str());
    header.notesLength = static_cast<uint32_t>(notes.Length());
    return true;
}

void LDictation::MakeDefaultName()
{
    char format[kLSettingsTextSize];
    LSettingsRead("Settings", "DictationNameFormat", "%YYYY%-%MM%-%DD% %HH%-%MIN%-%SS%", format);
    char name[kLTextBufferSize];
    LDictationExpandNameFormat(name, sizeof name, format, *this);
    LStringTrimSpaces(name);
    if (!name[0]) std::strcpy(name, "Untitled");
    CopyField(header.name, sizeof header.name, name);
}

void LGetSenderCompany(char* out)
{
    if (!LSettingsRead("UserInfo", "Company", "", out) || !out[0]) LGetRegisteredUserLocation(out);
}
