/*
 * Builds and runs the About box: a tab view whose first page holds the program's icon, name,
 * version, distributor line and web link, and whose other pages show the licence terms or credits
 * in one shared read-only text view. OnCreate calls BuildControls, which lays out every control,
 * gathers both texts, drops empty tabs and sets m_built. ShowSelectedPage then chooses the page
 * from the selected tab's label, and runs again on each tab command and activation.
 */
#include "app/dialogs/about/about_box.h"

#include <QWidget>

#include <cmath>
#include <cstring>

#include "app/dialogs/about/distributor_settings.h"
#include "foundation/formatter.h"
#include "foundation/notice_list.h"
#include "foundation/settings_store.h"
#include "install/update_check.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/gui_font.h"
#include "ui/window/window_geometry.h"

namespace {

constexpr const char* kAboutProgramName = "Vantrel Dictate";
constexpr const char* kAboutTabLabels[] = {"About", "License Terms", "Credits"};
// One size for every page, so the box does not jump between tabs: the text
// pages need the room.
constexpr double kAboutWidthChars = 62.5;
// With 8-pixel characters and 16-pixel lines the box is 62.5 × 8 = 500 by 35.3 × 16 = 564.8,
// rounded to 565, pixels.
constexpr double kAboutHeightLines = 35.3;

// Rounds half away from zero, so 564.5 gives 565 and -0.5 gives -1, before narrowing to int; every
// pixel size of the box goes through it.
int AboutRound(double value) {
    return static_cast<int>(std::lround(value));
}

// The control's font: the window's, bold when asked, times the factor.
void AboutScaleFont(LWindow* window, std::int64_t id, bool bold, float factor) {
    QWidget* control = LGetControl(window->RootView(), id);
    if (!control) return;
    LGuiFont font;
    LGuiFont::CreateDerived(font, control, "", bold ? kLFontOn : kLFontKeep, kLFontKeep, kLFontKeep, kLFontKeep,
                            factor);
    LSetViewFont(window, control, font);
}

}  // namespace

const char* LProgramLicenceTerms() {
    return "SOFTWARE END USER LICENSE AGREEMENT (EULA)\n\n"
           "This agreement is between you and Korvane Software, the distributor of Vantrel Dictate (\"the "
           "software\"). By installing or using the software you accept its terms. If you do not accept them, do "
           "not install or use the software.\n\n"
           "1. Licence. You may install and use the software on the computers you own or control, for your own "
           "dictation work and that of your organisation.\n\n"
           "2. Restrictions. You may not sell, rent or lend the software, remove its notices, or distribute it "
           "except as this agreement allows. Components of other projects that the software carries keep their "
           "own licences, listed under Credits.\n\n"
           "3. Your recordings. Your dictations, notes and settings stay yours. The software sends them only where "
           "you tell it to, and keeps them only in the folders you choose.\n\n"
           "4. No warranty. The software is provided \"as is\", without warranty of any kind, to the extent the "
           "law allows. Keep copies of recordings that matter to you.\n\n"
           "5. Limitation of liability. To the extent the law allows, Korvane Software is not liable for any "
           "indirect, incidental or consequential damage arising from the use of the software.\n\n"
           "6. Termination. This licence ends if you break its terms; you then remove the software.\n";
}

const char* LProgramLibraryCredits() {
    return "Vantrel Dictate is built with the libraries of these projects, each under its own licence:\n\n"
           "Qt 6 (https://www.qt.io): windows and controls; GNU Lesser General Public License version 3.\n\n"
           "OpenSSL (https://www.openssl.org): secure connections and checksums; Apache License 2.0.\n\n"
           "libsndfile (https://libsndfile.github.io/libsndfile/): reading and writing sound files; GNU Lesser "
           "General Public License version 2.1 or later.\n\n"
           "ALSA library (https://www.alsa-project.org): recording and playback; GNU Lesser General Public "
           "License version 2.1 or later.\n\n"
           "FluidSynth (https://www.fluidsynth.org): playing MIDI files; GNU Lesser General "
           "Public License version 2.1 or later.\n\n"
           "lilv (https://drobilla.net/software/lilv.html): sound effect plug-ins (LV2); ISC License.\n\n"
           "hidapi (https://github.com/libusb/hidapi): foot pedals and dictation microphones; used under its "
           "BSD-style licence (it is offered under the GNU General Public License version 3, a BSD-style "
           "licence or the original HIDAPI licence).\n\n"
           "libudev of systemd (https://systemd.io): finding plugged-in devices; GNU Lesser General Public "
           "License version 2.1 or later.\n\n"
           "Xlib (https://www.x.org) and libxkbcommon (https://xkbcommon.org): system-wide hot keys; MIT "
           "License.";
}

LAboutBox::LAboutBox() = default;

LAboutBox::~LAboutBox() {
    Destroy();
}

// Reads the distributor address from the shared settings into a settings-sized buffer, using the
// setting's built-in address when the stored one is empty.
std::string LAboutBox::DistributorUrl() {
    char url[kLSettingsTextSize];
    kLDistributorUrl.Read(url);
    if (!url[0]) LCopyToBuffer260(url, kLDistributorUrl.fallback);
    // An address that already names its scheme keeps it.
    if (std::strstr(url, "http://") || std::strncmp(url, "https://", 8) == 0) return url;
    return std::string("http://") + url;
}

// An open box that is not closing is shown, raised and activated instead of making a second
// window, and counts as success.
bool LAboutBox::Create(LWindow* owner) {
    if (IsOpen() && !IsClosing()) {
        Show(true);
        if (QWidget* native = NativeWindow()) {
            native->raise();
            native->activateWindow();
        }
        return true;
    }
    QWidget* parentView = owner ? owner->RootView() : nullptr;
    const int width = AboutRound(kAboutWidthChars * CharWidthPixels());
    const int height = AboutRound(kAboutHeightLines * CharHeightPixels());
    // Failure to make the native window returns false at once; otherwise the result is that of
    // DoModal, centred on the owner.
    if (!CreateNativeWindow(width, height, kWindowStyleTitled | kWindowStyleClosable, true, parentView)) return false;
    return DoModal(owner, kPlacementCenterOnParent);
}

// Centring comes after BuildControls, once ShowSelectedPage has given the window its final size.
void LAboutBox::OnCreate() {
    BuildControls();
    CenterOnParent();
}

void LAboutBox::BuildControls() {
    const double cw = CharWidthPixels();
    const double ch = CharHeightPixels();
    const double scale = GetScaleFactor();
    const int w = AboutRound(kAboutWidthChars * cw);
    const int iconSize = AboutRound(64 * scale);
    const int gap = AboutRound(0.59 * ch);
    // The About page's icon, name, version, distributor and link stand a
    // little above the middle of the page.
    const int top = AboutRound(kAboutHeightLines * ch / 4);

    LCreateTabViewDefaultRect(this, kTabs);
    const char* const labels[] = {kAboutTabLabels[0], kAboutTabLabels[1], kAboutTabLabels[2], nullptr};
    LTabViewInsertTabs(this, kTabs, labels);
    // The tab view sends its own id, kTabs, as the command on a change of selection, which
    // OnCommand turns into ShowSelectedPage.
    LTabViewSetSelectionCommand(this, kTabs, static_cast<std::int32_t>(kTabs));

    LCreateImageControlWithResource(this, kIcon, 300, 0, -300, 64, 64);
    LMoveControl(this, kIcon, (w - iconSize) / 2, top, iconSize, iconSize);

    LStaticTextStyle centred;
    centred.alignment = 1;
    LCreateStaticTextStyledDefaultRect(this, kName, kAboutProgramName, &centred);
    // The height is measured after the font changes so the larger bold text fits; each label spans
    // the full width w and is centred by its style.
    AboutScaleFont(this, kName, true, 1.25f);
    const int nameHeight = LGetControlTextHeight(this, kName, w) + 4;
    int y = top + iconSize + gap;
    LMoveControl(this, kName, 0, y, w, nameHeight);
    // The gap below the name grows by the same 1.25 as its font: with 16-pixel lines, round(0.59 ×
    // 16 × 1.25) = round(11.8) = 12 pixels.
    y += nameHeight + AboutRound(0.59 * ch * 1.25);

    char version[64];
    LFormatToBufferN(version, sizeof version, "Version %s", kLProgramVersionText);
    LCreateStaticTextStyledDefaultRect(this, kVersion, version, &centred);
    AboutScaleFont(this, kVersion, false, 0.8f);
    const int smallHeight = LGetControlTextHeight(this, kVersion, w) + 4;
    LMoveControl(this, kVersion, 0, y, w, smallHeight);
    y += smallHeight;

    char name[kLSettingsTextSize];
    kLDistributorName.Read(name);
    if (!name[0]) LCopyToBuffer260(name, kLDistributorName.fallback);
    // The 32 extra bytes leave room for the "Distributed by " prefix around a name as long as the
    // settings buffer.
    char distributor[kLSettingsTextSize + 32];
    LFormatToBufferN(distributor, sizeof distributor, "Distributed by %s", name);
    LCreateStaticTextStyledDefaultRect(this, kDistributor, distributor, &centred);
    AboutScaleFont(this, kDistributor, false, 0.8f);
    LMoveControl(this, kDistributor, 0, y, w, smallHeight);
    y += smallHeight + gap;

    LCreateHyperLinkDefaultRect(this, kWebLink, "Vantrel Dictate Web Page");
    LSetHyperLinkURL(this, kWebLink, DistributorUrl().c_str());
    const int linkWidth = LGetControlTextWidth(this, kWebLink);
    LMoveControl(this, kWebLink, (w - linkWidth) / 2 + 12, y - 3, linkWidth, AboutRound(1.23 * ch));

    LEditFlags flags;
    flags.readOnly = true;
    flags.bordered = true;
    flags.verticalScroller = true;
    flags.resizeWithScrollView = true;
    // One read-only text view serves both the licence and the credits pages; ShowSelectedPage
    // swaps its text and shows it.
    LCreateEditViewDefaultRect(this, kText, flags);

    LRectangle work;
    LGetScreenWorkArea(RootView(), work);
    const int workWidth = work.right - work.left;
    m_positions[0] = AboutRound((work.bottom - work.top - 35.3 * ch) / 2);
    m_positions[1] = workWidth;
    m_positions[2] = workWidth / 2;

    m_licenceTerms.Assign(LProgramLicenceTerms());
    LStringLongTemplate<char> first, second;
    LGetRegisteredNotices(first, second);
    // The credits are the built-in library list, then each non-empty registered notice text, first
    // then second, each after a blank line.
    m_credits.Assign(LProgramLibraryCredits());
    for (const LStringLongTemplate<char>* notices : {&first, &second}) {
        if (notices->IsEmpty()) continue;
        m_credits.Append("\n\n");
        m_credits.AppendString(*notices);
    }
    // Tabs are removed from the highest index down, so removing Credits cannot shift License Terms
    // first. A single remaining tab is removed too, and SelectedPage then chooses from the texts.
    if (m_credits.IsEmpty()) LTabViewRemoveTab(this, kTabs, 2);
    if (m_licenceTerms.IsEmpty()) LTabViewRemoveTab(this, kTabs, 1);
    if (LTabViewGetCount(this, kTabs) == 1) LTabViewRemoveTab(this, kTabs, 0);

    LSetControlTextEntry(this, kText, m_licenceTerms.c_str());
    char title[64];
    LFormatToBufferN(title, sizeof title, "About %s", kAboutProgramName);
    SetTitle(title);
    // m_built must be set before ShowSelectedPage, which does nothing until the controls exist;
    // OnActivate and tab commands rely on the same guard.
    m_built = true;
    ShowSelectedPage();
}

int LAboutBox::TabCount() {
    return LTabViewGetCount(this, kTabs);
}

// With no tabs left, the page is credits only when the licence text is empty and the credits are
// not; otherwise it is About.
int LAboutBox::SelectedPage() {
    if (TabCount() == 0) return m_licenceTerms.IsEmpty() && !m_credits.IsEmpty() ? 2 : 0;
    char label[260];
    // The tab is matched by label, not index: with License Terms removed, Credits sits at index 1
    // but still maps to page 2.
    LTabViewGetTabLabel(this, kTabs, LTabViewGetCurrentTab(this, kTabs), label);
    for (int page = 0; page < 3; ++page)
        if (std::strcmp(label, kAboutTabLabels[page]) == 0) return page;
    return -1;
}

void LAboutBox::ShowSelectedPage() {
    if (!m_built) return;
    const double cw = CharWidthPixels();
    const double ch = CharHeightPixels();
    const int gap = AboutRound(0.59 * ch);
    const int inset = AboutRound(1.25 * cw);
    const int page = SelectedPage();
    const std::int64_t aboutControls[] = {kIcon, kName, kVersion, kDistributor, kWebLink};
    const int w = AboutRound(kAboutWidthChars * cw);
    const int h = AboutRound(kAboutHeightLines * ch);
    SetSize(w, h);
    LMoveControl(this, kTabs, inset, gap, w - 2 * inset, h - 2 * gap);
    if (page == 0) {
        LShowControl(this, kText, false);
        m_aboutPageShown = true;
        for (std::int64_t id : aboutControls)
            LShowControl(this, id, true);
    } else if (page == 1 || page == 2) {
        LSetControlTextEntry(this, kText, page == 1 ? m_licenceTerms.c_str() : m_credits.c_str());
        // The text view sits below the tab headers: with 16-pixel lines, gap = 9 and 1.2 lines =
        // 19, so it starts at 19 + 18 = 37 pixels and is h − 19 − 36 tall.
        LMoveControl(this, kText, 2 * inset, AboutRound(1.2 * ch) + 2 * gap, w - 4 * inset,
                     h - AboutRound(1.2 * ch) - 4 * gap);
        m_aboutPageShown = false;
        for (std::int64_t id : aboutControls)
            LShowControl(this, id, false);
        LShowControl(this, kText, true);
    }
    Redraw();
}

void LAboutBox::OnActivate() {
    if (!m_built) return;
    LSetStaticText(this, kName, kAboutProgramName);
    ShowSelectedPage();
}

// Tab selection changes arrive as command kTabs; every other command goes to the base window.
void LAboutBox::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kTabs) {
        ShowSelectedPage();
        return;
    }
    LTransientWindow::OnCommand(command, detail);
}
