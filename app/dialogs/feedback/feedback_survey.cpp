/*
 * Runs the post-download survey as a two-page wizard. The question page offers liking it (opens
 * the like-it page and ends), problems (moves to the comment page) and a third choice, which is
 * "ask next time" or "run again now" depending on the ShowSurveyNow flag it consumes. The comment
 * page posts the comment on an LSurveyCommentSender thread; its CanOK keeps the wizard open until
 * the thread signals through LThreadQueuedNotify, and OnNotify then marks it sent and posts Finish
 * again. LRunSurveyDialog removes the scheduled launch and runs the wizard;
 * LRunScheduledSurveyStep handles a scheduled launch's command line.
 */
#include "app/dialogs/feedback/feedback_survey.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/dialogs/feedback/feedback_pages.h"
#include "app/dialogs/feedback/feedback_settings.h"
#include "foundation/debug_log.h"
#include "foundation/growable_string.h"
#include "foundation/help_links.h"
#include "foundation/settings_store.h"
#include "foundation/thread.h"
#include "platform/launch_schedule/launch_schedule.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/edit_view.h"
#include "ui/window/control_metrics.h"
#include "ui/window/window_geometry.h"

namespace {

constexpr const char* kSurveyTitle = "Rate Vantrel Dictate";
// The scheduler's mark on the command line of a launch it started.
constexpr const char* kSurveyScheduledLaunch = "-scheduled_launch";

int SurveyRound(double value) {
    // lround rounds halves away from zero, so 10.5 becomes 11.
    return static_cast<int>(std::lround(value));
}

// A label that wraps its text within its width.
void SurveyWrappingText(LWindow* page, std::int64_t id, const char* text) {
    QWidget* view = LCreateStaticTextDefaultRect(page, id, text);
    if (auto* label = qobject_cast<QLabel*>(view)) label->setWordWrap(true);
}

// The wizard's buttons placed again after a change of their titles.
void SurveyRelayoutButtons(LWizard* wizard) {
    int width = 0, height = 0;
    wizard->GetClientSize(width, height);
    wizard->LayoutButtons(0, 0, width, height);
}

// P: the width of the pages' controls (pixels).
int SurveyPageWidth(const LWindow& page) {
    // For example a character width of 8 pixels gives 520 - 2 * 10 = 500.
    return SurveyRound(520.0 - 2 * (1.25 * page.CharWidthPixels()));
}

}  // namespace

LSurveyQuestionPage::LSurveyQuestionPage() = default;

LSurveyQuestionPage::~LSurveyQuestionPage() {
    Destroy();
}

void LSurveyQuestionPage::OnCreate() {
    m_askNextTime = kLShowSurveyNow.On();
    // Read once and deleted, so the "Ask me next time." variant appears only on the first showing
    // after the flag is set.
    kLShowSurveyNow.Delete();
    const int width = SurveyPageWidth(*this);
    // For example a character height of 17 pixels gives a gap of 10.
    const int gap = SurveyRound(0.59 * CharHeightPixels());
    constexpr int kButtonHeight = 50;

    const char* intro = "We'd love to hear about your experience. Help us to improve our products by selecting one of "
                        "the answers below.";
    SurveyWrappingText(this, kIntro, intro);
    // The intro's wrapped height at this width decides where the first button goes.
    const int introHeight = LGetTextHeightForControl(this, kIntro, intro, width);
    LMoveControl(this, kIntro, 0, 0, width, introHeight);
    int y = introHeight + gap;
    // The third button's id and text both follow the flag, so OnCommand can tell the two variants
    // apart.
    const std::int64_t last = m_askNextTime ? kAskNextTime : kRunAgainNow;
    const char* lastText = m_askNextTime ? "Ask me next time." : "I don't remember (run it for me again now).";
    for (const auto& [id, text] : {std::pair<std::int64_t, const char*>{kLiked, "Yes, I liked Vantrel Dictate."},
                                   {kProblems, "No, I did not like it or had problems."},
                                   {last, lastText}}) {
        LCreatePushButtonDefaultRect(this, id, text);
        LMoveControl(this, id, 0, y, width, kButtonHeight);
        // Each 50-pixel button starts one gap below the previous one.
        y += kButtonHeight + gap;
    }
}

void LSurveyQuestionPage::OnSetActive() {
    ShowCancel(false);
    // "Finish" is renamed "Ask Me Later" and Cancel is hidden, so leaving without an answer goes
    // through Finish.
    ShowFinishOnly();
    if (LWizard* wizard = Wizard()) {
        LSetButtonText(wizard, kCommandFinish, "Ask Me Later");
        SurveyRelayoutButtons(wizard);
    }
}

void LSurveyQuestionPage::OnKillActive() {
    // "Ask Me Later" with no answer: the survey comes again at the next end
    // of a run.
    if (m_answerPending) kLShowSurvey.Write(true);
}

void LSurveyQuestionPage::OnCommand(std::uint32_t command, std::uint32_t detail) {
    LWizard* wizard = Wizard();
    switch (command) {
    case kLiked: {
        m_answerPending = false;
        LOpenWebPageOrLog(LLikeItPageUrl().c_str(), "The like-it page could not be opened:");
        // The wizard ends with Cancel after the page opens; a failure to open is only logged.
        if (wizard) wizard->EndModal(kCommandCancel);
        return;
    }
    case kProblems:
        m_answerPending = false;
        ShowNext(true);
        EnableNext(true);
        // Next is shown and enabled before kCommandOK is posted to the wizard, so the queued
        // command finds Next usable.
        if (wizard) wizard->PostCommand(kCommandOK);
        return;
    case kRunAgainNow:
        // Kept for RunAgainNow(), which LRunSurveyDialog reads after the modal run.
        m_runAgainNow = true;
        if (wizard) wizard->EndModal(kCommandCancel);
        return;
    case kAskNextTime:
        if (wizard) wizard->EndModal(kCommandCancel);
        return;
    default: LWizardPage::OnCommand(command, detail);
    }
}

// Posts the comment (a failed post shows nothing) and tells the page.
class LSurveyCommentSender : public LThread {
public:
    // Holds a reference to the page's notifier, so the page must outlive the thread; the page's
    // destructor resets the sender first.
    LSurveyCommentSender(LThreadQueuedNotify& done, std::string text)
        : LThread("survey comment"),
          m_done(done),
          m_text(std::move(text)) {}
    // Stopping and waiting here ensures Run has returned before m_text and m_done are released.
    ~LSurveyCommentSender() override { StopAndWait(); }

protected:
    void Run() override {
        // The thread itself is the task context, so stopping the thread can stop the post.
        LSendCommentReport(*this, m_text.c_str());
        // Posted whatever the send returned, so the page always learns that the thread has
        // finished.
        m_done.Post();
    }

private:
    LThreadQueuedNotify& m_done;
    std::string m_text;
};

LSurveyCommentPage::LSurveyCommentPage() = default;

LSurveyCommentPage::~LSurveyCommentPage() {
    // A post still on its way stops (within 200 ms) before the page goes.
    m_sender.reset();
    // The sender is gone by now, so no Post can reach the notifier after it is destroyed.
    LThreadQueuedNotify::Destroy();
    LWizardPage::Destroy();
}

void LSurveyCommentPage::OnCreate() {
    const int width = SurveyPageWidth(*this);
    const int gap = SurveyRound(0.59 * CharHeightPixels());
    constexpr int kCommentHeight = 160;
    LCreateEditViewDefaultRect(this, kComment, LEditFlagsDefault());
    LMoveControl(this, kComment, 0, 0, width, kCommentHeight);
    const char* note =
        "This is entirely optional but we appreciate all information that helps us to improve our products.";
    SurveyWrappingText(this, kNote, note);
    LMoveControl(this, kNote, 0, kCommentHeight + gap, width, LGetTextHeightForControl(this, kNote, note, width));
}

void LSurveyCommentPage::OnSetActive() {
    ShowCancel(true);
    EnableBack(true);
    if (LWizard* wizard = Wizard()) {
        LSetButtonText(wizard, kCommandFinish, "Submit");
        // Cancel is shown under a new title and Back is enabled, so the user can return to the
        // questions.
        LSetButtonText(wizard, kCommandCancel, "I don't want to tell you");
        SurveyRelayoutButtons(wizard);
    }
}

bool LSurveyCommentPage::CanOK() {
    // The first Submit starts the thread and refuses; Submit while it runs refuses again; after
    // OnNotify sets m_sent, Submit closes the wizard.
    if (m_sent) return true;
    if (m_sender) return false;  // still on its way
    LStringLongTemplate<char> text;
    LGetControlTextLongEntry(this, kComment, text);
    // A comment too short is not sent; a failed post shows nothing.
    LThreadQueuedNotify& done = *this;
    m_sender = std::make_unique<LSurveyCommentSender>(done, text.Data());
    // Once the thread has started, the wizard stays open until OnNotify.
    if (m_sender->Start(kLThreadPriorityWorker) == kLDone) return false;
    // If the thread cannot start, the comment is sent here on the calling thread and the wizard
    // closes.
    m_sender.reset();
    LSendCommentReport(text.Data());
    return true;
}

void LSurveyCommentPage::OnNotify() {
    m_sent = true;
    // Runs when the sender posts; the Finish command re-enters CanOK, which now accepts because
    // m_sent is set.
    if (LWizard* wizard = Wizard()) wizard->PostCommand(kCommandFinish);
}

bool LRunSurveyDialog(LWindow* owner) {
    std::string message;
    // The pending scheduled launch is removed before the survey shows; a failure is only written
    // to the debug log.
    if (!LUnscheduleLaunch(kLSurveyLaunchName, &message))
        LDebugLog::Program().WriteJoined("The survey's launch could not be removed:", message.c_str());
    // The pages go before their wizard.
    LWizard wizard;
    LSurveyQuestionPage question;
    LSurveyCommentPage comment;
    wizard.AddPage(&question, "You recently downloaded the program Vantrel Dictate Digital Dictation Software", "", 280,
                   162, false);
    wizard.AddPage(&comment, "Please let us know what problems you found or why you didn't like it:", "", 280, 162,
                   false);
    wizard.DoModal(owner ? owner->RootView() : nullptr, kSurveyTitle);
    // True only when the user chose to run the program again now.
    return question.RunAgainNow();
}

bool LRunScheduledSurveyStep(std::vector<std::string>& args) {
    const auto isSwitch = [](const std::string& arg) { return arg == kLSurveySwitch; };
    // Without the survey switch after the program name (args[0]), nothing happens and the caller
    // goes on.
    if (args.size() < 2 || std::none_of(args.begin() + 1, args.end(), isSwitch)) return true;
    // With ShowSurveyNow set, no survey is shown here; the survey is left to show at the end of a
    // run.
    if (kLShowSurveyNow.On()) {
        kLShowSurvey.Write(true);
        return false;
    }
    // Any answer except "run it again now" turns the survey off and returns false.
    if (!LRunSurveyDialog(nullptr)) {
        kLShowSurvey.Write(false);
        return false;
    }
    // The survey switch and the scheduler's mark are stripped, keeping args[0], and true is
    // returned with the remaining arguments.
    args.erase(std::remove_if(args.begin() + 1, args.end(),
                              [&](const std::string& arg) { return isSwitch(arg) || arg == kSurveyScheduledLaunch; }),
               args.end());
    return true;
}
