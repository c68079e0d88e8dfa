/*
 * Builds and runs a paged modal dialog. LWizard owns a frameless tab view; each tab is an
 * LWizardPageViewItemImpl that holds a page's two heading labels and builds the page the first
 * time it is shown. Pages are added first, and the largest page size is recorded. DoModal then
 * sizes the window from it, OnCreate sets the first and last pages' button flags and creates the
 * row of buttons, and OnWindowReady shows tab 0. On each tab change the tab view's hooks set the
 * buttons from the page's m_show flags, then activate the page. The Next, Back and Finish commands
 * walk the tabs.
 */
#include "ui/controls/containers/wizard.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>

#include <algorithm>

#include "foundation/unicode.h"
#include "ui/controls/buttons/button_controls.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_font.h"

namespace {

// x + 0.5 truncated, as the layouts count.
int Half(double value) {
    // Half(1.17 * 16) = Half(18.72) = 19. For negative values the truncation goes toward zero, so
    // Half(-1.7) is -1.
    return static_cast<int>(value + 0.5);
}

// The small system font is two points below the system font.
constexpr int kSmallFontDelta = -2;

// Null when the id has no control or the control is not an LCocoaButtonImpl, so every caller tests
// the result.
LCocoaButtonImpl* Button(LWindow* window, std::int64_t id) {
    return dynamic_cast<LCocoaButtonImpl*>(LGetControl(window->RootView(), id));
}

}  // namespace

// ---- LWizardPageViewItemImpl -------------------------------------------------------------

LWizardPageViewItemImpl::LWizardPageViewItemImpl(LWizardPage* page, LWizard* wizard)
    : m_page(page),
      m_title(new LCocoaTextStaticImpl(wizard, this, QRect())),
      m_subtitle(new LCocoaTextStaticImpl(wizard, this, QRect())) {
    // The fonts are made for this item and set through the wizard: the title gets the bold system
    // font, and the subtitle gets the smaller plain one.
    LGuiFont bold, small;
    bold.CreateSystemFont(this, 0, true, false);
    small.CreateSystemFont(this, kSmallFontDelta, false, false);
    LSetViewFont(wizard, m_title, bold);
    LSetViewFont(wizard, m_subtitle, small);
}

void LWizardPageViewItemImpl::setTitle(const char* title) {
    // A null title becomes an empty label, so old text is cleared rather than kept.
    m_title->setText(LCStringToNSString(title ? title : ""));
}

void LWizardPageViewItemImpl::setSubtitle(const char* subtitle) {
    m_subtitle->setText(LCStringToNSString(subtitle ? subtitle : ""));
}

// Called from WillSelectTab before the page becomes visible. The heading rects are computed in
// pixels and divided by the scale factor s to give widget units. With ch = 16 and s = 2, the
// title's top is Half(8) = 8 pixels, which is 4 units.
void LWizardPageViewItemImpl::initWizardPage() {
    LWizard* wizard = m_page ? m_page->Wizard() : nullptr;
    // A page with a root view was built on an earlier visit, so the build and placement run only
    // once per page.
    if (!wizard || m_page->RootView()) return;
    m_page->BuildInWizard();
    QWidget* pageView = m_page->PageView();
    if (!pageView) return;
    double cw = wizard->CharWidthPixels(), ch = wizard->CharHeightPixels(), s = wizard->GetScaleFactor();
    int width = m_page->PageWidthPixels();
    // With ch = 16 each heading line is 19 pixels high. The page then starts at Half(50.08) +
    // Half(15.04) = 65 pixels.
    int lineHeight = Half(1.17 * ch);
    // The heading lines end at the page's right edge.
    const int titleX = Half(2.5 * cw), subtitleX = Half(5 * cw);
    m_title->setGeometry(QRect(QPoint(titleX, Half(0.5 * ch)) / s, QSize(width - titleX, lineHeight) / s));
    m_subtitle->setGeometry(QRect(QPoint(subtitleX, Half(1.67 * ch)) / s, QSize(width - subtitleX, lineHeight) / s));
    // The page's view moves into this tab item, so it shows and hides with its tab.
    pageView->setParent(this);
    pageView->show();
    // Below the heading and the gap under its line: the space the wizard
    // gives each page (LWizard::OnCreate), so the page ends inside it.
    m_page->SetRect(0, Half(3.13 * ch) + Half(0.94 * ch), width, m_page->PageHeightPixels());
}

// ---- LWizardPage -----------------------------------------------------------------------

LWizardPage::LWizardPage(bool horizontalScroll, bool verticalScroll)
    : LPropertyPage(horizontalScroll, verticalScroll) {}

// m_viewItem is a QPointer and turns null once the tab view has deleted the item, so this delete
// never meets a freed item.
LWizardPage::~LWizardPage() {
    // A view item still in its tab goes with the wizard's tab view.
    if (m_viewItem && !m_viewItem->parent()) delete m_viewItem.data();
    Destroy();
}

LWizard* LWizardPage::Wizard() const {
    // m_wizard is the guarded anchor set by AddPage or AddPageFromTemplate. It is null before that
    // or after the anchor is gone, and the cast gives null when the anchored window is not an
    // LWizard.
    return m_wizard ? dynamic_cast<LWizard*>(m_wizard->Window()) : nullptr;
}

LWizard* LWizardPage::OpenWizard() const {
    LWizard* wizard = Wizard();
    return wizard && wizard->IsOpen() ? wizard : nullptr;
}

void LWizardPage::Cancel() {
    if (LWizard* wizard = OpenWizard()) wizard->PostCommand(kCommandCancel);
}

void LWizardPage::OnHelp() {
    // Calls LWindow's handler directly, which passes over LPropertyPage's own OnHelp.
    LWindow::OnHelp();
}

// Keeps the size both in page units and in pixels. AddTabFor reads the pixel size for the wizard's
// largest page, so this must run before AddTabFor.
void LWizardPage::InitFromTemplate(const OpenGenData& data, bool showHelp) {
    m_showHelp = showHelp;
    m_template = std::make_unique<OpenGenData>(data);
    SetPageSize(data.width, data.height);
    LWizard* wizard = Wizard();
    // With no wizard, the scale comes from LGetBackingScaleFactor(nullptr). The pixel sizes
    // truncate: 301 units at s = 1.5 give 451.
    double s = wizard ? wizard->GetScaleFactor() : LGetBackingScaleFactor(nullptr);
    m_widthPx = static_cast<int>(data.width * s);
    m_heightPx = static_cast<int>(data.height * s);
    // Both Back and Next start on. OnCreate later turns Back off on the first page and Next off on
    // the last.
    m_showBack = m_showNext = true;
}

void LWizardPage::BuildInWizard() {
    LWizard* wizard = Wizard();
    if (!wizard || RootView()) return;
    // With a template, the controls come from it. Otherwise Build makes an empty pane of the
    // stored pixel size.
    if (m_template)
        CreateFromTemplate(wizard, *m_template);
    else
        Build(wizard, nullptr, m_widthPx, m_heightPx);
}

// Next is the kCommandOK button, which LWizard::OnCommand sends to Next() rather than to closing.
void LWizardPage::EnableNext(bool enable) {
    if (LWizard* wizard = OpenWizard()) {
        wizard->EnableButton(kCommandBack, true);
        wizard->EnableButton(kCommandOK, enable);
    }
}

void LWizardPage::EnableBack(bool enable) {
    if (LWizard* wizard = OpenWizard()) {
        wizard->EnableButton(kCommandBack, enable);
        wizard->EnableButton(kCommandOK, true);
    }
}

// RelayoutButtons first recomputes which of Next and Finish is the default, then moves the whole
// row.
void LWizardPage::ShowNext(bool show) {
    if (LWizard* wizard = OpenWizard()) {
        wizard->ShowButton(kCommandOK, show);
        wizard->RelayoutButtons();
    }
}

void LWizardPage::ShowCancel(bool show) {
    if (LWizard* wizard = OpenWizard()) {
        wizard->ShowButton(kCommandCancel, show);
        wizard->RelayoutButtons();
    }
}

// After this, Finish is the visible one of the two, so DefaultButton picks it and Return clicks
// Finish.
void LWizardPage::ShowFinishOnly() {
    if (LWizard* wizard = OpenWizard()) {
        wizard->SetButton(kCommandFinish, true);
        wizard->ShowButton(kCommandBack, false);
        wizard->ShowButton(kCommandOK, false);
        wizard->RelayoutButtons();
    }
}

// ---- LWizardTabViewImpl -------------------------------------------------------------------

LWizardTabViewImpl::LWizardTabViewImpl(QWidget* parent, LWizard* wizard)
    : LCocoaTabViewImpl(parent, QRect(), 0, wizard),
      m_wizard(wizard) {
    // Pages change only through the wizard's buttons and ShowTab, never through a visible tab
    // strip.
    tabBar()->hide();
    setDocumentMode(true);  // no frame
}

LWizardPage* LWizardTabViewImpl::getPageOfIndex(int index) const {
    // Indexes out of range give null, and so does a tab whose widget is not a page item.
    auto* item = index >= 0 && index < count() ? dynamic_cast<LWizardPageViewItemImpl*>(widget(index)) : nullptr;
    return item ? item->getWizardPage() : nullptr;
}

LWizardPage* LWizardTabViewImpl::getCurrentWizardPage() const {
    return getPageOfIndex(GetCurrentTab());
}

bool LWizardTabViewImpl::isFirstItemSelected() const {
    return count() > 0 && GetCurrentTab() == 0;
}

bool LWizardTabViewImpl::isLastItemSelected() const {
    return count() > 0 && GetCurrentTab() == count() - 1;
}

void LWizardTabViewImpl::selectNextTab() {
    if (count() > 0) SelectTab(GetCurrentTab() + 1);
}

void LWizardTabViewImpl::selectPreviousTab() {
    if (count() > 0) SelectTab(GetCurrentTab() - 1);
}

// For a different index, SelectTab does the change. For the current index, the Will and Did hooks
// are called here. This lets OnWindowReady's ShowTab(0) build and activate a first tab that is
// already selected.
void LWizardTabViewImpl::ShowTab(int index) {
    if (index < 0 || index >= count() || !ShouldSelectTab(index)) return;
    if (index != GetCurrentTab()) {
        SelectTab(index);
        return;
    }
    // Page code run by WillSelectTab may destroy the tab view. The guard then turns null, and
    // DidSelectTab is skipped.
    QPointer<LWizardTabViewImpl> self(this);
    WillSelectTab(index);
    if (self) DidSelectTab(index);
}

bool LWizardTabViewImpl::ShouldSelectTab(int /*index*/) {
    // While the wizard is not ready, ShowTab returns at once.
    return m_wizard->IsReady();
}

// Sets the buttons from the page's flags and builds the page before it shows. The base class step
// runs in every case.
void LWizardTabViewImpl::WillSelectTab(int index) {
    LWizardPage* page = getPageOfIndex(index);
    if (page && m_wizard->IsReady()) {
        // Back shows on every page, enabled where the page goes back.
        m_wizard->ShowButton(kCommandBack, true);
        m_wizard->EnableButton(kCommandBack, page->m_showBack);
        // SetButton both shows and enables a button, so an unused Next or Finish is hidden rather
        // than greyed. For example, the last of three pages has m_showNext false and m_showFinish
        // true, so Finish shows and becomes the default.
        m_wizard->SetButton(kCommandOK, page->m_showNext);
        m_wizard->SetButton(kCommandFinish, page->m_showFinish);
        m_wizard->ShowButton(kCommandHelp, page->m_showHelp);
        if (page->m_viewItem) page->m_viewItem->initWizardPage();
    }
    LCocoaTabViewImpl::WillSelectTab(index);
}

// Activates the page once it is current: OnSetActive, then UpdateControls, then Redraw. Either
// call may close the wizard, so the guard is checked after each one. A page whose root view is
// gone is left alone. On those early returns the base class step does not run.
void LWizardTabViewImpl::DidSelectTab(int index) {
    LWizardPage* page = getPageOfIndex(index);
    if (page && m_wizard->IsReady()) {
        QPointer<LWizardTabViewImpl> self(this);
        page->OnSetActive();
        if (!self || !page->RootView()) return;
        page->UpdateControls();
        if (!self) return;
        QWidget* back = LGetControl(m_wizard->RootView(), kCommandBack);
        // With a single page, OnCreate leaves m_showBack false. WillSelectTab disables Back, so
        // here Back is hidden instead of shown disabled.
        if (page->m_showFinish && back && !back->isEnabled()) m_wizard->ShowButton(kCommandBack, false);
        page->Redraw();
        // The wizard's window is made visible only after a page has been activated.
        if (!m_wizard->IsVisible()) m_wizard->Show(true);
    }
    LCocoaTabViewImpl::DidSelectTab(index);
}

// ---- LWizard ---------------------------------------------------------------------------------

LWizard::LWizard() {
    // If the native window cannot be made, m_tabView stays null. AddPage then adds nothing,
    // DoModal returns false, and OnCreate stops after setting the title.
    if (!CreateNativeWindow(1, 1, kWindowStyleTitled | kWindowStyleClosable, false, nullptr)) return;
    m_tabView = new LWizardTabViewImpl(RootView(), this);
    m_tabView->hide();  // shown by OnCreate
}

LWizard::~LWizard() {
    Destroy();
}

// The wizard's size follows the largest page added. Pages of 400 x 300 and 500 x 200 give 500 x
// 300, and DoModal reads these values.
void LWizard::AddTabFor(LWizardPage* page, const char* title, const char* subtitle) {
    auto* item = new LWizardPageViewItemImpl(page, this);
    item->setTitle(title);
    item->setSubtitle(subtitle);
    page->m_viewItem = item;
    // The tab gets no label; its headings live inside the item.
    m_tabView->AddTab(nullptr, item);
    item->setTabView(m_tabView);
    m_largestWidth = std::max(m_largestWidth, page->m_widthPx);
    m_largestHeight = std::max(m_largestHeight, page->m_heightPx);
}

void LWizard::AddPage(LWizardPage* page, const char* title, const char* subtitle, int width, int height,
                      bool showHelp) {
    if (!page || !m_tabView) return;
    // Anchor() gives the page a guarded link back to this wizard, which Wizard() resolves.
    page->m_wizard = Anchor();
    page->m_showHelp = showHelp;
    double s = GetScaleFactor();
    // Given in units of 2 points.
    page->SetPageSize(2 * width, 2 * height);
    page->m_widthPx = static_cast<int>(s * 2 * width);
    page->m_heightPx = static_cast<int>(s * 2 * height);
    page->m_showBack = page->m_showNext = true;
    AddTabFor(page, title, subtitle);
}

void LWizard::AddPageFromTemplate(LWizardPage* page, const OpenGenData& data, const char* title, const char* subtitle,
                                  bool showHelp) {
    if (!page || !m_tabView) return;
    page->m_wizard = Anchor();
    page->InitFromTemplate(data, showHelp);
    AddTabFor(page, title, subtitle);
}

// The window size comes from the largest page plus margins. With cw = 7, ch = 16 and a 500 x 300
// page, the width is 2 * 14 + 500 = 528. The height is 19 + 300 + 50 + 6 * 15 = 459.
bool LWizard::DoModal(QWidget* parentView, const char* title) {
    if (!RootView() || !m_tabView || IsClosing()) return false;
    // The title is kept now and applied by OnCreate. The copy stops at the buffer's size.
    LUtf8CopyBounded(m_title, title ? title : "", sizeof m_title);
    double cw = CharWidthPixels(), ch = CharHeightPixels();
    m_width = 2 * Half(2 * cw) + m_largestWidth;
    m_height = Half(1.23 * ch) + m_largestHeight + Half(3.13 * ch) + 6 * Half(0.94 * ch);
    SetSizeAnimated(m_width, m_height, false);
    // The placement is always centred on the screen, whatever parentView is.
    return LWindow::DoModal(LGetWindowFromView(parentView), kPlacementCenterOnScreen);
}

// Sets the flags from page order. The last page gets Finish and no Next, and keeps Back only when
// other pages come before it. With two or more pages, the first page gets Next and loses Back.
void LWizard::OnCreate() {
    int pages = m_tabView ? m_tabView->Count() : 0;
    if (LWizardPage* last = pages > 0 ? m_tabView->getPageOfIndex(pages - 1) : nullptr) {
        last->m_showBack = pages > 1;
        last->m_showNext = false;
        last->m_showFinish = true;
    }
    if (LWizardPage* first = pages > 1 ? m_tabView->getPageOfIndex(0) : nullptr) {
        first->m_showBack = false;
        first->m_showNext = true;
        first->m_showFinish = false;
    }
    SetTitle(m_title);
    // SetTitle runs even without a tab view, but everything below needs one.
    if (!m_tabView) return;
    double cw = CharWidthPixels(), ch = CharHeightPixels();
    int pw = m_largestWidth, ph = m_largestHeight;
    int gap = Half(0.94 * ch), header = Half(3.13 * ch);
    m_tabView->show();
    // With cw = 7, ch = 16 and a 500 x 300 page, the tab view sits at (14, 15) and is 500 x 365
    // (page, heading and gap).
    LSetViewRect(this, m_tabView, Half(2 * cw), gap, pw, ph + header + gap);
    int lineHeight = Half(0.11 * ch);
    // The top line sits at 15 + 50 = 65, and both lines are Half(1.76) = 2 pixels thick.
    if (QWidget* line = LCreateSeparatorDefaultRect(this, kWizardTopLineId))
        LSetViewRect(this, line, 0, gap + header, m_width, lineHeight);
    // The bottom line sits at 45 + 300 + 50 + 15 = 410, below the tab view.
    if (QWidget* line = LCreateSeparatorDefaultRect(this, kWizardBottomLineId))
        LSetViewRect(this, line, 0, 3 * gap + ph + header + gap, m_width, lineHeight);
    LCreatePushButtonDefaultRect(this, kCommandOK, "Next");
    LCreatePushButtonDefaultRect(this, kCommandCancel, "Cancel");
    // Cancel becomes the dialog's cancel button, the one Esc triggers.
    LSetCancelButton(this, kCommandCancel);
    LCreateButtonDefaultRect(this, kCommandHelp, "", nullptr);
    LCreatePushButtonDefaultRect(this, kCommandBack, "Back");
    LCreatePushButtonDefaultRect(this, kCommandFinish, "Finish");
    // Return clicks whichever of Next and Finish is the default button now.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // A window-wide shortcut makes Return work from any child of the wizard. A disabled or
        // hidden default button is not clicked.
        auto* shortcut = new QShortcut(QKeySequence(key), RootView());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, RootView(), [this] {
            LCocoaButtonImpl* button = Button(this, DefaultButton());
            if (button && button->isEnabled() && button->isVisible()) button->click();
        });
    }
    // The default flag and the positions are set only after every button exists, since both look
    // buttons up by id.
    UpdateDefaultButton();
    LayoutButtons(0, 0, m_width, m_height);
}

// The row is right-aligned. Next and Finish share the rightmost slot, Back sits left of it and
// Cancel left of Back, and Help is a square at the left edge. With cw = 7, ch = 16, s = 1 and a
// 528 x 459 rect, the top is 425, the slot is 84 wide at x = 430, Back is at 337 and Cancel (96
// wide) is at 232.
void LWizard::LayoutButtons(int x, int y, int width, int height) {
    if (!RootView()) return;
    double cw = CharWidthPixels(), ch = CharHeightPixels(), s = GetScaleFactor();
    int left = x + Half(2 * cw);
    int right = x + width - Half(2 * cw);
    int bh = Half(1.23 * ch);
    int top = y + height - bh - Half(0.94 * ch);
    int gap = Half(1.25 * cw);
    int minimum = Half(12 * cw);
    if (LGetControl(RootView(), kCommandHelp)) LMoveControl(this, kCommandHelp, left, top, bh, bh);
    int place = std::max({LGetButtonWidth(this, kCommandOK), LGetButtonWidth(this, kCommandFinish), minimum});
    // Next and Finish get the same rect, sized for the wider of the two, so switching between them
    // does not move the row.
    LMoveControl(this, kCommandOK, right - place, top, place, bh);
    LMoveControl(this, kCommandFinish, right - place, top, place, bh);
    int back = std::max(LGetButtonWidth(this, kCommandBack), minimum);
    int backX = right - place - gap - back;
    LMoveControl(this, kCommandBack, backX, top, back, bh);
    // Cancel's minimum width is 96 scaled by s, not a number of character widths.
    int cancel = std::max(LGetButtonWidth(this, kCommandCancel), static_cast<int>(96 * s));
    LMoveControl(this, kCommandCancel, backX - gap - cancel, top, cancel, bh);
}

void LWizard::RelayoutButtons() {
    UpdateDefaultButton();
    LayoutButtons(0, 0, m_width, m_height);
}

// isHidden tests the button's own flag, so Finish counts as shown even while the wizard window
// itself is still hidden.
std::int64_t LWizard::DefaultButton() const {
    QWidget* finish = RootView() ? LGetControl(RootView(), kCommandFinish) : nullptr;
    return finish && !finish->isHidden() ? kCommandFinish : kCommandOK;
}

void LWizard::UpdateDefaultButton() {
    std::int64_t current = DefaultButton();
    // Exactly one of Next and Finish carries the default flag.
    for (std::int64_t id : {kCommandOK, kCommandFinish})
        if (LCocoaButtonImpl* button = Button(this, id)) button->setDefault(id == current);
}

void LWizard::EnableButton(std::int64_t id, bool enable) {
    if (QWidget* button = RootView() ? LGetControl(RootView(), id) : nullptr) button->setEnabled(enable);
}

void LWizard::ShowButton(std::int64_t id, bool show) {
    if (QWidget* button = RootView() ? LGetControl(RootView(), id) : nullptr) button->setHidden(!show);
    // Every change of visibility refreshes the default, so hiding Finish moves Return back to
    // Next.
    UpdateDefaultButton();
}

void LWizard::SetButton(std::int64_t id, bool on) {
    EnableButton(id, on);
    ShowButton(id, on);
}

// ShowTab(0) builds and activates the first page through the tab hooks, even though tab 0 may
// already be selected.
void LWizard::OnWindowReady() {
    if (m_tabView) m_tabView->ShowTab(0);
}

// Every page gets DestroyPage, not only the pages that were shown.
void LWizard::OnDestroy() {
    if (!m_tabView) return;
    for (int i = 0; i < m_tabView->Count(); ++i)
        if (LWizardPage* page = m_tabView->getPageOfIndex(i)) page->DestroyPage();
}

// Only the current page can veto closing, and with no page closing goes ahead.
bool LWizard::CanClose() {
    LWizardPage* page = m_tabView ? m_tabView->getCurrentWizardPage() : nullptr;
    return page ? page->CanClose() : true;
}

void LWizard::UpdateControls() {
    if (LWizardPage* page = m_tabView ? m_tabView->getCurrentWizardPage() : nullptr) page->UpdateControls();
}

void LWizard::OnHelp() {
    if (LWizardPage* page = m_tabView ? m_tabView->getCurrentWizardPage() : nullptr) page->OnHelp();
}

// Commands other than Next, Back and Finish go to LDialog and return without the refresh below.
void LWizard::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kCommandOK: Next(); break;
    case kCommandBack: Back(); break;
    case kCommandFinish: Finish(); break;
    default: LDialog::OnCommand(command, detail); return;
    }
    // After a move, the current page refreshes its controls unless the wizard was hidden or
    // closed.
    if (IsVisible()) UpdateControls();
}

// Pages that refuse CanActivate are skipped. When no later page accepts, or this is the last page,
// the wizard ends with kCommandOK. For example, on page 1 of 4 with page 2 refusing, page 3 is
// shown.
void LWizard::Next() {
    LWizardPage* page = m_tabView ? m_tabView->getCurrentWizardPage() : nullptr;
    if (!page || !page->CanOK()) return;
    page->OnKillActive();
    // OnKillActive may close the wizard. Checking IsOpen keeps a closing dialog from selecting a
    // tab.
    if (!IsOpen()) return;
    for (int i = m_tabView->GetCurrentTab() + 1; i < m_tabView->Count(); ++i) {
        LWizardPage* later = m_tabView->getPageOfIndex(i);
        if (later && later->CanActivate()) {
            m_tabView->SelectTab(i);
            return;
        }
    }
    EndModal(kCommandOK);
}

// Back does not ask CanOK. When no earlier page accepts, the current tab stays selected after its
// OnKillActive has run.
void LWizard::Back() {
    LWizardPage* page = m_tabView ? m_tabView->getCurrentWizardPage() : nullptr;
    if (!page) return;
    page->OnKillActive();
    if (!IsOpen()) return;
    for (int i = m_tabView->GetCurrentTab() - 1; i >= 0; --i) {
        LWizardPage* earlier = m_tabView->getPageOfIndex(i);
        if (earlier && earlier->CanActivate()) {
            m_tabView->SelectTab(i);
            return;
        }
    }
}

// Finish ends from the current page without visiting the later pages.
void LWizard::Finish() {
    LWizardPage* page = m_tabView ? m_tabView->getCurrentWizardPage() : nullptr;
    if (!page || !page->CanOK()) return;
    page->OnKillActive();
    if (IsOpen()) EndModal(kCommandOK);
}
