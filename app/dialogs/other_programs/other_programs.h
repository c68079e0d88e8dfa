// The dialog of the maker's other programs ("Korvane Software Suite"): tabs
// of task categories, the programs of the selected tab in a painted
// scrolling list, a "Featured Tasks" strip of up to three of its tasks picked
// at random, a search box for the maker's site and links to the maker's
// software list and newsletter.
//
// Nothing is downloaded or started from here: a program's button opens its
// web page when it has no build for this system; with a build that is not
// installed, a message names the software page to get it from; an installed
// one is named as installed, to be started from the desktop. Every such
// click counts in "SuiteUsage" (other_programs_catalogue.h), and so do the
// seconds the dialog was open ("os"). Pages open with xdg-open.
//
// Settings: "Settings"/"SelectedTab" (the tab shown last, default
// "Dictation"); the "SuiteUsage" values of the catalogue.
//
// Runs modally over its parent. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "app/dialogs/other_programs/other_programs_panels.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/window/dialog.h"

class LSuiteDialog : public LDialog, public LSuiteChoiceListener {
public:
    static constexpr std::int64_t kTabs = 101;
    static constexpr std::int64_t kProgramList = 102;
    static constexpr std::int64_t kFeatured = 103;
    static constexpr std::int64_t kSearchIcon = 104;
    static constexpr std::int64_t kSearchText = 105;
    static constexpr std::int64_t kSearch = 106;
    static constexpr std::int64_t kSoftwareIcon = 107;
    static constexpr std::int64_t kSoftwareLink = 108;
    static constexpr std::int64_t kNewsletterIcon = 109;
    static constexpr std::int64_t kNewsletterLink = 110;
    static constexpr std::int64_t kLogo = 113;
    static constexpr std::uint32_t kCommandLaunchMenu = 5011;
    static constexpr std::uint32_t kCommandTabChanged = 5012;
    static constexpr std::uint32_t kCommandLogoClicked = 5020;
    static constexpr std::uint32_t kCommandLogoHover = 5021;

    // The tab to show first (compared without case); null or "": the tab
    // shown last.
    explicit LSuiteDialog(const char* startTab = nullptr);
    ~LSuiteDialog() override;

    // Runs the dialog modally over the parent: kLDone, or kLFailed when it
    // could not be shown.
    LResult Show(LWindow* parent);

    void OnActivateItem(int code, const LSuiteChoice& choice) override;
    void OnLaunchMenu(const LSuiteChoice& choice) override;

    // The label of the selected tab.
    std::string SelectedTab();
    const LSuiteProgramPanel& ProgramList() const { return m_list; }
    const LSuiteFeaturedTasksPanel& Featured() const { return m_featured; }
    // The logo's tip while it shows, else "".
    std::string LogoTip() const;

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    bool CanOK() override;
    void OnHelp() override;

private:
    void BuildControls();
    void FillTabs();
    void FillLists();
    void Search();
    // A click on a program's button or featured task.
    void RunProgram(const LSuiteChoice& choice);
    void OpenPage(const std::string& url);

    char m_startTab[260] = {};
    std::time_t m_shownAt = 0;
    // The same moment on the steady clock, for the seconds open.
    std::chrono::steady_clock::time_point m_shownSteady;
    LSuiteProgramPanel m_list{this};
    LSuiteFeaturedTasksPanel m_featured{this};
    LSuiteLogo m_logo{kCommandLogoClicked, kCommandLogoHover};
    LToolTip m_logoTip;
    LSuiteChoice m_pendingLaunch;
    bool m_closed = false;
};
