// VDSendCommands: sending to a recipient, the recipients' menu, and the send
// queue's worker.
#include "app/main/main_dialog/send_commands.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/preferences/prompts_dialog.h"
#include "app/main/main_dialog/transport.h"
#include "app/dialogs/recipients/recipient_properties.h"
#include "app/tasks/dictation_tasks.h"
#include "audio/engine/tone_settings.h"
#include "audio/engine/confirmation_tones.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_settings.h"
#include "dictation/sending/send_queue_thread.h"
#include "dictation/sending/sending_dictation.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "platform/eventloop/main_queue.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"

namespace {

// Only these ids, and the recipients' range from kSendToRecipientFirst, are taken by OnCommand;
// kCommandManageRecipients is only put on the send menu, so OnCommand answers false for it.
constexpr std::uint32_t kCommandNewDictation = 1001;
constexpr std::uint32_t kCommandSendMenu = 1003;
constexpr std::uint32_t kCommandSendToDefault = 1006;
constexpr std::uint32_t kCommandSendToNew = 7099;
constexpr std::uint32_t kCommandManageRecipients = 3006;
// How long a close waits for the worker to give up its send.
constexpr std::uint32_t kSendQueueStopWaitMs = 15000;

using LWaitForSendTask = LTitledDictationTask<LNoTaskInput, LRunWaitForSending, "Waiting">;

// False for a missing path, one stat cannot read, or one that is a regular file, so SendSelected
// refuses a data folder that is gone as well as one that was replaced by a file.
bool IsFolder(const char* path) {
    struct stat info = {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Answers the box's Run result, which callers compare with kMessageBoxButton1 to learn whether the
// first button was pressed.
int Ask(LWindow* window, const char* text, const char* title, const char* first, const char* second,
        const char* third = nullptr) {
    LMessageBox box(window->RootView(), text, title);
    box.SetButtons(first, second, third);
    return box.Run();
}

}  // namespace

VDSendCommands::VDSendCommands(std::unique_ptr<VDSendCommandsHost> host)
    : m_host(std::move(host)) {}

VDSendCommands::~VDSendCommands() = default;

// A second call replaces the earlier worker. The listener is set before Start, so reports from
// records left by the last run already reach the window.
void VDSendCommands::OpenQueue(LTaskContext* listener, LDictationReportListener* dictations) {
    const std::string queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    m_queue.reset(LSendQueueThread::Create());
    // Its messages, status lines and progress reach the window.
    m_queue->SetListener(listener, dictations);
    m_queue->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
}

// Does nothing before OpenQueue or after CloseQueue.
void VDSendCommands::StartQueue() {
    if (m_queue) m_queue->StartWorker();
}

void VDSendCommands::CloseQueue() {
    m_queue.reset();
}

// The selection is read once, before the switch. A send command with nothing selected is still
// taken (true) but does nothing, so it goes nowhere else.
bool VDSendCommands::OnCommand(std::uint32_t command) {
    const bool selected = m_host->SelectedCount() > 0;
    switch (command) {
    case kCommandNewDictation: m_host->NewDictation(); return true;
    case kCommandSendToDefault:
        if (selected) SendToDefault();
        return true;
    case kCommandSendMenu:
        if (selected) ShowSendMenu();
        return true;
    case kCommandSendToNew: SendToNewRecipient(); return true;
    default: break;
    }
    // Recipient n's item is kSendToRecipientFirst + n, so command 7703 sends to recipient 3; the
    // range ends just below kSendToRecipientFirst + kLRecipientNone.
    if (command >= kSendToRecipientFirst && command < kSendToRecipientFirst + kLRecipientNone) {
        if (selected) SendSelected(static_cast<std::uint8_t>(command - kSendToRecipientFirst));
        return true;
    }
    return false;
}

// A selected id whose dictation is no longer found is skipped. A dictation fails when its sample
// rate is 0 or its length is 0 ms. The scan stops at the first one that fails and names only it.
// An empty selection answers true.
bool VDSendCommands::SelectedHaveAudio(bool tell) {
    std::vector<std::int32_t> ids;
    m_host->SelectedIds(ids);
    for (const std::int32_t id : ids) {
        const LDictation* dictation = m_host->FindDictation(id);
        if (!dictation || (dictation->header.sampleRate >= 1 && VDTransport::DictationLengthMs(*dictation) > 0))
            continue;
        if (tell) {
            LStringLong text;
            text.Format("The dictation \"%s\" cannot be sent because it has no audio.",
                        static_cast<const char*>(dictation->header.name));
            LMessageBoxInfo(&m_host->SendWindow(), text.c_str(), "Empty Dictation");
        }
        return false;
    }
    return true;
}

bool VDSendCommands::SendToDefault() {
    // With no rows this answers false without any message.
    if (m_host->RowCount() == 0) return false;
    if (!SelectedHaveAudio(true)) return false;
    // No default, or one whose recipient is gone: the first used one becomes it.
    std::uint8_t recipient = LRecipientGetDefault();
    if (recipient == kLRecipientNone) {
        // The iterator starts at slot 0, and Next moves it to the first used slot. When no slot is
        // used, sending goes through the new-recipient wizard instead. The slot found is written
        // as the default, so the next send finds it directly.
        LRecipientIter it{0, LRecipientScanCount()};
        it.Next();
        if (it.index == kLRecipientNone) return SendToNewRecipient();
        recipient = it.index;
        kLDefaultRecipient.Write(recipient);
    }
    return SendSelected(recipient);
}

void VDSendCommands::ShowSendMenu() {
    if (m_host->RowCount() == 0 || !SelectedHaveAudio(true)) return;
    LPopupMenu menu;
    menu.Create(&m_host->SendWindow(), "Send");
    bool listed = false;
    // Next in the condition moves the index to the next used slot, and ++ steps past it for the
    // following search.
    for (LRecipientIter it{0, LRecipientScanCount()}; it.Next(), it.index != kLRecipientNone; ++it.index) {
        char key[kLRecipientKeySize];
        LRecipientMakeKey(key, it.index);
        char name[kLSettingsTextSize];
        kLRecipientName.At(key).Read(name);
        char method[kLTextBufferSize];
        LRecipientGetDescription(key, method);
        LStringLong title;
        title.Format("Send to %s - %s", name, method);
        menu.AddItem(kSendToRecipientFirst + it.index, title.c_str());
        listed = true;
        // The last slot ends the loop here instead of stepping the index beyond the recipients'
        // range.
        if (it.index == kLRecipientNone - 1) break;
    }
    const std::uint8_t recipient = LRecipientGetDefault();
    // The default shows as the checked radio item among the recipient items.
    if (recipient != kLRecipientNone)
        menu.CheckRadioRange(kSendToRecipientFirst, kSendToRecipientFirst + kLRecipientNone - 1,
                             kSendToRecipientFirst + static_cast<std::uint32_t>(recipient));
    // The separator only follows recipient items when there is at least one.
    if (listed) menu.AddSeparator();
    menu.AddItem(kCommandSendToDefault, "&Send to Default");
    menu.AddItem(kCommandSendToNew, "Send to &New...");
    menu.AddSeparator();
    menu.AddItem(kCommandManageRecipients, "&Manage Recipient List");
    menu.TrackAtMouse(&m_host->SendWindow(), false);
}

bool VDSendCommands::SendToNewRecipient() {
    m_host->StopTransport();
    if (!SelectedHaveAudio(true)) return false;
    // The new recipient takes the slot numbered by the count of used ones, so with 3 used it
    // becomes recipient 3. When every slot is used, the count equals kLRecipientNone and nothing
    // opens.
    const std::uint8_t index = LRecipientCountUsed();
    if (index == kLRecipientNone) return false;
    if (!RunRecipientProperties(&m_host->SendWindow(), index)) return false;
    return SendSelected(index);
}

bool VDSendCommands::RunRecipientProperties(LWindow* parent, std::uint8_t index) {
    // The wizard marks the index used only on Finish and writes nothing on
    // Cancel, so a cancelled new recipient leaves no slot to free again.
    return LRunNewRecipientWizard(parent, index);
}

bool VDSendCommands::SendSelected(std::uint8_t recipient) {
    LWindow* window = &m_host->SendWindow();
    // The folders are checked before the transport is stopped, so a bad data folder leaves
    // playback or recording as it is.
    if (!IsFolder(LGetSendFolder()) || !IsFolder(LGetLogsFolder())) {
        LMessageBoxCritical(window,
                            "The dictation could not be sent because the data folder was invalid.\n\nPlease check "
                            "Options -> \"Disk Usage\" -> \"Data Folder\" and try again.",
                            "Invalid Data Folder");
        return false;
    }
    m_host->StopTransport();
    if (!m_host->ListReady() || !SelectedHaveAudio(true)) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, recipient);
    // The confirmation is a setting of each recipient, read through its key.
    if (kLRecipientConfirmSend.At(key).On() && Ask(window, "Are you sure you want to send the selected dictation?",
                                                   "Confirm Send", "Send", "Cancel") != kMessageBoxButton1)
        return false;
    // Pending notes are written before any task runs, so each sent dictation carries them.
    m_host->CommitNotes();
    std::vector<std::int32_t> ids;
    m_host->SelectedIds(ids);
    // The start tone plays once for the whole selection, not once for each dictation.
    if (!ids.empty() && kLSendTone.On()) LPlayBundledWavNumber(kToneStart);
    const bool soundOnly = LSendFormatIsSoundOnly(LRecipientGetSendFormat(key));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        LDictation* dictation = m_host->FindDictation(ids[i]);
        if (!dictation) continue;
        // Declining ends the whole run with false. Dictations already sent stay sent, and the list
        // is not refreshed.
        if (!dictation->attachments.IsEmpty() && soundOnly &&
            Ask(window,
                "The dictation has attachments, these attachments can not be sent in the non-DCT format dictation "
                "and will be lost.",
                "Cannot send dictation", "Send the dictation anyways", "Don't send") != kMessageBoxButton1)
            return false;
        LSendingRequest request;
        request.dictation = dictation;
        request.recipient = recipient;
        request.worker = m_queue.get();
        LSendingDictationTask task(request);
        const LResult result = task.Run(window->RootView());
        // Only kLFailed names the rest. Any other result that is not kLDone also stops the run,
        // but silently.
        if (result == kLDone) continue;
        // The failure's own box named the one that failed; the selected ones
        // after it are not sent either, and the person must know which.
        if (result == kLFailed) TellNotSentAfterFailure(ids, i + 1);
        break;
    }
    // The list is reloaded and true is answered even when the run stopped partway.
    m_host->RefreshList();
    return true;
}

void VDSendCommands::TellNotSentAfterFailure(const std::vector<std::int32_t>& ids, std::size_t first) {
    std::string names;
    int count = 0;
    // Ids whose dictation is gone are neither named nor counted, and a count of 0 shows nothing.
    // Two found give "The dictations "A", "B" were not sent either: …".
    for (std::size_t i = first; i < ids.size(); ++i) {
        const LDictation* dictation = m_host->FindDictation(ids[i]);
        if (!dictation) continue;
        names += std::string(count++ ? ", \"" : "\"") + static_cast<const char*>(dictation->header.name) + "\"";
    }
    if (count == 0) return;
    const std::string text = std::string(count == 1 ? "The dictation " : "The dictations ") + names +
                             (count == 1 ? " was" : " were") + " not sent either: sending stopped at the failure.";
    LDebugLog::Program().Write(text.c_str());
    LMessageBoxWarning(&m_host->SendWindow(), text.c_str(), "Sending Dictation");
}

bool VDSendCommands::CanClose() {
    LWindow* window = &m_host->SendWindow();
    // The transport stops even when the answer turns out to be false and the window stays.
    m_host->StopTransport();
    if (!m_queue || !m_queue->IsBusy()) return true;
    if (m_host->IsUnattendedQuit()) {
        // Nobody to ask: the records stay queued for the next run.
        StopQueue();
        return true;
    }
    LMessageBox box(window->RootView(),
                    "Vantrel Dictate is still sending in the background. Do you want to wait for send to complete?",
                    "Sending");
    // The buttons map to answers: Wait (button 1) closes only if waiting ends in kLDone, Cancel
    // keeps the window (false), and No stops the worker and closes.
    box.SetButtons("Wait", "Cancel", "No");
    LDebugLog::Program().Write("The quit asks whether to wait for the send under way.");
    // The send may end (delivered or failed) while nobody answers: the
    // question then goes and the quit goes on, as Wait would have.
    LSendQueueThread* queue = m_queue.get();
    // The box ends itself with kMessageBoxCauseGone once this answers true, that is, once the
    // worker is no longer busy.
    box.EndWhen([queue] {
        if (queue->IsBusy()) return false;
        // What the worker posted before it was done (a failure to tell)
        // is taken while the question still stands: it waits for the way
        // out then, which tells it in a box before the window goes.
        vd::eventloop::RunMainThreadTasks();
        return true;
    });
    switch (box.Run()) {
    case kMessageBoxCauseGone:
        LDebugLog::Program().Write("The send under way has ended: the quit goes on without an answer.");
        return true;
    case kMessageBoxButton1: {
        LNoTaskInput none;
        LWaitForSendTask task(none);
        // A wait that is cancelled or fails keeps the window open.
        return task.Run(window->RootView()) == kLDone;
    }
    case kMessageBoxButton3:
        // The records stay queued for the next run.
        StopQueue();
        return true;
    // Cancel, or any other way the box ends, keeps the window open.
    default: return false;
    }
}

void VDSendCommands::StopQueue() {
    // The worker is stopped, but m_queue is not released here; only CloseQueue does that.
    if (!m_queue) return;
    // The listener is cleared first, so reports the worker makes while stopping no longer reach
    // the window.
    m_queue->SetListener(nullptr);
    // The stop ends the worker's waits, so its send is cancelled and its
    // connection closed; the record stays where it is.
    m_queue->RequestStop();
    // The wait happens only while the worker runs and is bounded by kSendQueueStopWaitMs (15 s).
    // When the worker has not stopped by then, this is only logged and the caller goes on.
    if (m_queue->IsRunning() && !m_queue->FinishedSignal().Wait(LPollTimeout(kSendQueueStopWaitMs)))
        LDebugLog::Program().Write("The send queue's worker did not stop in time.");
}
