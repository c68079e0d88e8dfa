/*
 * Builds and runs the modal dialog of the maker's other programs. OnCreate stamps the time it was
 * shown, lays out the controls from the font's character size, fills the tabs from the task table
 * and then fills the two panels for the selected tab. Clicks in the panels come back through
 * OnActivateItem and OnLaunchMenu, and other input comes through OnCommand; all of it ends in
 * RunProgram or OpenPage, which only open pages or show a message. m_shownAt proves that OnCreate
 * ran: Show reports failure without it, and OnDestroy saves the tab and the usage only when it is
 * set and the dialog has not closed yet.
 */
#include "app/dialogs/other_programs/other_programs.h"

#include <strings.h>

#include <QLineEdit>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs/other_programs/suite_usage_settings.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/text/hyperlink.h"
#include "ui/controls/containers/tab_view.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"

namespace {

constexpr const char* kSuiteTitle = "Korvane Software Suite";
constexpr const char* kSuiteHelpTopic = "lnchsuitedialoglxa";

int SuiteDialogRound(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

// A null start tab becomes "", and FillTabs then replaces it with the saved tab.
LSuiteDialog::LSuiteDialog(const char* startTab) {
    LCopyToBuffer260(m_startTab, startTab ? startTab : "");
}

LSuiteDialog::~LSuiteDialog() {
    Destroy();
}

// m_closed is cleared so that OnDestroy saves again for this run. Success is judged by m_shownAt,
// which only OnCreate sets.
LResult LSuiteDialog::Show(LWindow* parent) {
    m_closed = false;
    // The 200 by 200 dialog units are only the first size; BuildControls later sets the real size
    // with SetSize.
    DoModalWithUnits(parent ? parent->RootView() : nullptr, 200, 200);
    return m_shownAt != 0 ? kLDone : LFailText("The list of other programs could not be shown.");
}

// The order matters. The time stamps come first because OnDestroy checks them. The controls must
// exist before FillTabs inserts tabs. Centering comes last so that it uses the final size.
void LSuiteDialog::OnCreate() {
    m_shownAt = std::time(nullptr);
    m_shownSteady = std::chrono::steady_clock::now();
    BuildControls();
    FillTabs();
    CenterOnParent();
}

void LSuiteDialog::BuildControls() {
    const double cw = CharWidthPixels();
    const double ch = CharHeightPixels();
    const int W = SuiteDialogRound(85 * cw);
    const int m = SuiteDialogRound(1.25 * cw);
    const int t = SuiteDialogRound(0.59 * ch);
    const int R = SuiteDialogRound(1.23 * ch);
    const int I = SuiteDialogRound(4 * cw);

    // Eight tabs share the dialog's width: narrow padding keeps every label
    // in view, and the row is as high as its labels need.
    LCocoaTabViewImpl* tabView = LCreateTabView(this, kTabs, 0, -300, 500, 30);
    if (tabView) {
        tabView->tabBar()->setStyleSheet(QStringLiteral(
            "QTabBar::tab { padding: 3px 8px; margin-right: 1px; border: 1px solid #c4c5ca; border-bottom: none;"
            " background: #eceef2; }"
            " QTabBar::tab:selected { background: white; border-color: #898c95; font-weight: bold; }"));
        tabView->tabBar()->setUsesScrollButtons(false);
    }
    // The tab row is at least one control row high, and taller when the styled bar's size hint
    // asks for more. Without a tab view it is R.
    const int tabHeight = tabView ? std::max(R, tabView->tabBar()->sizeHint().height()) : R;
    LMoveControl(this, kTabs, m, t, W - 2 * m, tabHeight);
    LCreateScrollPaintControl(this, kProgramList, 0, -300, 500, 30, {false, true});
    m_list.AttachScroll(this, kProgramList);
    // The list sits 3t below the top of the tab row's height, with two margins on each side, and
    // is 16 characters high.
    m_list.SetRect(2 * m, 3 * t + tabHeight, W - 4 * m, SuiteDialogRound(16 * ch));

    LCreatePaintControlView(this, kFeatured);
    m_featured.Attach(this, kFeatured);
    // The featured strip starts below the list, at tabHeight + 6t + 16ch, and is five characters
    // high. With the numbers above and tabHeight 20: 20 + 54 + 256 = 330.
    LMoveControl(this, kFeatured, m, tabHeight + 6 * t + SuiteDialogRound(16 * ch), W - 2 * m,
                 SuiteDialogRound(5 * ch));

    // The search row.
    LCreatePushButtonDefaultRect(this, kSearch, "Search");
    // The button is at least eight characters wide, and otherwise as wide as its label plus three
    // characters.
    const int B = std::max(SuiteDialogRound(8 * cw), LGetControlTextWidth(this, kSearch) + SuiteDialogRound(3 * cw));
    // The row begins 3t below the bottom of the featured strip, which lies at tabHeight + 6t +
    // 21ch.
    const int y0 = tabHeight + 9 * t + SuiteDialogRound(21 * ch);
    // This centers a row of height R on an icon of height I. For example (32 - 20) / 2 = 6 pixels
    // lower.
    const int rowY = y0 + (I - R) / 2;
    LCreateImageControlWithResource(this, kSearchIcon, 309, m, y0, I, I);
    LCreateTextInputDefaultRect(this, kSearchText, nullptr);
    // The field starts at I + 2m, after the icon, and ends at W - 2m - B. That leaves one margin
    // before the button at W - m - B.
    LMoveControl(this, kSearchText, I + 2 * m, rowY, W - 4 * m - B - I, R);
    LSetTextInputPrompt(this, kSearchText, "Search for more software");
    LMoveControl(this, kSearch, W - m - B, rowY, B, R);

    // The links and the logo.
    const int y1 = rowY + R + 2 * t;
    const int logoWidth = SuiteDialogRound(12 * cw);
    LCreatePaintControlView(this, kLogo);
    m_logo.Attach(this, kLogo);
    m_logo.LoadImage(310);
    m_logo.onLeave = [this] { m_logoTip.Hide(); };
    // The logo is as high as three rows of links and stands at the right margin.
    LMoveControl(this, kLogo, W - m - logoWidth, y1, logoWidth, 3 * (t + R));
    // The links run from the icon's right side to one margin before the logo.
    const int linkWidth = W - 3 * m - I - logoWidth;
    const int rowStep = R + t / 2;
    const struct {
        std::int64_t icon, link;
        int resource;
        const char* text;
    } links[] = {{kSoftwareIcon, kSoftwareLink, 311, "See more of our software"},
                 {kNewsletterIcon, kNewsletterLink, 313, "Subscribe to our newsletter"}};
    int y = y1;
    for (const auto& row : links) {
        LCreateImageControlWithResource(this, row.icon, row.resource, m, y, I, I);
        if (LCocoaHyperLinkImpl* link = LCreateHyperLinkDefaultRect(this, row.link, row.text))
            link->SetColor(QColor(0, 50, 198));
        LMoveControl(this, row.link, I + 2 * m, y + (I - R) / 2, linkWidth, R);
        y += rowStep;
    }
    // y has already stepped past the last link, so this steps back to that row's top.
    const int lastRow = y - rowStep;
    // The height is the lower bottom of the last link icon and the logo, plus one row and two
    // gaps.
    SetSize(W, std::max(lastRow + I, y1 + 3 * (t + R)) + R + 2 * t);
    // The layout is fixed: the window keeps this size.
    if (QWidget* native = NativeWindow()) native->setFixedSize(native->size());

    SetTitle(kSuiteTitle);
    static const LControlToolTip kTips[] = {
        {kSoftwareLink, "See the complete list of products made by Korvane Software"},
        {kNewsletterLink, "Subscribe to our newsletter announcing new and updated products"},
    };
    SetControlToolTips(kTips, std::size(kTips), nullptr, 0);
    // Return in the search box searches (the dialog has no OK button).
    if (auto* input = qobject_cast<QLineEdit*>(LGetControl(RootView(), kSearchText)))
        QObject::connect(input, &QLineEdit::returnPressed, input,
                         [this] { PostCommand(static_cast<std::uint32_t>(kSearch)); });
    LSetFocus(this, kSearchText);
}

// Returns text only while the tip's panel exists and is shown.
std::string LSuiteDialog::LogoTip() const {
    const LCocoaTooltipImpl* tip = m_logoTip.Panel();
    return tip && tip->IsShown() ? tip->Text().toStdString() : std::string();
}

// Tab labels are collected in the order of the task table, without duplicates and without regard
// to case. The first label equal to m_startTab is selected; no match selects the first tab. With
// the compiled-in table the tabs are Popular, Audio, Dictation, Business, Video, Graphics,
// Utilities and Converters, so "dictation" selects index 2.
void LSuiteDialog::FillTabs() {
    if (!m_startTab[0]) kLSuiteSelectedTab.Read(m_startTab);
    std::vector<const char*> tabs;
    int selected = -1;
    for (const LSuiteTask& row : LSuiteTasks()) {
        bool known = false;
        for (const char* tab : tabs)
            known |= strcasecmp(tab, row.tab) == 0;
        if (known) continue;
        if (selected < 0 && strcasecmp(row.tab, m_startTab) == 0) selected = static_cast<int>(tabs.size());
        tabs.push_back(row.tab);
    }
    // The null ends the list of labels, because the array is passed without a count.
    tabs.push_back(nullptr);
    LTabViewInsertTabs(this, kTabs, tabs.data());
    LTabViewSelectTab(this, kTabs, selected < 0 ? 0 : selected);
    // Only the user's changes of tab refill the lists from here on.
    LTabViewSetSelectionCommand(this, kTabs, static_cast<std::int32_t>(kCommandTabChanged));
    FillLists();
}

// The label is read into a 260-byte buffer and returned as a copy.
std::string LSuiteDialog::SelectedTab() {
    char label[260];
    LTabViewGetTabLabel(this, kTabs, LTabViewGetCurrentTab(this, kTabs), label);
    return label;
}

// Only the rows of the selected tab whose key is in the program table are kept. A row whose
// program is missing, such as the "Unlisted" task, is shown in neither panel.
void LSuiteDialog::FillLists() {
    m_list.Clear();
    m_featured.Clear();
    const std::string tab = SelectedTab();
    std::vector<const LSuiteTask*> matching;
    for (const LSuiteTask& row : LSuiteTasks()) {
        if (strcasecmp(row.tab, tab.c_str()) != 0) continue;
        const LSuiteProgram* program = LSuiteFindProgram(row.key);
        if (!program) continue;
        matching.push_back(&row);
        m_list.Add(row, *program, LSuiteIsProgramInstalled(row.key));
    }
    LSuiteSeedRandom();
    // At most three tasks are featured. With no matching rows the loop does not run, so the modulo
    // below never divides by zero.
    const std::size_t picks = std::min<std::size_t>(3, matching.size());
    std::vector<bool> taken(matching.size(), false);
    // A taken index is drawn again; a source that keeps repeating itself
    // gets the first free index after a while rather than a hang.
    constexpr std::size_t kSuiteMaxDraws = 1000;
    for (std::size_t n = 0, draws = 0; n < picks; ++draws) {
        // The cast to unsigned turns a negative value from a test source into a valid index. For
        // example -1 becomes 4294967295, and 4294967295 % 4 = 3.
        auto index = static_cast<std::size_t>(static_cast<unsigned>(LSuiteRandom())) % matching.size();
        // After 1000 draws, a taken index is replaced by the first free one. One always exists,
        // because n < picks <= matching.size().
        if (taken[index] && draws >= kSuiteMaxDraws)
            index = static_cast<std::size_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
        if (taken[index]) continue;
        taken[index] = true;
        ++n;
        const LSuiteTask& row = *matching[index];
        // The program lookup cannot fail here, because matching only holds rows whose program was
        // found above.
        m_featured.Add(row, *LSuiteFindProgram(row.key), LSuiteIsProgramInstalled(row.key));
    }
    m_list.Refresh();
    m_featured.Redraw();
}

// Code 1, the program's button, runs the program; any other code opens its page. A choice without
// a program is ignored.
void LSuiteDialog::OnActivateItem(int code, const LSuiteChoice& choice) {
    if (!choice.program) return;
    if (code == 1) return RunProgram(choice);
    OpenPage(LSuiteProgramPageUrl(*choice.program));
}

// The choice is kept until the kLSuiteCommandLaunch command arrives.
void LSuiteDialog::OnLaunchMenu(const LSuiteChoice& choice) {
    m_pendingLaunch = choice;
}

void LSuiteDialog::RunProgram(const LSuiteChoice& choice) {
    const LSuiteProgram& program = *choice.program;
    const bool installed = LSuiteIsProgramInstalled(program.key);
    // The use is counted before the branch below, so a program that only opens its page counts
    // too.
    LSuiteRecordLinkUse(program.key, SelectedTab().c_str(), choice.task ? choice.task->task : "", installed);
    // Nothing is downloaded or started from here: a program without a build
    // for this system shows its page; one with a build is got or started
    // from the desktop.
    if (!LSuiteHasLinuxBuild(program.key)) return OpenPage(LSuiteProgramPageUrl(program));
    std::string text;
    if (installed) {
        text = std::string(program.name) +
               " is installed on this computer. Start it from your desktop's list of applications.";
    } else {
        text = LSuiteCannotLaunchText();
    }
    LMessageBox box(RootView(), text.c_str(), kLSuiteProductTitle);
    box.SetButtons("OK", nullptr, nullptr);
    box.Run();
}

void LSuiteDialog::OpenPage(const std::string& url) {
    LOpenWebPageOrLog(url.c_str(), "A page of the maker's programs could not be opened:");
}

// The text is trimmed first. An empty search shows a tip at the button and opens nothing.
void LSuiteDialog::Search() {
    char text[kLSettingsTextSize];
    LGetControlTextTrimmed(this, kSearchText, text);
    if (!text[0]) {
        ShowBubbleTip(GetBubbleTip(), kSearch, "Please enter keywords to search for", 1, "");
        return;
    }
    OpenPage(LSuiteSearchUrl(text));
}

void LSuiteDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kSearch: return Search();
    case kSoftwareLink: return OpenPage(LSuiteSoftwareIndexUrl());
    case kNewsletterLink: return OpenPage(LSuiteNewsletterUrl());
    case kLogo:
    // The logo control's own id and the logo's click command both open the maker's page.
    case kCommandLogoClicked: LOpenMakerPage("index"); return;
    case kCommandLogoHover: {
        int x = 0, y = 0, w = 0, h = 0;
        LGetControlRect(this, kLogo, x, y, w, h);
        // The tip appears at the center of the logo.
        m_logoTip.ShowAtClientPoint(this, kLogo, "Click to visit our website", x + w / 2, y + h / 2);
        return;
    }
    case kLSuiteCommandLaunch: {
        // The choice is copied and cleared before running, so a repeated command without a new
        // menu choice does nothing.
        const LSuiteChoice choice = m_pendingLaunch;
        m_pendingLaunch = {};
        if (choice.program) RunProgram(choice);
        return;
    }
    case kCommandLaunchMenu: return m_list.ShowLaunchMenuForHovered();
    case kCommandTabChanged: return FillLists();
    default: LDialog::OnCommand(command, detail);
    }
}

// Returning false keeps the dialog open. The search is posted rather than run here.
bool LSuiteDialog::CanOK() {
    // Return never closes the dialog; in the search box it searches.
    if (LIsControlFocused(this, kSearchText)) PostCommand(static_cast<std::uint32_t>(kSearch));
    return false;
}

void LSuiteDialog::OnHelp() {
    LShowHelpTopic(RootView(), kSuiteHelpTopic);
}

// Runs at most once for each shown dialog, because m_closed is set first, and not at all when the
// dialog was never created. The destructor also calls Destroy. The tab is read and saved before
// the panels are detached.
void LSuiteDialog::OnDestroy() {
    if (m_closed || m_shownAt == 0) return;
    m_closed = true;
    m_logoTip.Hide();
    kLSuiteSelectedTab.Write(SelectedTab().c_str());
    const std::chrono::duration<double> open = std::chrono::steady_clock::now() - m_shownSteady;
    // The seconds open are rounded to the nearest whole number, so 2.5 seconds counts as 3.
    LSuiteAddUsage(kLSuiteSecondsOpen, static_cast<long long>(std::llround(open.count())));
    m_list.LPaintControl::Detach();
    m_featured.Detach();
    m_logo.Detach();
}
