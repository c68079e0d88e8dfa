// The frame's close sequence and quit request.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <ctime>

#include "app/dialogs/feedback/feedback_settings.h"
#include "app/main/crash_detection.h"
#include "app/main/frame_services.h"
#include "app/main/main_window.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "foundation/thread.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"
#include "ui/window/open_edits.h"

namespace {

// The run phase of window teardown, read by crash signatures.
constexpr int kMainWindowPhaseTeardown = 3;

// The top-level widget that runs modally over the frame, or null.
QWidget* ModalWidgetOverFrame(const LMainWindow* frame) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal == frame->NativeWindow()) return nullptr;
    return modal;
}

}  // namespace

bool LMainWindow::QuitRequest() {
    // Every way out comes here (Quit, its key, a quit signal, the exit
    // verb): an edit still open ends as Return would and what it reports is
    // saved now, before the dictations are and the window goes (a refusal
    // it reports keeps the window, as on Return); then what waited for the
    // edits is told, or written to the debug log when nobody is there to
    // answer.
    LFinishOpenEdits();
    if (!CanClose()) return false;
    LRunWaitingWork(!m_systemShutdown && !m_unattendedQuit);
    m_quitting = true;
    m_closeRetries = 0;
    Cancel();
    return true;
}

void LMainWindow::Cancel() {
    if (!RootView()) return;
    SaveToolbarState();
    if (ModalWidgetOverFrame(this) || LModalDepth() > 0) {
        // Once the modal window has gone, 'cNtQ' runs the sequence again.
        if (++m_closeRetries > kLCloseRetryLimit) {
            m_closeRetries = 0;
            m_quitting = false;
            LMessageBoxWarning(this,
                               "Another window of Vantrel Dictate did not close. Finish or close it, then quit again.",
                               "Vantrel Dictate cannot quit yet");
            return;
        }
        AskModalWindowToClose();
        // The first try again comes as soon as the modal window has had its
        // turn; later ones give a slow window a moment.
        QTimer::singleShot(m_closeRetries == 1 ? 0 : kLCloseRetryMs, NativeWindow(), [this] {
            if (IsOpen()) PostCommand(kLCommandContinueQuit);
        });
        return;
    }
    m_closeRetries = 0;
    DestroyMainWindow();
    m_closeDone = true;
    if (!m_quitting) return;
    RunTerminate();
}

void LMainWindow::AskModalWindowToClose() {
    LAskModalWidgetToClose(ModalWidgetOverFrame(this));
}

void LAskModalWidgetToClose(QWidget* modal) {
    if (!modal) return;
    if (auto* content = LFindContentView(modal)) {
        if (LWindow* window = LGetWindowFromView(content)) {
            window->PostCommand(kCommandCancel);
            return;
        }
    }
    // A message box or another Qt dialog: its safe answer.
    QPointer<QWidget> guarded = modal;
    QTimer::singleShot(0, QCoreApplication::instance(), [guarded] {
        if (!guarded) return;
        if (auto* dialog = qobject_cast<QDialog*>(guarded.data()))
            dialog->reject();
        else
            guarded->close();
    });
}

void LMainWindow::DestroyMainWindow() {
    // Edits begun while a modal window was asked to close end here too.
    LFinishOpenEdits();
    LRunWaitingWork(!m_systemShutdown && !m_unattendedQuit);
    LCloseAboutBox();
    SavePlacement(kLMainWindowSection);
    if (QWidget* native = NativeWindow()) native->hide();
    SetResizableHandler(nullptr);
    if (auto* root = dynamic_cast<LCocoaViewBase*>(RootView())) root->setKeyHandler(nullptr);
    Destroy();
    AddRunMinutes();
    if (!m_systemShutdown && !m_unattendedQuit) LRunExitPrompts(this);
    LSaveUsageCounters();
    LCrashRemoveRunMarker();
    LCrashSetStartupPhase(kMainWindowPhaseTeardown);
}

void LMainWindow::AddRunMinutes() {
    if (m_runStart == 0) return;
    const long long seconds = static_cast<long long>(std::time(nullptr) - m_runStart);
    m_runStart = 0;
    const long long minutes = (seconds + 30) / 60;
    kLMinutesRunSinceLastInstall.Write(kLMinutesRunSinceLastInstall.Read() + minutes);
}
