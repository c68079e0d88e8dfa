#include "app/main/main_dialog.h"

#include <QPointer>

#include <cstring>
#include <string>

#include "app/dialogs/preferences/preferences_dialog.h"
#include "app/main/main_window_undo_owner.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/main_window_notify.h"
#include "dictation/move_journal.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/debug_log.h"
#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/signal_object.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/window/message_box.h"
#include "ui/window/open_edits.h"

namespace {

constexpr const char* kSmallPlaybackToolBarName = "MainDialogSmallPlaybackAndRecordToolBar";
constexpr int kIconA = 374;
constexpr int kIconB = 389;
constexpr int kIconC = 375;

}  // namespace

MainDialog::MainDialog()
    : m_icon374(kIconA),
      m_icon389(kIconB),
      m_icon375(kIconC) {
    LCoolButtonContainer::SetWindow(this);
    LTimerOwner::SetOwner(this);
    LSetMainWindowNotifyHandler(this);
    m_smallPlaybackToolBar.SetName(kSmallPlaybackToolBarName);
    LGetMainWindowUndoOwner().SetRefresh(
        [this](LDictation& dictation, std::uint32_t caret) { OnUndoRefresh(dictation, caret); });

    // A move of a dictation the last run could not finish is undone or
    // finished first, so the durations, the list and the outbox find each
    // dictation whole in one folder.
    LFinishInterruptedMoves();
    // Changes the last run kept at a quit signal go into their records
    // before this start writes any record itself: a kept change is applied
    // only over the very record it was made over, which the fix-up below
    // would replace.
    m_list.ApplyKeptChanges();
    // A recording the last run could not finish keeps its audio: the list
    // shows the length it has.
    LUpdateDurationsFromAudio(LGetCurrentFolder());
    // Records left from the last run wait until the window is up; a
    // cancelled send keeps its record at the head of the queue.
    m_send.OpenQueue(this, this);
}

MainDialog::~MainDialog() {
    // Nobody may reach a half-destroyed window: the notices and the undo
    // refresh go first, then the queue's worker ends.
    LSetMainWindowNotifyHandler(nullptr);
    LGetMainWindowUndoOwner().SetRefresh(nullptr);
    m_send.CloseQueue();
    m_transport.Shutdown();
    KillAllTimers();
    LQueuedNotifyDataHandler::Destroy();
    LCoolButtonContainer::Detach();
}

void MainDialog::StartSendQueue() {
    m_send.StartQueue();
}

void MainDialog::OpenDocuments(const std::vector<std::string>& paths) {
    if (m_documentsWaiting || paths.empty()) return;
    m_waitingDocuments = paths;
    m_documentsWaiting = true;
    if (IsReady()) OpenWaitingDocuments();
}

void MainDialog::OpenWaitingDocuments() {
    if (!m_documentsWaiting || !IsReady() || !IsOpen() || IsClosing()) return;
    const std::vector<std::string> paths = std::move(m_waitingDocuments);
    m_waitingDocuments.clear();
    m_documentsWaiting = false;
    for (const std::string& path : paths)
        OpenFile(path.substr(0, 259).c_str());
}

void MainDialog::Reopen() {
    if (kLMainWindowShownAtStartup.On()) BringToFront();
}

void MainDialog::Preferences() {
    OpenPreferencesPage(kLPrefsAudio);
}

void MainDialog::OpenFile(const char* path) {
    m_openedFiles.emplace_back(path);
    LoadFile(path, false);
}

// ---- LTaskContext: the window's own work runs on the main thread --------------------

bool MainDialog::IsCancelled() {
    return false;
}

LResult MainDialog::Sleep(std::uint32_t ms) {
    LSleepMs(ms);
    return kLDone;
}

LResult MainDialog::WaitSignal(LSignalObject& signal, std::uint32_t ms) {
    return signal.Wait(LPollTimeout(ms)) ? kLDone : kLFailed;
}

LResult MainDialog::WaitPollSet(LPollSet& set, std::uint32_t ms) {
    return set.Wait(LPollTimeout(ms)) ? kLDone : kLFailed;
}

void MainDialog::OnTimer(int id) {
    if (OnInputTimer(id)) return;
    OnDialogTimer(id);
}

void MainDialog::OnUndoRefresh(LDictation& dictation, std::uint32_t caret) {
    m_list.UndoRefresh(dictation, caret);
}

void MainDialog::OnNotifyData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt) {
    if (code == kVDNotifyDiskSpaceOk || code == kVDNotifyDiskSpaceLow) return OnDiskSpaceNotice(code);
    // A dictation told as not sent went after all (a queued send's later
    // try): the notice that said so goes.
    if (code == kLNotifyDictationSent)
        return LCloseNotices(VDStatusArea::NotSentCause(static_cast<std::uint32_t>(lengthOrInt)));
    if (code != kLNotifyDictationReturned || !bytes || lengthOrInt == 0) return;
    const std::string path(static_cast<const char*>(bytes), strnlen(static_cast<const char*>(bytes), lengthOrInt));
    // Its row would re-sort the list, which ends a name being typed: it
    // waits for the edit, with the failure that brought it back.
    QPointer<LWindowAnchor> anchor = Anchor();
    LRunAfterOpenEdits([this, anchor, path] {
        if (anchor) ListReturnedDictation(path);
    });
}

void MainDialog::ListReturnedDictation(const std::string& path) {
    if (m_list.Dictations().FindByPath(path.c_str())) return;
    LPtr<LDictation> dictation = std::make_unique<LDictation>(path.c_str());
    if (!m_list.Dictations().Add(dictation)) {
        LDebugLog::Program().WriteJoined("A returned dictation was not listed:", path.c_str());
        return;
    }
    // Back among the dictations to send: its row shows at once, in its
    // place by the list's order.
    if (IsListShown()) {
        AddDictationRow(m_list.Dictations().FindByPath(path.c_str()));
        ResortAndShowSelected();
    }
    UpdateControls();
}
