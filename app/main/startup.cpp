/*
 * Builds the program's start-up tables and installs the hooks through which lower libraries reach
 * the window layer, all in one ordered call. The two local functions are adapters handed over as
 * such hooks. One shows a lower library's open-file message on the main thread, and the other
 * opens a help topic.
 */
#include "app/main/startup.h"

#include <QApplication>
#include <QThread>
#include <string>

#include "app/dialogs/formats/raw_options_dialog.h"
#include "app/main/crash_detection.h"
#include "app/main/key_tables.h"
#include "audio/engine/plugin_instrument.h"
#include "audio/formats/block_store.h"
#include "audio/formats/external_decoder.h"
#include "audio/formats/open_by_type.h"
#include "devices/input_device_models.h"
#include "dictation/data_folders.h"
#include "dictation/paper_sizes.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/debug_log.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/notice_list.h"
#include "foundation/program_launcher.h"
#include "install/components.h"
#include "net/http_client.h"
#include "platform/eventloop/main_queue.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/message_box.h"
#include "ui/window/pasteboard_types.h"
#include "ui/window/window.h"

namespace {

constexpr const char* kMp3EncoderNotice =
    "MP3 encoding uses LAME, the MP3 encoder of the LAME project (https://lame.sourceforge.io), licensed "
    "under the GNU Library General Public License version 2 or later, installed from the system's packages "
    "and run as a separate program.";
constexpr const char* kAacEncoderNotice =
    "AAC encoding uses the native AAC encoder of FFmpeg (https://ffmpeg.org), licensed under the GNU Lesser "
    "General Public License version 2.1 or later, installed from the system's packages and run as a "
    "separate program.";

// A message box over the parent window, on the main thread whichever thread
// asks; without a running application the text goes to the debug log.
void ShowMessage(void* parentWindow, const char* text) {
    // The text is copied first, so a null pointer becomes an empty string and the lambda, which
    // captures by reference, reads storage that lives until the wait returns.
    const std::string copy = text ? text : "";
    auto show = [&] { LMessageBoxProgramTitle(static_cast<LWindow*>(parentWindow), copy.c_str()); };
    if (!vd::eventloop::RunOnMainThreadAndWait(show))
        LDebugLog::Program().WriteJoined("Not shown (no window):", copy.c_str());
}

// The widget is ignored; only the topic is opened.
void OpenHelpTopic(QWidget*, const char* topic) {
    LOpenHelpTopic(topic);
}

}  // namespace

void LInitStaticTables() {
    // The signal handlers are installed first, before any of the later steps.
    LInstallProcessSignalHandlers();
    LInitPaperSizes();
    LInitKeyTables();  // the play dialog's keys and the FTP explorer's
    LInitInputDeviceModels();
    // The results of these three calls are discarded; each is called only for what its first call
    // does.
    LDebugLog::Program();
    LAudioStore::Get();
    LAudioStoreMonitor::Get();
    LRegisterNotice(kMp3EncoderNotice, nullptr);
    // The AAC notice comes after the data folders, so the About box shows it
    // first.
    LSetUpWorkingFolders();
    LRegisterNotice(kAacEncoderNotice, nullptr);
    LResetPasteboardTypeNames();

    // From here on, function pointers are handed to the lower libraries, and ShowMessage becomes
    // the open-file message presenter.
    LInstallHelpTopicOpener(&OpenHelpTopic);
    LSetHttpGetter(&LHttpGetUrlToBuffer);
    LInstallFolderChooser();
    LSetOpenFileMessagePresenter(&ShowMessage);
    LInstallMidiInstruments();
    LInstallRawOptionsDialog();
    LInstallBubbleTips();
    LInstallComponentHooks();
    // This runs after the component hooks of the previous line are installed.
    LInstallShippedComponents();
}
