/*
 * Builds and runs the two editors of one recipient: the properties sheet and the new-recipient
 * wizard, both over the same three pages (Recipient, Send Method, Format). An LRecipientSession
 * holds the section key, the record loaded from it and the pending setting writes, and every page
 * works through that one session. Each page fills its controls from the session's readFrom section
 * in OnCreate and keeps its enabling rules in UpdateControls. In CanOK it checks its fields and
 * hands its keys to session.writes. Each page sits inside an LRecipientTabHolder that places it
 * and forwards activation, OK and help to it. Once the modal run ends with OK, the record is saved
 * under the section; the wizard also clears the group, commits the writes and adds the recipient.
 */
#include "app/dialogs/recipients/recipient_properties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "foundation/setting_value.h"
#include "app/dialogs/formats/mp3_options_dialog.h"
#include "app/dialogs/preferences/options_dialog.h"
#include "app/dialogs/formats/recipient_codec_chooser.h"
#include "app/dialogs/recipients/recipient_page_settings.h"
#include "app/dialogs/recipients/send_method_pages.h"
#include "app/dialogs/formats/wave_options_dialog.h"
#include "app/dialogs/formats/wave_settings.h"
#include "audio/formats/external_decoder.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/file_ops.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/controls/containers/property_sheet.h"
#include "ui/controls/containers/wizard.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"

namespace {

constexpr const char* kRecipientHelpTopic = "recipient";
constexpr int kTabWidth = 684;  // points
constexpr int kTabHeight = 540;
constexpr int kWizardWidth = 700;
constexpr int kWizardHeight = 514;
// A section nobody writes: a record loaded from it holds every default.
constexpr const char* kFreshSection = "SendToNew";

// Record used by both editors; it differs from its base only in the default subject it reports.
class LRecipientRecord : public LSendToRecipient {
public:
    // out must hold at least 260 bytes; snprintf cuts a longer subject to 259 characters plus the
    // terminator.
    void GetDefaultSubject(char* out) override { std::snprintf(out, 260, "%s", kLDefaultEmailSubject); }
};

// What the three pages share during one run.
struct LRecipientSession {
    // Members are set up in declaration order: index, the zeroed section, readFrom, record,
    // writes. The body then builds the key from index before readFrom can point at it. writes is
    // given the wizard flag, and only the wizard's run calls its Commit.
    LRecipientSession(std::uint8_t i, bool wizard)
        : index(i),
          writes(wizard) {
        LRecipientMakeKey(section, index);
        // The wizard starts from the defaults, whatever an earlier recipient
        // may have left in the group.
        readFrom = wizard ? kFreshSection : section;
        // Fills record from readFrom, so in the wizard the send-method pages see a record of
        // defaults.
        LRecipientLoad(record, readFrom);
    }
    std::uint8_t index;
    char section[kLRecipientKeySize] = {};
    // Either section or kFreshSection. Pages compare it with section to tell the wizard from the
    // sheet.
    const char* readFrom;
    LRecipientRecord record;
    LRecipientWrites writes;
};

// ---- tab "Recipient" ----------------------------------------------------------------------

class LRecipientGeneralPage : public LEmbeddedWindow {
public:
    // Holds a reference, so the session must outlive the page; both run functions declare it
    // before the tabs.
    explicit LRecipientGeneralPage(LRecipientSession& session)
        : LEmbeddedWindow(false, false, false),
          m_session(session) {}
    ~LRecipientGeneralPage() override { Destroy(); }

    // m_building stays true while the controls are made and filled, so UpdateControls ignores any
    // call made before every control has its value.
    void OnCreate() override {
        m_building = true;
        LCreateGroupBox(this, 3000, "Recipient", 0, 0, 640, 90);
        LCreateStaticText(this, 3001, "Recipient name:", nullptr, 12, 28, 150, 21);
        LCreateTextInput(this, kRecipientNameId, nullptr, 170, 26, 450);
        LCreateCheckBox(this, kRecipientConfirmId, "Display confirmation before sending", 12, 58, 600, 21);
        LCreateGroupBox(this, 3004, "Backup", 0, 100, 640, 94);
        LCreateCheckBox(this, kRecipientBackupId, "Back up sent dictations", 12, 126, 600, 21);
        LCreateStaticText(this, 3006, "Backup folder:", nullptr, 12, 158, 150, 21);
        LCreateTextInput(this, kRecipientBackupFolderId, nullptr, 170, 156, 410);
        LSetTextInputPrompt(this, kRecipientBackupFolderId, "e.g., \\\\Server\\Folder");
        LCreatePushButton(this, kRecipientBackupBrowseId, "...", nullptr, 586, 154, 34, 24);

        // The sheet reads the recipient's own section; the wizard reads the unwritten section and
        // so shows defaults and the Documents folder.
        const char* from = m_session.readFrom;
        char text[kLSettingsTextSize];
        // The record's default name is empty; the sheet offers its own.
        kLRecipientName.At(from).ReadOr(kLUntitledRecipientName, text);
        LSetControlText(this, kRecipientNameId, text);
        LSetCheck(this, kRecipientConfirmId, kLRecipientConfirmSend.At(from).On());
        LSetCheck(this, kRecipientBackupId, kLRecipientBackup.At(from).On());
        char documents[260];
        LGetDocumentsFolder(documents);
        kLRecipientBackupFolder.At(from).ReadOr(documents, text);
        LSetControlText(this, kRecipientBackupFolderId, text);
        m_building = false;
    }

    // The backup label, folder field and browse button follow the backup box. Nothing changes
    // while OnCreate is still filling the page.
    void UpdateControls() override {
        if (m_building) return;
        const bool backup = LGetButtonCheck(this, kRecipientBackupId);
        for (std::int64_t id :
             std::initializer_list<std::int64_t>{3006, kRecipientBackupFolderId, kRecipientBackupBrowseId})
            LEnableControl(this, id, backup);
    }

    // Every command except the browse button goes to the base class unchanged.
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command != kRecipientBackupBrowseId) {
            LEmbeddedWindow::OnCommand(command, detail);
            return;
        }
        LChooseFolderForField(this, kRecipientBackupFolderId, "Locate transmit folder...");
    }

    // Checks come in order: a name trimmed to empty is refused first. A too-long or uncreatable
    // folder blocks OK only while backup is on. Only then are any writes queued.
    bool CanOK() override {
        char name[260];
        LGetControlTextTrimmed(this, kRecipientNameId, name);
        if (name[0] == 0) return LRefuseAtControl(this, kRecipientNameId, "Invalid name");
        char folder[260];
        // fits is false when the field's text does not fit folder; the text read is then not used.
        const bool fits = LGetFolderFieldText(this, kRecipientBackupFolderId, folder);
        const bool backup = LGetButtonCheck(this, kRecipientBackupId);
        if (backup && !fits) return LRefuseAtControl(this, kRecipientBackupFolderId, kLFolderTooLongMessage);
        if (backup && !LCheckAndCreateFolder(this, kRecipientBackupFolderId, folder)) return false;
        HideBubbleTip(GetBubbleTip());
        LRecipientWrites& w = m_session.writes;
        const char* s = m_session.section;
        // Each write is placed before "&& ok", so every key is still written after an earlier one
        // failed; ok only records that something failed.
        bool ok = w.Write(kLRecipientName.At(s), name);
        ok = w.Write(kLRecipientConfirmSend.At(s), LGetButtonCheck(this, kRecipientConfirmId)) && ok;
        ok = w.Write(kLRecipientBackup.At(s), backup) && ok;
        // A folder too long to keep, and not in use, leaves the stored one.
        if (fits) ok = w.Write(kLRecipientBackupFolder.At(s), folder) && ok;
        // One failed write refuses OK at the name field, showing the failure text.
        if (!ok) return LRefuseAtControl(this, kRecipientNameId, LFailureText());
        return true;
    }

private:
    LRecipientSession& m_session;
    bool m_building = false;
};

// ---- tab "Format" ---------------------------------------------------------------------------

// Tags every typist's computer can play.
bool IsCommonCodec(std::uint16_t tag) {
    // Only these six tags count as common; any other tag triggers the uncommon-codec warning in
    // EditCodec.
    for (std::uint16_t common : {1, 2, 6, 7, 17, 49})
        if (tag == common) return true;
    return false;
}

// Writes a codec file of kLCodecFileSize bytes: the header fields as little-endian integers at
// offsets 0 to 16, then the extra bytes from offset 18. The unused tail stays zero, and the buffer
// must have room for 18 bytes plus sizeof format.extra.
bool WriteCodecFile(const char* path, const LCodecFormat& format) {
    std::uint8_t bytes[kLCodecFileSize] = {};
    // Low byte first: a value of 0x1234 becomes 0x34 then 0x12.
    auto put16 = [&](int at, std::uint16_t v) {
        bytes[at] = v & 0xFF;
        bytes[at + 1] = v >> 8;
    };
    // Two 16-bit halves, low half first: 8000 (0x00001F40) is stored as 0x40, 0x1F, 0x00, 0x00.
    auto put32 = [&](int at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    const LWaveFormatHeader& h = format.header;
    put16(0, h.formatTag);
    put16(2, h.channels);
    put32(4, h.sampleRate);
    put32(8, h.byteRate);
    put16(12, h.blockAlign);
    put16(14, h.bitsPerSample);
    put16(16, h.extraSize);
    std::memcpy(bytes + 18, format.extra, sizeof format.extra);
    // O_TRUNC lets a shorter or same-size rewrite replace the whole old content.
    const int fd = LOpenFileForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        LFailErrno("Cannot open", path);
        return false;
    }
    // A file left by an earlier version may have been readable by others.
    const char* failed = fchmod(fd, 0600) != 0                 ? "Cannot protect"
                         : !LWriteAll(fd, bytes, sizeof bytes) ? "Cannot write"
                                                               : nullptr;
    // The descriptor is closed even after a failure. A close error is reported only when nothing
    // failed earlier, so one message describes the first fault. The result is false if anything
    // failed.
    if (failed) LFailErrno(failed, path);
    if (close(fd) != 0 && !failed) {
        LFailErrno("Cannot write", path);
        return false;
    }
    return !failed;
}

class LRecipientFormatPage : public LEmbeddedWindow {
public:
    // m_sendMethod points into the session's record, which is also handed to the send-method
    // pages. UpdateControls therefore reads whatever the record holds each time it runs.
    explicit LRecipientFormatPage(LRecipientSession& session)
        : LEmbeddedWindow(false, false, false),
          m_session(session),
          m_sendMethod(&session.record.sendMethod) {}
    ~LRecipientFormatPage() override { Destroy(); }

    void OnCreate() override {
        m_building = true;
        // Notices 4001, 4004 and 4012 share their positions with the file-name field, the format
        // radios and the encryption box. UpdateControls shows either the notice or the controls,
        // never both.
        LCreateGroupBox(this, 4000, "File name format", 0, 0, 640, 60);
        LCreateStaticText(this, 4001, "Vantrel Delegate will use the dictation name as the file name.", nullptr, 12, 26,
                          600, 21);
        LCreateTextInput(this, kFormatFileNameId, nullptr, 12, 24, 610);
        LCreateGroupBox(this, 4003, "File format", 0, 68, 640, 128);
        LCreateStaticText(this, 4004, "Vantrel Delegate compatible file format settings will be used.", nullptr, 12, 94,
                          600, 21);
        // Starts a new group so the three format buttons select exclusively among themselves.
        LNewRadioGroup(this);
        LCreateRadioButton(this, kFormatDctId, "DCT (allows notes, sender information, and encryption)", 12, 92, 430,
                           21);
        LCreateRadioButton(this, kFormatWavId, "WAV (no notes, sender information, or encryption)", 12, 118, 430, 21);
        LCreateRadioButton(this, kFormatMp3Id, "MP3 (no notes, sender information, or encryption)", 12, 144, 430, 21);
        LCreatePushButton(this, kFormatCodecId, "Audio encoder settings...", nullptr, 450, 116, 176, 24);
        LCreateGroupBox(this, 4009, "Audio processing", 0, 204, 640, 54);
        LCreateCheckBox(this, kFormatAgcId, "Use Automatic Gain Control (plus signal improvement and trim)", 12, 228,
                        600, 21);
        LCreateGroupBox(this, 4011, "Security", 0, 266, 640, 122);
        LCreateStaticText(this, 4012, "Vantrel Delegate security settings will be used.", nullptr, 12, 292, 600, 21);
        LCreateCheckBox(this, kFormatEncryptId, "Encrypt recordings for additional security and privacy", 12, 290, 600,
                        21);
        LTextInputStyle password;
        password.password = true;
        LCreateStaticText(this, 4015, "Encryption key:", nullptr, 30, 322, 180, 21);
        LCreateTextInput(this, kFormatKeyId, &password, 220, 320, 300);
        LCreateStaticText(this, 4017, "Re-type encryption key:", nullptr, 30, 352, 180, 21);
        LCreateTextInput(this, kFormatKeyAgainId, &password, 220, 350, 300);

        const char* from = m_session.readFrom;
        char text[kLSettingsTextSize];
        kLRecipientFileNameFormat.At(from).Read(text);
        LSetControlText(this, kFormatFileNameId, text);
        // A stored value other than WAV or MP3 selects DCT.
        const LSendFormat format = LRecipientGetSendFormat(from);
        LSelectRadioButton(this,
                           format == LSendFormat::kWave  ? kFormatWavId
                           : format == LSendFormat::kMp3 ? kFormatMp3Id
                                                         : kFormatDctId,
                           true);
        // Gain control is on unless it was turned off.
        LSetCheck(this, kFormatAgcId, kLRecipientAgcOn.At(from).On());
        // A stored key is read only from the recipient's own section, so the wizard always starts
        // with encryption off and empty key fields.
        char key[260] = {};
        if (from == m_session.section) LRecipientReadSecret(from, kLRecipientEncryptionKey.name, key);
        LSetCheck(this, kFormatEncryptId, key[0] != 0);
        LSetControlText(this, kFormatKeyId, key);
        LSetControlText(this, kFormatKeyAgainId, key);
        // The plain key is wiped from the stack once the controls hold it.
        std::memset(key, 0, sizeof key);
        m_building = false;
    }

    // For the delegate send method the page shows only notices and the gain-control box, and no
    // other rule applies. Otherwise encryption requires DCT, and the key fields require
    // encryption.
    void UpdateControls() override {
        if (m_building) return;
        const bool server = *m_sendMethod == kLSendMethodDelegate;
        for (std::int64_t id : {4001, 4004, 4012})
            LShowControl(this, id, server);
        for (std::int64_t id : std::initializer_list<std::int64_t>{kFormatFileNameId, kFormatDctId, kFormatWavId,
                                                                   kFormatMp3Id, kFormatCodecId, kFormatEncryptId, 4015,
                                                                   kFormatKeyId, 4017, kFormatKeyAgainId})
            LShowControl(this, id, !server);
        if (server) return;
        const bool dct = LIsButtonChecked(this, kFormatDctId);
        // Only the container can be enciphered.
        if (!dct) LSetCheck(this, kFormatEncryptId, false);
        LEnableControl(this, kFormatEncryptId, dct);
        const bool encrypt = LGetButtonCheck(this, kFormatEncryptId);
        for (std::int64_t id : std::initializer_list<std::int64_t>{4015, kFormatKeyId, 4017, kFormatKeyAgainId})
            LEnableControl(this, id, encrypt);
    }

    // After the base handling each command refreshes the enabling rules, so a radio or box change
    // shows at once. The codec button opens its editor instead.
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command == kFormatCodecId) {
            EditCodec();
            return;
        }
        LEmbeddedWindow::OnCommand(command, detail);
        UpdateControls();
    }

    // Checks come in order: the name format must be non-empty after trimming; MP3 needs the
    // "mp3el4" component program to be found; with encryption on, the key must be non-empty and
    // both fields equal. Every buffer holding the key is wiped on each path out.
    bool CanOK() override {
        char nameFormat[260];
        LGetControlTextTrimmed(this, kFormatFileNameId, nameFormat);
        if (nameFormat[0] == 0) return LRefuseAtControl(this, kFormatFileNameId, "Invalid format");
        const LSendFormat format = LIsButtonChecked(this, kFormatMp3Id)   ? LSendFormat::kMp3
                                   : LIsButtonChecked(this, kFormatWavId) ? LSendFormat::kWave
                                                                          : LSendFormat::kDictation;
        std::string encoder;
        if (format == LSendFormat::kMp3 && !LFindComponentProgram("mp3el4", &encoder))
            return LRefuseAtControl(this, kFormatMp3Id,
                                    "The MP3 encoder is not installed. Install the \"lame\" package to send MP3 "
                                    "files.");
        const bool encrypt = LGetButtonCheck(this, kFormatEncryptId);
        // Stays empty without encryption, so saving then clears the recipient's stored key.
        char key[260] = {};
        if (encrypt) {
            char again[260];
            LGetControlText(this, kFormatKeyId, key);
            LGetControlText(this, kFormatKeyAgainId, again);
            const bool same = std::strcmp(key, again) == 0;
            std::memset(again, 0, sizeof again);
            // An empty key is refused before the mismatch check. With both fields empty, "Invalid
            // key" is shown, not "Keys do not match".
            if (key[0] == 0) return LRefuseAtControl(this, kFormatKeyId, "Invalid key");
            if (!same) {
                std::memset(key, 0, sizeof key);
                return LRefuseAtControl(this, kFormatKeyAgainId, "Keys do not match");
            }
        }
        HideBubbleTip(GetBubbleTip());
        LRecipientWrites& w = m_session.writes;
        const char* s = m_session.section;
        // Each write runs before "&& ok", so every key is attempted and a single failure refuses
        // OK at the file-name field.
        bool ok = w.Write(kLRecipientFileNameFormat.At(s), nameFormat);
        ok = w.Write(kLRecipientSendFileFormat.At(s), static_cast<std::int32_t>(format)) && ok;
        ok = w.Write(kLRecipientAgcOn.At(s), LGetButtonCheck(this, kFormatAgcId)) && ok;
        ok = w.Write(kLEncryptionEnabled, encrypt) && ok;
        ok = w.Write(kLRecipientEncryptionKey.At(s), key) && ok;
        std::memset(key, 0, sizeof key);
        if (!ok) return LRefuseAtControl(this, kFormatFileNameId, LFailureText());
        return true;
    }

private:
    // The editor follows the selected format. MP3 opens the MP3 encoder settings, and the format's
    // codec file is not touched. WAV and DCT each have their own codec file per recipient index,
    // named "Codec" or "Codec DCT".
    void EditCodec() {
        if (LIsButtonChecked(this, kFormatMp3Id)) {
            LMp3EncoderSettings settings;
            settings.Load();
            LShowMp3EncoderOptions(&settings, GetTopLevelWindow());
            return;
        }
        const bool dct = LIsButtonChecked(this, kFormatDctId);
        char path[260];
        // Returns quietly when no path can be built for this index.
        if (!LRecipientCodecFilePath(path, dct ? "Codec DCT" : "Codec", m_session.index)) return;
        LCodecFormat format;
        // A missing or unreadable codec file falls back to the default recipient format, so the
        // editor always has a starting value.
        if (!LReadCodecFile(path, &format)) format = LDefaultRecipientCodecFormat();
        if (!dct) {
            EditWaveFormat(path, format);
            return;
        }
        // Cancelling the chooser leaves the file as it was. A failed save still goes on to the
        // uncommon-codec warning, so both messages can appear.
        if (!LRunAudioFormatChooser(GetTopLevelWindow(), &format, "Select DCT Audio Format")) return;
        if (!WriteCodecFile(path, format))
            LMessageBoxWarning(this, LFailureText(), "The audio format could not be saved");
        if (!IsCommonCodec(format.header.formatTag))
            LMessageBoxWarning(this,
                               "The selected audio codec may not be available on all computers. To ensure that "
                               "recipients are able to listen to sent recordings, please select a more common "
                               "codec.\n\nIf unsure, please select GSM 6.10.",
                               "Uncommon Audio Codec");
    }

    // A WAV recipient's format comes from the "Wave Encoder Options": its
    // codec file gets the whole record of the format chosen, and whether PCM
    // matches the dictation's own rate and channels is kept with the
    // recipient.
    void EditWaveFormat(const char* path, const LCodecFormat& current) {
        const LWaveFormatHeader& h = current.header;
        // The unsigned tag is narrowed to the record's signed field and cast back to unsigned
        // below. Tags up to 65535 come back unchanged.
        LWaveFormatRecord record{static_cast<std::int16_t>(h.formatTag),
                                 h.channels,
                                 h.sampleRate,
                                 h.byteRate,
                                 h.blockAlign,
                                 h.bitsPerSample};
        if (!LShowWaveEncoderOptions(GetTopLevelWindow(), &record, 0)) return;
        // Only the low byte of channels is passed on: a value of 0x0102 becomes 2.
        const LCodecFormat chosen =
            LBuildWriterCodecFormat(static_cast<std::uint16_t>(record.formatTag), record.channels & 0xFF,
                                    record.sampleRate, record.bitsPerSample);
        // The codec file and the two auto flags are each saved even when an earlier save failed;
        // one warning covers any failure.
        bool saved = WriteCodecFile(path, chosen);
        // The dialog has just noted the choice under "WavSettings".
        const char* s = m_session.section;
        saved = m_session.writes.Write(kLRecipientWavRateAuto.At(s), kLWaveSampleRateAuto.On()) && saved;
        saved = m_session.writes.Write(kLRecipientWavChannelsAuto.At(s), kLWaveChannelsAuto.On()) && saved;
        if (!saved) LMessageBoxWarning(this, LFailureText(), "The audio format could not be saved");
    }

    LRecipientSession& m_session;
    const std::uint32_t* m_sendMethod;
    bool m_building = false;
};

// ---- tab holders -----------------------------------------------------------------------------

// One tab of the sheet or one step of the wizard: owns its page and places
// it inside its own area, two character widths in from the sides and
// 0.94 character heights from the top.
template <class Base> class LRecipientTabHolder final : public Base {
public:
    // Takes ownership of page, which must not be null: every member dereferences it.
    explicit LRecipientTabHolder(LEmbeddedWindow* page)
        : m_page(page) {}
    // The page is destroyed first, while the holder's window it was built in still exists.
    ~LRecipientTabHolder() override {
        m_page.reset();
        this->Destroy();
    }

    // Worked example at scale 1 with 7-by-16 pixel characters and a 684 by 540 page: x = 14 and y
    // = round(15.04) = 15. The width is then 684 − 28 = 656 and the height 540 − 15 = 525.
    // std::max keeps both at least 1 on very small pages.
    void OnCreate() override {
        // The holder's own size is set only after it is built.
        const double scale = this->GetScaleFactor();
        const int x = static_cast<int>(std::lround(2 * this->CharWidthPixels()));
        const int y = static_cast<int>(std::lround(0.94 * this->CharHeightPixels()));
        const int width = std::max(1, static_cast<int>(std::lround(this->PageWidth() * scale)) - 2 * x);
        // The page ends at the bottom of its tab.
        const int height = std::max(1, static_cast<int>(std::lround(this->PageHeight() * scale)) - y);
        // The send-method pages lay themselves out through Build, not through the generic
        // CreateAndInit and SetRect.
        if (auto* methods = dynamic_cast<LSendMethodPages*>(m_page.get())) {
            methods->Build(this, x, y, width, height);
            return;
        }
        m_page->CreateAndInit(this);
        m_page->SetRect(x, y, width, height);
    }
    // Refreshes the page's enabling rules each time its tab becomes active, for example after a
    // send-method change on another tab.
    void OnSetActive() override {
        if (m_page->RootView()) m_page->UpdateControls();
    }
    // A page whose view was never built passes OK without checks and writes nothing for its tab.
    bool CanOK() override { return !m_page->RootView() || m_page->CanOK(); }
    void OnHelp() override { LShowHelpTopic(this->RootView(), kRecipientHelpTopic); }

private:
    std::unique_ptr<LEmbeddedWindow> m_page;
};

// The three holders in tab order. Each owns its page, and every page refers to the session passed
// in.
template <class Base> struct LRecipientTabs {
    explicit LRecipientTabs(LRecipientSession& session)
        : general(new LRecipientGeneralPage(session)),
          sending(new LSendMethodPages(&session.record, kRecipientHelpTopic)),
          format(new LRecipientFormatPage(session)) {}
    LRecipientTabHolder<Base> general;
    LRecipientTabHolder<Base> sending;
    LRecipientTabHolder<Base> format;
};

void EmptyPage(LWindow*, int, int, int) {}

// The title is cut to fit data.title. EmptyPage is a no-op callback.
OpenGenData PageTemplate(int width, int height, const char* title) {
    OpenGenData data{width, height, {}, false, EmptyPage};
    std::snprintf(data.title, sizeof data.title, "%s", title);
    return data;
}

// A null parent gives a null view, which both modal runs pass on as their owner.
QWidget* ViewOf(LWindow* window) {
    return window ? window->RootView() : nullptr;
}

}  // namespace

// Edits an existing recipient in place: no index or cancel returns false. The declaration order
// puts session first and tabs last, so the pages are destroyed before the session they refer to.
bool LRunRecipientProperties(LWindow* parent, std::uint8_t index) {
    if (index == kLRecipientNone) return false;
    LRecipientSession session(index, false);
    LPropertySheet sheet;
    LRecipientTabs<LPropertyPage> tabs(session);
    sheet.AddPage(&tabs.general, PageTemplate(kTabWidth, kTabHeight, "Recipient"), nullptr);
    sheet.AddPage(&tabs.sending, PageTemplate(kTabWidth, kTabHeight, "Send Method"), nullptr);
    sheet.AddPage(&tabs.format, PageTemplate(kTabWidth, kTabHeight, "Format"), nullptr);
    if (!sheet.DoModal(ViewOf(parent), "Recipient Properties", 0)) return false;
    // The "Recipient" and "Format" keys were written by their pages.
    if (!LRecipientSave(session.record, session.section))
        LMessageBoxCritical(parent, LFailureText(), "The recipient could not be saved");
    return true;
}

// Creates the recipient at index only after the wizard ends with Finish; no index or cancel
// returns false with nothing stored. Afterwards the group is cleared, then the pages' writes are
// committed, the record saved and the recipient added. Each step runs even after an earlier one
// failed, and one message reports any failure.
bool LRunNewRecipientWizard(LWindow* parent, std::uint8_t index) {
    if (index == kLRecipientNone) return false;
    LRecipientSession session(index, true);
    LWizard wizard;
    LRecipientTabs<LWizardPage> tabs(session);
    wizard.AddPageFromTemplate(&tabs.general, PageTemplate(kWizardWidth, kWizardHeight, "Recipient"), "Recipient",
                               "Name the typist and choose whether sent dictations are backed up.", true);
    wizard.AddPageFromTemplate(&tabs.sending, PageTemplate(kWizardWidth, kWizardHeight, "Send Method"), "Send Method",
                               "Choose how dictations reach the typist.", true);
    wizard.AddPageFromTemplate(&tabs.format, PageTemplate(kWizardWidth, kWizardHeight, "Format"), "Format",
                               "Choose the file name, file format and security.", true);
    if (!wizard.DoModal(ViewOf(parent), "Recipient Properties")) return false;
    bool ok = true;
    // Done before Commit and the save, so values left by an earlier recipient in this group cannot
    // survive next to the new ones.
    LRecipientDeleteSettings(index);
    ok = session.writes.Commit() && ok;
    ok = LRecipientSave(session.record, session.section) && ok;
    ok = LRecipientAdd(index) && ok;
    if (!ok) LMessageBoxCritical(parent, LFailureText(), "The recipient could not be saved");
    return ok;
}
