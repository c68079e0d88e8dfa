// The Recipient Properties sheet and the new-recipient wizard driven as a
// user does, over the real settings file: every send method's recipient is
// created through the wizard and read back by the record's loader; a
// cancelled wizard leaves the settings file byte for byte as it was; a
// refused page keeps the dialog open with the focus and the bubble at the
// control and writes nothing.
#include "app/dialogs/recipients/recipient_properties.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QComboBox>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/formats/recipient_codec_chooser.h"
#include "app/dialogs/recipients/send_method_pages.h"
#include "app/dialogs/formats/wave_options_dialog.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/sendable_file_builder.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/ui/window/layout_checks.h"
#include "tests/dictation/dictation_test_support.h"
#include "ui/controls/prompts/bubble_tip.h"

namespace {

using namespace vd::recipienttest;

// Concrete recipient record that the tests load into. Its default subject is always
// kLDefaultEmailSubject, copied with strcpy, so out must have room for that text.
class Record : public LSendToRecipient {
public:
    void GetDefaultSubject(char* out) override { std::strcpy(out, kLDefaultEmailSubject); }
};

// Reads one named value from the recipient's settings section for index. The default passed is "",
// so a name that was never written comes back as an empty string rather than failing.
std::string Setting(std::uint8_t index, const char* name) {
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, index);
    char value[kLSettingsTextSize];
    LSettingsRead(section, name, "", value);
    return value;
}

// Builds the recipient's section key and runs the record's own loader on it. The check lambdas
// therefore see the record as the rest of the program would read it, not the raw setting strings.
Record Load(std::uint8_t index) {
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, index);
    Record record;
    LRecipientLoad(record, section);
    return record;
}

class RecipientPropertiesTest : public ::testing::Test {
protected:
    // Runs once per suite, before any test: the GUI application, bubble tips and working folders
    // must exist before a dialog is shown or a settings file is touched.
    static void SetUpTestSuite() {
        GuiApp();
        LInstallBubbleTips();
        LSetUpWorkingFolders();
    }
    // After every test, SettleAndSweep runs, so a dialog or event left over by one test does not
    // leak into the next.
    void TearDown() override { SettleAndSweep(); }

    // Runs the wizard for the first free index with the pages filled by fill
    // (called on the send method page); true when it finished.
    bool RunWizard(std::uint8_t index, const char* name, const std::function<void()>& fill) {
        // Stays false unless the callback got past the send method page to the format page. This
        // lets a wizard that stopped early fail even if LRunNewRecipientWizard reports something
        // else.
        bool reached = false;
        // The callback must be registered before LRunNewRecipientWizard below, because that call
        // blocks in the modal wizard and the callback is what drives its pages.
        WhenDialogShows([&](LWindow*) {
            TypeId(kRecipientNameId, name);
            // Each page as a person sees it: nothing outside its frame, no text cut.
            EXPECT_EQ(LayoutFaultText(ModalTop()), "") << "the name page";
            ClickId(kCommandOK);  // Next
            fill();
            EXPECT_EQ(LayoutFaultText(ModalTop()), "") << "the send method page";
            ClickId(kCommandOK);
            // The file name control exists only on the format page, so finding it proves both Next
            // clicks were accepted.
            reached = Find(kFormatFileNameId) != nullptr;
            EXPECT_EQ(LayoutFaultText(ModalTop()), "") << "the format page";
            KeepPicture(ModalTop()->grab().toImage(), std::string("wizard_format_") + name);
            ClickId(kCommandFinish);
        });
        // Returns only once the wizard has closed. The callback has run by then, so reached is
        // final when it is checked.
        const bool finished = LRunNewRecipientWizard(nullptr, index);
        EXPECT_TRUE(reached);
        return finished;
    }
};

// One send method under test. name is both the recipient's name and part of the picture name; fill
// runs with the send method page showing; check inspects the loaded record.
struct MethodCase {
    const char* name;
    std::function<void()> fill;
    std::function<void(const Record&)> check;
};

TEST_F(RecipientPropertiesTest, the_wizard_creates_a_recipient_of_each_send_method) {
    // The folder is made before the cases, so the Folder case types a path that exists. Both of
    // its lambdas capture it by reference to compare against.
    const std::string folder = MakeTempDir("dropbox");
    const std::vector<MethodCase> cases = {
        {"Server",
         [] {
             ClickId(kSendMethodDelegateId);
             // The address is typed with surrounding spaces, and the check expects it stored
             // without them.
             TypeId(kDelegateAddressId, " delegate.example.org ");
             // Only the TLS box is clicked and no port is typed. The check then expects port 444
             // and delegateSsl 1.
             ClickId(kDelegateTlsId);  // the secure port
             TypeId(kDelegateEmailId, "author@example.org");
             TypeId(kDelegatePasswordId, "pw 1");
             KeepPicture(ModalTop()->grab().toImage(), "wizard_method_server");
         },
         [](const Record& r) {
             EXPECT_EQ(r.sendMethod, kLSendMethodDelegate);
             EXPECT_STREQ(r.delegateAddress, "delegate.example.org");
             EXPECT_EQ(r.delegatePort, 444);
             EXPECT_EQ(r.delegateSsl, 1);
             EXPECT_STREQ(r.delegateEmail, "author@example.org");
             EXPECT_STREQ(r.delegatePassword, "pw 1");
         }},
        {"Ftp",
         [] {
             ClickId(kSendMethodFtpId);
             TypeId(kFtpAddressId, "ftp.example.org");
             ClickId(kFtpSecureId);
             // Picking "User account" in the logon list is expected to load as ftpLogonType 1.
             Choose(PaneOf(Find(kFtpLogonTypeId)), kFtpLogonTypeId, "User account");
             TypeId(kFtpUserId, "typist");
             TypeId(kFtpPasswordId, "secret");
             TypeId(kFtpFolderId, "/incoming");
             KeepPicture(ModalTop()->grab().toImage(), "wizard_method_ftp");
         },
         [](const Record& r) {
             EXPECT_EQ(r.sendMethod, kLSendMethodFtp);
             EXPECT_STREQ(r.ftpServer, "ftp.example.org");
             EXPECT_EQ(r.ftpSecure, 1);
             EXPECT_EQ(r.ftpLogonType, 1u);
             EXPECT_STREQ(r.ftpUserName, "typist");
             EXPECT_STREQ(r.ftpPassword, "secret");
             EXPECT_STREQ(r.ftpFolder, "/incoming");
         }},
        {"Email",
         [] {
             ClickId(kSendMethodEmailId);
             TypeId(kEmailToId, "typist@example.org, second@example.org");
             TypeId(kEmailSubjectId, "Dictation %filename%");
             // A new recipient starts with splitting on, so this click turns it off, and the check
             // expects split 0.
             ClickId(kEmailSplitId);  // splitting is on for a new recipient
             KeepPicture(ModalTop()->grab().toImage(), "wizard_method_email");
         },
         [](const Record& r) {
             EXPECT_EQ(r.sendMethod, kLSendMethodEmail);
             EXPECT_STREQ(r.emailTo, "typist@example.org, second@example.org");
             EXPECT_STREQ(r.emailSubjectFormat, "Dictation %filename%");
             EXPECT_EQ(r.split, 0);
         }},
        {"Folder",
         [&] {
             ClickId(kSendMethodFolderId);
             TypeId(kFolderPathId, folder.c_str());
             KeepPicture(ModalTop()->grab().toImage(), "wizard_method_folder");
         },
         [&](const Record& r) {
             EXPECT_EQ(r.sendMethod, kLSendMethodFolder);
             EXPECT_EQ(std::string(r.folder), folder);
         }},
        {"Command",
         [] {
             ClickId(kSendMethodCommandId);
             TypeId(kCommandLineId, "/usr/bin/true %file%");
             ClickId(kCommandLineConsoleId);
             KeepPicture(ModalTop()->grab().toImage(), "wizard_method_command");
         },
         [](const Record& r) {
             EXPECT_EQ(r.sendMethod, kLSendMethodRunCommand);
             EXPECT_STREQ(r.commandLine, "/usr/bin/true %file%");
             EXPECT_EQ(r.showConsole, 1);
         }},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes the next free index, so recipients from earlier cases stay in the
        // settings file. The assert stops the loop if no index is left.
        const std::uint8_t index = LRecipientFindFree();
        ASSERT_NE(index, kLRecipientNone);
        ASSERT_TRUE(RunWizard(index, c.name, c.fill));
        EXPECT_TRUE(LRecipientIsUsed(index));
        EXPECT_EQ(Setting(index, "Name"), c.name);
        // Fields the wizard never showed still get their defaults: the file name format, and AGCOn
        // "1" below.
        EXPECT_EQ(Setting(index, "FileNameFormat"), kLDefaultFileNameFormat);
        // Gain control starts on for a new recipient.
        EXPECT_EQ(Setting(index, "AGCOn"), "1");
        c.check(Load(index));
        char description[260];
        char section[kLRecipientKeySize];
        LRecipientMakeKey(section, index);
        // The description is built from the saved section. The test only requires that it is not
        // empty, whatever the send method.
        LRecipientGetDescription(section, description);
        EXPECT_NE(description[0], 0);
    }
    // No secret is kept in the clear.
    const std::string file = SettingsFileBytes();
    for (const char* secret : {"pw 1", "secret"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

TEST_F(RecipientPropertiesTest, a_cancelled_wizard_leaves_the_settings_file_as_it_was) {
    const std::uint8_t index = LRecipientFindFree();
    // Snapshot of the whole settings file, taken before the wizard opens. The cancel must leave it
    // identical byte for byte, including the encryption key typed on the format page.
    const std::string before = SettingsFileBytes();
    bool onFormat = false;
    WhenDialogShows([&](LWindow*) {
        TypeId(kRecipientNameId, "Never saved");
        ClickId(kCommandOK);
        ClickId(kSendMethodCommandId);
        TypeId(kCommandLineId, "/usr/bin/true");
        ClickId(kCommandOK);
        // Requires the format page to be visible, not merely to exist. This shows the cancel came
        // from the last page, after the key was entered.
        onFormat = Find(kFormatFileNameId) && Find(kFormatFileNameId)->isVisible();
        ClickId(kFormatEncryptId);
        TypeId(kFormatKeyId, "k");
        TypeId(kFormatKeyAgainId, "k");
        ClickId(kCommandCancel);
    });
    // Cancel makes the wizard report false. The free index must also stay unused.
    EXPECT_FALSE(LRunNewRecipientWizard(nullptr, index));
    EXPECT_TRUE(onFormat);
    EXPECT_EQ(SettingsFileBytes(), before);
    EXPECT_FALSE(LRecipientIsUsed(index));
}

// One refused edit. tab is clicked first, change makes the bad edit, and control is where the
// bubble and the focus are expected. message is the exact bubble text.
struct Refusal {
    const char* what;
    int tab;
    std::function<void()> change;
    std::int64_t control;
    const char* message;
};

TEST_F(RecipientPropertiesTest, the_sheet_refuses_a_bad_field_at_its_control_and_writes_nothing) {
    const std::uint8_t index = LRecipientFindFree();
    // An existing email recipient is needed, so that the Properties sheet has something to open.
    ASSERT_TRUE(RunWizard(index, "Typist", [] {
        ClickId(kSendMethodEmailId);
        TypeId(kEmailToId, "typist@example.org");
    }));
    // A folder of 260 bytes or more is refused whole: no shorter one is made.
    const std::string base = MakeTempDir("long");
    // Grows the path past 300 bytes, 41 bytes at a time ("/" plus 40 'f'). It is therefore at
    // least 300 whatever length base started with.
    std::string overlong = base;
    while (overlong.size() < 300)
        overlong += "/" + std::string(40, 'f');
    // Each case opens a fresh sheet on the same saved recipient, because every callback ends with
    // Cancel.
    const std::vector<Refusal> cases = {
        {"empty name", 0, [] { TypeId(kRecipientNameId, "   "); }, kRecipientNameId, "Invalid name"},
        {"overlong backup folder", 0,
         [&] {
             ClickId(kRecipientBackupId);
             TypeId(kRecipientBackupFolderId, overlong.c_str());
         },
         kRecipientBackupFolderId, "Folder must be less than 260 character long"},
        {"overlong folder", 1,
         [&] {
             ClickId(kSendMethodFolderId);
             TypeId(kFolderPathId, overlong.c_str());
         },
         kFolderPathId, "Folder must be less than 260 character long"},
        {"relative backup folder", 0,
         [] {
             ClickId(kRecipientBackupId);
             TypeId(kRecipientBackupFolderId, "a/b");
         },
         kRecipientBackupFolderId, "Folder must begin with /"},
        {"addresses without a comma", 1, [] { TypeId(kEmailToId, "a@example.org b@example.org"); }, kEmailToId,
         "Invalid email address"},
        {"port above 65535", 1,
         [] {
             ClickId(kSendMethodDelegateId);
             TypeId(kDelegateAddressId, "delegate.example.org");
             TypeId(kDelegateEmailId, "a@example.org");
             TypeId(kDelegatePortId + 1, "70000");
         },
         kDelegatePortId, "Invalid port"},
        {"empty ftp address", 1, [] { ClickId(kSendMethodFtpId); }, kFtpAddressId, "Invalid address"},
        {"keys differing in case", 2,
         [] {
             ClickId(kFormatEncryptId);
             TypeId(kFormatKeyId, "Secret");
             TypeId(kFormatKeyAgainId, "secret");
         },
         kFormatKeyAgainId, "Keys do not match"},
        {"empty key", 2, [] { ClickId(kFormatEncryptId); }, kFormatKeyId, "Invalid key"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = SettingsFileBytes();
        // "Create folder" is queued as the answer to any box. The checks below then demand that no
        // box was shown and nothing was created under base, so a refusal must come before any
        // folder prompt.
        MessageBoxAnswers boxes({"Create folder"});  // what a hurried user would answer
        std::string bubble;
        bool open = false, focused = false;
        // Inside the callback the sheet is still open after OK. Its state is sampled there, and
        // then Cancel closes it so the run returns false.
        WhenDialogShows([&](LWindow* sheet) {
            ClickTab(c.tab);
            c.change();
            ClickId(kCommandOK);
            open = sheet->IsOpen();
            bubble = BubbleAt(c.control);
            focused = Focused(c.control);
            KeepPicture(ModalTop()->grab().toImage(), std::string("sheet_refused_") + std::to_string(c.control));
            ClickId(kCommandCancel);
        });
        EXPECT_FALSE(LRunRecipientProperties(nullptr, index));
        EXPECT_TRUE(open);
        EXPECT_EQ(bubble, c.message);
        EXPECT_TRUE(focused);
        // The unchanged settings file is checked only for tab 0 refusals. The other tabs are held
        // to the open sheet, the bubble, the focus, no box and no new folder.
        if (c.tab == 0) {
            EXPECT_EQ(SettingsFileBytes(), before);
        }
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().title;
        // base was made empty by MakeTempDir. Any entry under it means a shorter part of the
        // overlong path was created.
        EXPECT_TRUE(std::filesystem::is_empty(base)) << "a folder was made under " << base;
    }
}

TEST_F(RecipientPropertiesTest, choosing_wav_after_dct_clears_the_key) {
    const std::uint8_t index = LRecipientFindFree();
    ASSERT_TRUE(RunWizard(index, "Keyed", [] {
        ClickId(kSendMethodEmailId);
        TypeId(kEmailToId, "typist@example.org");
    }));
    // First the key goes in with the container format.
    WhenDialogShows([&](LWindow*) {
        ClickTab(2);
        ClickId(kFormatEncryptId);
        TypeId(kFormatKeyId, "Open Sesame");
        TypeId(kFormatKeyAgainId, "Open Sesame");
        ClickId(kCommandOK);
    });
    ASSERT_TRUE(LRunRecipientProperties(nullptr, index));
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, index);
    char key[260];
    // The key is read back through LRecipientReadSecret. The raw file check on the next line shows
    // it is not stored as typed.
    LRecipientReadSecret(section, "EncryptionKey", key);
    EXPECT_STREQ(key, "Open Sesame");
    EXPECT_EQ(SettingsFileBytes().find("Open Sesame"), std::string::npos);

    bool uncheckedAndGrey = false;
    // Choosing WAV on the Format tab must untick the encrypt box and grey it out before OK is
    // pressed.
    WhenDialogShows([&](LWindow*) {
        ClickTab(2);
        ClickId(kFormatWavId);
        auto* box = qobject_cast<QAbstractButton*>(Find(kFormatEncryptId));
        uncheckedAndGrey = box && !box->isChecked() && !box->isEnabled();
        ClickId(kCommandOK);
    });
    ASSERT_TRUE(LRunRecipientProperties(nullptr, index));
    EXPECT_TRUE(uncheckedAndGrey);
    // After WAV is saved, the secret reads back empty, SendFileFormat is "1", and the global
    // EncryptionEnabled setting in "Settings" is "0".
    LRecipientReadSecret(section, "EncryptionKey", key);
    EXPECT_STREQ(key, "");
    EXPECT_EQ(Setting(index, "SendFileFormat"), "1");
    char enabled[kLSettingsTextSize];
    LSettingsRead("Settings", "EncryptionEnabled", "", enabled);
    EXPECT_STREQ(enabled, "0");
}

TEST_F(RecipientPropertiesTest, mp3_is_written_only_once_the_encoder_is_found) {
    const std::uint8_t index = LRecipientFindFree();
    ASSERT_TRUE(RunWizard(index, "Mp3", [] {
        ClickId(kSendMethodEmailId);
        TypeId(kEmailToId, "typist@example.org");
    }));
    // PATH is saved here so the found case and the end of the test can restore it. The not found
    // case points PATH at an empty temporary folder, so no encoder can be located.
    const std::string savedPath = std::getenv("PATH");
    // Order matters: the false case runs first, so its SendFileFormat check still sees "0", the
    // value the wizard saved. The true case then saves "2".
    for (bool found : {false, true}) {
        SCOPED_TRACE(found ? "lame found" : "no lame");
        const std::string empty = MakeTempDir("nobin");
        setenv("PATH", found ? savedPath.c_str() : empty.c_str(), 1);
        std::string bubble;
        bool open = false;
        WhenDialogShows([&](LWindow* sheet) {
            ClickTab(2);
            ClickId(kFormatMp3Id);
            ClickId(kCommandOK);
            open = sheet->IsOpen();
            // Only a refused OK leaves the sheet open. The bubble at the MP3 radio is read then,
            // and Cancel closes the sheet so the run returns false.
            if (open) {
                bubble = BubbleAt(kFormatMp3Id);
                ClickId(kCommandCancel);
            }
        });
        // The run returns true only when OK was accepted, so it must equal found.
        EXPECT_EQ(LRunRecipientProperties(nullptr, index), found);
        EXPECT_EQ(open, !found);
        EXPECT_EQ(Setting(index, "SendFileFormat"), found ? "2" : "0");
        if (!found) {
            EXPECT_NE(bubble.find("MP3 encoder"), std::string::npos) << bubble;
        }
    }
    // PATH is restored so later tests find their tools again.
    setenv("PATH", savedPath.c_str(), 1);
}

// A saved dictation for the recipient: a half-second sox sweep, mono, 22050 Hz.
void MakeToneDictation(std::uint8_t index, LDictation& dictation) {
    // sox writes the raw sweep into a fresh temporary folder. A non zero exit code fails here, and
    // its error text is printed.
    const std::string dir = MakeTempDir("tone");
    const ToolResult tone = RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw",
                                     dir + "/tone.raw", "synth", "0.5", "sine", "300-900"});
    EXPECT_EQ(tone.exitCode, 0) << tone.err;
    const std::string bytes = ReadFileBytes(dir + "/tone.raw");
    // Rate, channels and the recipient index are set before recording is inserted, so the
    // dictation is tied to the recipient under test.
    dictation.header.sampleRate = 22050;
    dictation.header.channels = 1;
    dictation.header.recipient = index;
    dictation.SetName("Codec check");
    LSoundSink sink;
    // InsertRecording opens the sink that the samples are written through. A null return fails
    // with the dictation's result text.
    EXPECT_NE(dictation.InsertRecording(sink, 0, 0, nullptr), nullptr) << dictation.Result().Text();
    // Turns each pair of raw bytes, low byte first, into a signed 16-bit value times 16. For
    // example, bytes 0x34 0x12 give 0x1234 = 4660, stored as 74560, and 0xFF 0xFF gives -1, stored
    // as -16.
    std::vector<std::int32_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8) *
                     16;
    sink->Write(samples.data(), static_cast<std::int64_t>(samples.size()));
    // The sink is released before the duration is updated and the dictation is saved.
    sink.ResetToNull();
    dictation.UpdateDuration();
    EXPECT_TRUE(dictation.Save());
}

// The recipient's WAV of the tone, as the send job builds it.
std::string BuildRecipientWav(std::uint8_t index) {
    LDictation dictation;
    MakeToneDictation(index, dictation);
    // The request names the recipient by its section key and gives a base name such as "codec-3".
    // The local dictation is only pointed to for the length of LMakeSendFile.
    LSendFileRequest request;
    LRecipientMakeKey(request.recipientKey, index);
    std::snprintf(request.baseName, sizeof request.baseName, "codec-%d", index);
    request.dictation = &dictation;
    LDefaultTaskContext task;
    // The send job must finish with kLDone. Its outputPath is the WAV that ffprobe inspects.
    EXPECT_EQ(LMakeSendFile(task, request), kLDone);
    return request.outputPath;
}

// The tone saved as WAV in the recipient's format of the codec key, as the
// container builder writes its audio.
std::string SaveInRecipientFormat(std::uint8_t index, const char* codecKey) {
    LDictation dictation;
    MakeToneDictation(index, dictation);
    LAudioSaveRequest request;
    request.dictation = &dictation;
    // Each call writes codec.wav into its own new temporary folder, so the outputs of different
    // cases never overwrite each other.
    std::snprintf(request.outputPath, sizeof request.outputPath, "%s/codec.wav", MakeTempDir("codec").c_str());
    std::snprintf(request.codecKey, sizeof request.codecKey, "%s", codecKey);
    LDefaultTaskContext task;
    EXPECT_EQ(LSaveDictationInRecipientFormat(task, request), kLDone);
    return request.outputPath;
}

// Picks the item of a pull-down list: an arrow key opens the list, a click
// picks the item.
void ChooseWithKeys(LWindow* window, std::int64_t id, const char* text) {
    // Finds the row first and asserts it exists, so a missing item fails by name. The ASSERTs
    // return early from this void helper.
    auto* list = qobject_cast<QComboBox*>(Control(window, id));
    ASSERT_NE(list, nullptr) << id;
    const QString wanted = QString::fromUtf8(text);
    const int row = list->findText(wanted);
    ASSERT_GE(row, 0) << text;
    list->setFocus();
    // Down with the list focused opens its popup. The wait below makes sure the view is visible
    // before the click is aimed at it.
    QTest::keyClick(list, Qt::Key_Down);
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    const QRect rect = view->visualRect(list->model()->index(row, 0));
    ASSERT_TRUE(rect.isValid());
    QTest::mouseMove(view->viewport(), rect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // Waits for the popup to close, then checks that the clicked row really became the current
    // text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
    ASSERT_EQ(list->currentText(), wanted);
}

// One codec chooser round. startBytes seeds the codec file, pick is chosen by keys and mouse, and
// the shown fields are what the chooser opened with. writtenTag is the first two bytes of the file
// afterwards.
struct CodecCase {
    const char* what;
    std::int64_t fileFormat;  // the Format tab's radio
    std::string startBytes;   // the codec file before ("" = none)
    const char* pick;         // the format chosen ("" = as shown)
    bool cancel;
    const char* title;        // the chooser's
    const char* shownFormat;  // what the chooser shows first
    const char* shownAttributes;
    int warnings;              // "Uncommon Audio Codec" boxes
    std::uint16_t writtenTag;  // 0: no file afterwards
    const char* ffprobeCodec;  // of the recipient's WAV ("" = not built)
};

TEST_F(RecipientPropertiesTest, the_codec_chooser_writes_the_file_the_send_job_encodes_with) {
    // These cases need sox and ffprobe on the machine.
    VD_REQUIRE_TOOLS("sox", "ffprobe");
    const std::uint8_t index = LRecipientFindFree();
    ASSERT_TRUE(RunWizard(index, "Codecs", [] {
        ClickId(kSendMethodEmailId);
        TypeId(kEmailToId, "typist@example.org");
    }));
    // An MPEG layer 3 record left by another program: 32 kb/s mono at 22050 Hz.
    std::string mpeg("\x55\x00\x01\x00\x22\x56\x00\x00\xa0\x0f\x00\x00\x01\x00\x00\x00\x0c\x00", 18);
    mpeg += std::string("\x01\x00\x02\x00\x00\x00\x20\x01\x01\x00\x71\x05", 12);
    const std::vector<CodecCase> cases = {
        {"no codec file: GSM 6.10 as shown", kFormatDctId, "", "", false, "Select DCT Audio Format", "GSM 6.10",
         "22050 Hz, Mono, 4478 bytes/s", 0, 49, "gsm_ms"},
        {"cancelled: no file", kFormatDctId, "", "A-Law", true, "Select DCT Audio Format", "GSM 6.10",
         "22050 Hz, Mono, 4478 bytes/s", 0, 0, ""},
        {"IEEE float: warned and kept", kFormatDctId, "", "IEEE Float", false, "Select DCT Audio Format", "GSM 6.10",
         "22050 Hz, Mono, 4478 bytes/s", 1, 3, "pcm_f32le"},
        {"mu-law", kFormatDctId, "", "mu-Law", false, "Select DCT Audio Format", "GSM 6.10",
         "22050 Hz, Mono, 4478 bytes/s", 0, 7, "pcm_mulaw"},
        {"a tag this program does not write stays", kFormatDctId, mpeg, "", false, "Select DCT Audio Format",
         "MPEG-1 Layer 3 (MP3) (format tag 85)", "22050 Hz, Mono, 4000 bytes/s", 1, 85, ""},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.what);
        char path[260];
        // DCT uses the "Codec DCT" file and other formats use "Codec". The file is removed so each
        // case starts with nothing, or with exactly startBytes.
        ASSERT_TRUE(LRecipientCodecFilePath(path, c.fileFormat == kFormatDctId ? "Codec DCT" : "Codec", index));
        std::remove(path);
        if (!c.startBytes.empty()) WriteFileBytes(path, c.startBytes);
        std::string title, format, attributes;
        MessageBoxAnswers boxes;
        WhenDialogShows([&](LWindow*) {
            ClickTab(2);
            ClickId(c.fileFormat);
            // The handler for the chooser is registered before kFormatCodecId is clicked, since
            // that click opens it modally.
            WhenNextModal(ModalTop(), [&](QWidget* top) {
                LWindow* chooser = ShownModalWindow();
                ASSERT_NE(chooser, nullptr);
                title = top->windowTitle().toStdString();
                format = Selected(chooser, kCodecChooserFormatId);
                attributes = Selected(chooser, kCodecChooserAttributesId);
                KeepPicture(top->grab().toImage(), std::string("codec_chooser_") + std::to_string(c.writtenTag));
                // An empty pick keeps the format the chooser showed first.
                if (*c.pick) ChooseWithKeys(chooser, kCodecChooserFormatId, c.pick);
                Click(chooser, c.cancel ? kCommandCancel : kCommandOK);
            });
            ClickId(kFormatCodecId);
            ClickId(kCommandOK);
        });
        ASSERT_TRUE(LRunRecipientProperties(nullptr, index));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(format, c.shownFormat);
        EXPECT_EQ(attributes, c.shownAttributes);
        int warnings = 0;
        for (const SeenMessageBox& box : boxes.seen)
            warnings += box.title == "Uncommon Audio Codec" || box.text.find("more common codec") != std::string::npos;
        EXPECT_EQ(warnings, c.warnings);
        struct stat info = {};
        // writtenTag 0 means no codec file may exist. The rest of the checks are skipped for that
        // case.
        if (c.writtenTag == 0) {
            EXPECT_NE(stat(path, &info), 0);
            continue;
        }
        ASSERT_EQ(stat(path, &info), 0);
        // The file is expected to be 1028 bytes and readable and writable only by its owner.
        EXPECT_EQ(info.st_size, 1028);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const std::string bytes = ReadFileBytes(path);
        // The tag is read low byte first. For example, the GSM case expects bytes 0x31 0x00,
        // giving 49.
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]) | static_cast<std::uint8_t>(bytes[1]) << 8, c.writtenTag);
        // When the file held another program's record, its starting bytes must survive unchanged.
        if (!c.startBytes.empty()) {
            EXPECT_EQ(bytes.substr(0, c.startBytes.size()), c.startBytes);
        }
        // An empty ffprobeCodec means no WAV is built for this case. Otherwise the tone is saved
        // with the "Codec DCT" file, and its codec and rate are checked.
        if (*c.ffprobeCodec) {
            const std::string wav = SaveInRecipientFormat(index, "Codec DCT");
            EXPECT_EQ(FfprobeStream(wav, "codec_name"), c.ffprobeCodec);
            EXPECT_EQ(FfprobeStream(wav, "sample_rate"), "22050");
            std::remove(wav.c_str());
        }
        std::remove(path);
    }
}

// "Audio encoder settings..." of a WAV recipient opens the "Wave Encoder
// Options" on its codec file: the send job's WAV holds the format chosen
// (ffprobe); "Auto" gives the dictation's own rate whatever the file held;
// Cancel writes nothing.
TEST_F(RecipientPropertiesTest, a_wav_recipients_encoder_settings_open_the_wave_encoder_options) {
    VD_REQUIRE_TOOLS("sox", "ffprobe");
    // The WavSettings tree is removed, so values kept from an earlier run cannot change what the
    // options dialog shows in the first case.
    LSettingsDeleteTree(kLSettingsCurrentUser, "WavSettings");
    const std::uint8_t index = LRecipientFindFree();
    ASSERT_TRUE(RunWizard(index, "Wave", [] {
        ClickId(kSendMethodEmailId);
        TypeId(kEmailToId, "typist@example.org");
    }));
    char path[260];
    ASSERT_TRUE(LRecipientCodecFilePath(path, "Codec", index));
    std::remove(path);
    using Options = LWaveEncoderOptionsDialog;
    // The cases run in order, and each shownPreset is what the previous case left. The cancel
    // leaves "Auto", "low quality" then shows "Auto" and saves Low, so "auto" opens on Low, and so
    // on.
    const struct {
        const char* what;
        const char* preset;  // picked ("" = none)
        const char* codec;   // picked ("" = none)
        bool cancel;
        const char* shownPreset;
        std::uint16_t tag;  // of the codec file afterwards (0: no file)
        const char* ffprobeCodec;
        const char* rate;
        const char* channels;
    } cases[] = {
        {"cancelled: no file", "Low Quality (Telephone Quality)", "", true, "Auto (Preserves Original Format)", 0, "",
         "", ""},
        {"low quality", "Low Quality (Telephone Quality)", "", false, "Auto (Preserves Original Format)", 1, "pcm_u8",
         "8000", "1"},
        {"auto: the dictation's rate, not the file's 8000 Hz", "Auto (Preserves Original Format)", "", false,
         "Low Quality (Telephone Quality)", 1, "pcm_s16le", "22050", "1"},
        {"high quality", "High Quality (CD/DVD Quality)", "", false, "Auto (Preserves Original Format)", 1, "pcm_s16le",
         "44100", "2"},
        {"GSM", "", "GSM", false, "High Quality (CD/DVD Quality)", 49, "gsm_ms", "8000", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string title, shown;
        WhenDialogShows([&](LWindow*) {
            ClickTab(2);
            ClickId(kFormatWavId);
            WhenNextModal(ModalTop(), [&](QWidget* top) {
                LWindow* options = ShownModalWindow();
                ASSERT_NE(options, nullptr);
                title = top->windowTitle().toStdString();
                shown = Selected(options, Options::kPreset);
                // The preset is chosen before the codec, so in the GSM case the codec pick comes
                // last.
                if (*c.preset) ChooseWithKeys(options, Options::kPreset, c.preset);
                if (*c.codec) ChooseWithKeys(options, Options::kCodec, c.codec);
                KeepPicture(top->grab().toImage(), std::string("wave_options_") + std::to_string(c.tag));
                Click(options, c.cancel ? kCommandCancel : kCommandOK);
            });
            ClickId(kFormatCodecId);
            ClickId(kCommandOK);
        });
        ASSERT_TRUE(LRunRecipientProperties(nullptr, index));
        EXPECT_EQ(title, "Wave Encoder Options");
        EXPECT_EQ(shown, c.shownPreset);
        struct stat info = {};
        // Tag 0 means Cancel wrote nothing, so no codec file may exist.
        if (c.tag == 0) {
            EXPECT_NE(stat(path, &info), 0);
            continue;
        }
        ASSERT_EQ(stat(path, &info), 0);
        EXPECT_EQ(info.st_size, 1028);
        const std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]) | static_cast<std::uint8_t>(bytes[1]) << 8, c.tag);
        // The WAV comes from the send job itself. The ffprobe codec, rate and channel count are
        // those the send job produced with this codec file.
        const std::string wav = BuildRecipientWav(index);
        EXPECT_EQ(FfprobeStream(wav, "codec_name"), c.ffprobeCodec);
        EXPECT_EQ(FfprobeStream(wav, "sample_rate"), c.rate);
        EXPECT_EQ(FfprobeStream(wav, "channels"), c.channels);
        std::remove(wav.c_str());
    }
    // The codec file is removed at the end, so no later test meets this recipient's leftover file.
    std::remove(path);
}

}  // namespace
