#include "ui/controls/prompts/progress_dialog.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "foundation/thread.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

namespace {

constexpr char kProgressCredit[] = "Vantrel Dictate by Korvane";

// x + 0.5 cut to an integer: the rounding the layout is given in.
int HalfUp(double x) {
    return static_cast<int>(x + 0.5);
}

// The root view of the window the application runs modally, or null.
QWidget* ModalWindowRootView() {
    auto* native = dynamic_cast<LCocoaWindowImpl*>(QApplication::activeModalWidget());
    LMacWindowManager* manager = native ? native->Manager() : nullptr;
    LWindow* window = manager ? manager->llibWindow() : nullptr;
    return window ? window->RootView() : nullptr;
}

// A run-loop wait's outcome as a task context's wait result.
LResult FromRunLoopWait(int waited) {
    if (waited == kRunLoopWaitReady) return kLDone;
    return waited == kRunLoopWaitCondition ? kLCancelled : kLFailed;
}

}  // namespace

LProgressDialog::LProgressDialog(const char* title)
    : m_title(title ? title : "") {}

LProgressDialog::~LProgressDialog() {
    *m_alive = false;
    EndModal();
}

LWindow* LProgressDialog::DialogParent() const {
    return m_parent ? m_parent->Window() : nullptr;
}

// ---- running ------------------------------------------------------------------------------

LResult LProgressDialog::Run(QWidget* parentView) {
    if (!Start(parentView)) return kLFailed;
    std::shared_ptr<bool> alive = m_alive;
    LResult result = RunTask();
    if (*alive) EndModal();
    return result;
}

bool LProgressDialog::Start(QWidget* parentView) {
    if (!Create(parentView)) return false;
    std::shared_ptr<bool> alive = m_alive;
    BeginModal();
    return *alive;
}

bool LProgressDialog::Create(QWidget* parentView) {
    if (RootView()) {
        LFailF("The progress window \"%s\" is open already", m_title.c_str());
        return false;
    }
    if (!parentView) parentView = ModalWindowRootView();
    LWindow* parent = LGetWindowFromView(parentView);
    m_parent = parent ? parent->Anchor() : nullptr;
    if (parent && !parent->IsReady()) {
        LFailF("The progress window \"%s\" cannot open: its parent window has not finished opening", m_title.c_str());
        return false;
    }
    BuildWindow(parentView);
    if (RootView()) return true;
    LFailF("The progress window \"%s\" could not be made", m_title.c_str());
    return false;
}

void LProgressDialog::BuildWindow(QWidget* parentView) {
    // The size comes from the window's character metrics, known once it exists.
    if (!CreateNativeWindow(1, 1, kWindowStyleTitled | kWindowStyleClosable, false, parentView)) return;
    double cw = CharWidthPixels(), ch = CharHeightPixels();
    int width = HalfUp(55 * cw), height = HalfUp(8 * ch);
    SetSize(width, height);
    SetClosable(false);
    SetTitle(m_title.c_str());

    int gap = HalfUp(1.25 * cw);
    int lineGap = HalfUp(0.59 * ch);
    int margin = HalfUp(2 * cw);
    int top = HalfUp(0.94 * ch);
    int icon = static_cast<int>(GetScaleFactor() * 64);
    int lineHeight = HalfUp(1.23 * ch);
    int textWidth = width - gap - icon - 2 * margin;
    int x0 = margin + gap + icon;

    LCreateImageControlWithResource(this, kProgressIconId, m_iconResource, margin, top, icon, icon);
    LStaticTextStyle tail;
    tail.truncation = 2;
    tail.alignment = 0;
    LCreateStaticTextStyledDefaultRect(this, kProgressStatusLine0Id, "", &tail);
    LMoveControl(this, kProgressStatusLine0Id, x0, top, textWidth, lineHeight);
    LCreateStaticTextStyledDefaultRect(this, kProgressStatusLine1Id, "", &tail);
    LMoveControl(this, kProgressStatusLine1Id, x0, top + lineHeight + lineGap, textWidth, lineHeight);
    LCreateProgressBar(this, kProgressBarId);
    LMoveControl(this, kProgressBarId, x0, top + 2 * (lineHeight + lineGap), textWidth, HalfUp(0.35 * ch));
    LCreatePushButtonDefaultRect(this, kCommandCancel, "Cancel");
    LSetCancelButton(this, kCommandCancel);
    if (Manager()) Manager()->setCloseWindowByEsc(true);
    LayoutStandardButtons(0, 0, width, height);
    // As wide as its text, but never under the Cancel button.
    int creditWidth = LGetTextWidth(this, kProgressCredit);
    int cancelX = 0, unused = 0;
    LGetControlRect(this, kCommandCancel, cancelX, unused, unused, unused);
    if (cancelX > x0) creditWidth = std::min(creditWidth, cancelX - gap - x0);
    LCreateStaticTextStyledDefaultRect(this, kProgressCreditId, kProgressCredit, &tail);
    LMoveControl(this, kProgressCreditId, x0, height - top - lineHeight, creditWidth, lineHeight);

    // Qt has no window levels: the modal session and the parent link keep
    // the window above the others. Shown once both are set (BeginModal).
    FinishCreate(DialogParent() ? kPlacementCenterOnParent : kPlacementCenterOnScreen, false);
}

void LProgressDialog::BeginModal() {
    m_cancelled.store(false);
    LWindow* parent = DialogParent();
    if (parent && parent->IsOpen()) {
        if (!parent->IsActive() || !parent->IsVisible()) parent->Show(true);
        // A child of the parent, kept above it.
        LKeepWindowAbove(NativeWindow(), parent);
    }
    if (!RootView()) return;
    m_sessionOpen = true;
    if (!LBeginModalSession(RootView())) m_sessionOpen = false;
    // Shown once, already modal and its parent's: a window shown as an
    // ordinary one and shown again as modal has the window manager move the
    // focus back and forth, and the toolkit may lose track of which window
    // is active (keys typed after it has gone then go nowhere).
    if (RootView()) Show(true);
}

void LProgressDialog::EndSession() {
    if (!m_sessionOpen || !RootView()) return;
    m_sessionOpen = false;  // first: the session's last step may come back here
    LEndModalSession(RootView());
}

void LProgressDialog::EndModal() {
    // The window goes: hidden first, while it is still modal and its
    // parent's, so that the window manager gives the focus back to the
    // parent once, and ending the session does not show it again as an
    // ordinary window only to take it away.
    if (QWidget* native = NativeWindow(); native && RootView()) native->hide();
    if (m_parent) LReleaseWindowFromParent(NativeWindow());
    if (!RootView()) return;
    std::shared_ptr<bool> alive = m_alive;
    bool destroying = !*alive;
    EndSession();
    // The session's last step may have deleted this dialog (unless it is
    // being deleted already, which is what runs this).
    if (!destroying && !*alive) return;
    Destroy();
    m_cancelled.store(true);
}

void LProgressDialog::RemoveFromParent() {
    std::shared_ptr<bool> alive = m_alive;
    EndModal();
    if (*alive) m_parent = nullptr;
}

bool LProgressDialog::StopAndWaitForThread(LThread& worker) {
    worker.RequestStop();
    std::shared_ptr<bool> alive = m_alive;
    LThread* thread = &worker;
    LWaitForSocketReadable(
        worker.FinishedSignal().ReadFd(), [alive, thread] { return !*alive || !thread->IsRunning(); }, false, 0);
    if (!*alive) return false;
    worker.StopAndWait();  // its Run has returned: the join is at once
    return true;
}

// ---- task context -----------------------------------------------------------------------

LWaitCondition LProgressDialog::StopCondition() const {
    std::shared_ptr<bool> alive = m_alive;
    return [this, alive] { return !*alive || m_cancelled.load(); };
}

bool LProgressDialog::IsCancelled() {
    if (!LIsMainThread()) return m_cancelled.load();
    std::shared_ptr<bool> alive = m_alive;
    LPumpPendingEvents();
    return !*alive || m_cancelled.load();
}

LResult LProgressDialog::Sleep(std::uint32_t ms) {
    int result = LRunLoopWait(StopCondition(), ms != kLNoTimeLimit, ms);
    return result == kRunLoopWaitCondition ? kLCancelled : kLDone;
}

LResult LProgressDialog::WaitSignal(LSignalObject& signal, std::uint32_t ms) {
    // A signal without a pipe never comes.
    if (!signal.IsValid()) return kLFailed;
    return FromRunLoopWait(LWaitForSocketReadable(signal.ReadFd(), StopCondition(), ms != kLNoTimeLimit, ms));
}

LResult LProgressDialog::WaitPollSet(LPollSet& set, std::uint32_t ms) {
    return FromRunLoopWait(LWaitForAnySocketReadable(set, StopCondition(), ms != kLNoTimeLimit, ms));
}

void LProgressDialog::ReportMessage(const char* text) {
    if (!LIsMainThread()) return;
    LMessageBox box(RootView(), text, m_title.c_str());
    box.SetStyle(kMessageBoxCritical);
    box.SetButtons("Continue", nullptr, nullptr);
    box.Run();
}

void LProgressDialog::SetStatusText(const char* text, int line) {
    if (!LIsMainThread() || (line != 0 && line != 1)) return;
    std::int64_t id = line == 0 ? kProgressStatusLine0Id : kProgressStatusLine1Id;
    LSetStaticText(this, id, text ? text : "");
    LEnableView(LGetControl(RootView(), id), true);
}

void LProgressDialog::SetProgress(double fraction) {
    if (LIsMainThread()) LSetProgress(this, kProgressBarId, fraction);
}

void LProgressDialog::NotifyCode4() {
    if (LIsMainThread()) LSetProgressIndeterminate(this, kProgressBarId);
}

void LProgressDialog::NotifyCode5() {
    if (LIsMainThread()) LSetProgressDeterminate(this, kProgressBarId);
}

// ---- window -------------------------------------------------------------------------------

void LProgressDialog::Cancel() {
    if (QWidget* button = LGetControl(RootView(), kCommandCancel)) {
        button->setEnabled(false);
        button->update();
    }
    m_cancelled.store(true);
}

void LProgressDialog::EndModal(std::uint32_t /*code*/) {
    Cancel();
}

bool LProgressDialog::CanClose() {
    Cancel();
    return false;
}

void LProgressDialog::OnDestroy() {
    // Destroyed by someone else while the session runs: the session ends
    // with the window (without the last step of a normal end: no events are
    // dispatched into a window being torn down), and the body learns it as a
    // cancel.
    if (m_sessionOpen) {
        m_sessionOpen = false;
        LAssociatedData::Clear(RootView(), LAssociationKey::kModalSession);
        LLeaveModalDepth();
    }
    m_cancelled.store(true);
}
