// The survey of the program: a two-page wizard "Rate Vantrel Dictate" that
// a scheduled launch ("LikeSurvey", the switch "-surveysched") or the end of
// a run brings up. Page 1 asks whether the user liked the program (the
// like-it page opens), had problems (page 2 takes a comment, posted when it
// has 11 characters or more), does not remember (the program starts as
// usual) or wants to be asked next time; "Ask Me Later" keeps the survey for
// the next end of a run ("Software"/"ShowSurvey").
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/main_thread_handoff.h"
#include "ui/controls/containers/wizard.h"

class LWindow;

// The survey's scheduled launch and the switch it starts the program with.
inline constexpr const char* kLSurveyLaunchName = "LikeSurvey";
inline constexpr const char* kLSurveySwitch = "-surveysched";

// Page 1: the question and its four answers.
class LSurveyQuestionPage : public LWizardPage {
public:
    static constexpr std::int64_t kIntro = 111;
    static constexpr std::int64_t kLiked = 112;
    static constexpr std::int64_t kProblems = 113;
    static constexpr std::int64_t kRunAgainNow = 114;
    static constexpr std::int64_t kAskNextTime = 115;

    LSurveyQuestionPage();
    ~LSurveyQuestionPage() override;

    bool RunAgainNow() const { return m_runAgainNow; }

    void OnCreate() override;
    void OnSetActive() override;
    void OnKillActive() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    bool m_askNextTime = false;  // "ShowSurveyNow" was set
    bool m_answerPending = true;
    bool m_runAgainNow = false;
};

class LSurveyCommentSender;

// Page 2: the optional comment. Submit posts it on a thread of its own: the
// wizard stays open and live while the server takes its time and ends when
// the post is done; closing the wizard meanwhile stops the post.
class LSurveyCommentPage : public LWizardPage, private LThreadQueuedNotify {
public:
    static constexpr std::int64_t kComment = 202;
    static constexpr std::int64_t kNote = 203;

    LSurveyCommentPage();
    ~LSurveyCommentPage() override;

    void OnCreate() override;
    void OnSetActive() override;
    bool CanOK() override;

private:
    // The post is done (main thread): the wizard ends.
    void OnNotify() override;

    std::unique_ptr<LSurveyCommentSender> m_sender;
    bool m_sent = false;
};

// Removes the scheduled launch, runs the wizard over the owner (null: no
// owner) and answers page 1's "run it for me again now".
bool LRunSurveyDialog(LWindow* owner);

// The start-up step of a launch for the survey: args is the command line
// (program path first). Without "-surveysched" it answers true at once.
// With it: when "Software"/"ShowSurveyNow" is set the survey waits for the
// next end of a run ("ShowSurvey" = "1"); otherwise the survey runs, and a
// "run it for me again now" removes the switch (and the scheduler's own
// "-scheduled_launch") so the program starts as usual. false: this start
// ends.
bool LRunScheduledSurveyStep(std::vector<std::string>& args);
