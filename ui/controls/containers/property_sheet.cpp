/*
 * Builds a tabbed property sheet from embedded property pages. AddPage attaches each page to the
 * sheet, builds it from its template and adds its view as a tab, while keeping the largest page
 * size. DoModal selects the start page, makes the parent window the command target of each page
 * and runs the sheet modally with m_running set. While m_running is set, the tab view's select
 * hooks leave the old page (OnKillActive) and enter the new one (OnSetActive, UpdateControls,
 * FitToPage). A page's EndModal and Cancel end its host sheet instead of the page itself.
 */
#include "ui/controls/containers/property_sheet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/unicode.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/window/associated_data.h"
#include "ui/window/scroll_view.h"
#include "ui/window/window_manager.h"

namespace {

// x + 0.5 truncated, as the layouts count.
int Half(double value) {
    // For non-negative values this rounds half up: 2.5 gives 3 and 2.4 gives 2.
    return static_cast<int>(value + 0.5);
}

}  // namespace

// ---- LPropertyPage ----------------------------------------------------------------------

LPropertyPage::LPropertyPage(bool horizontalScroll, bool verticalScroll)
    : LEmbeddedWindow(horizontalScroll, verticalScroll, false) {}

LPropertyPage::~LPropertyPage() {
    Destroy();
}

// A page hosted by a sheet ends the sheet's modal run; a page without a host ends its own.
void LPropertyPage::EndModal(std::uint32_t code) {
    if (LPropertySheet* sheet = HostSheet())
        sheet->EndModal(code);
    else
        LEmbeddedWindow::EndModal(code);
}

void LPropertyPage::Cancel() {
    if (LPropertySheet* sheet = HostSheet())
        sheet->EndModal(kCommandCancel);
    else
        LEmbeddedWindow::Cancel();
}

void LPropertyPage::CreateFromTemplate(LWindow* parent, const OpenGenData& data) {
    // A page that is already built, or has no parent, is left as it is.
    if (RootView() || !parent) return;
    SetPageSize(data.width, data.height);
    double scale = parent->GetScaleFactor();
    // Template sizes are points; the build gets pixels. 300 × 200 at scale 2 becomes 600 × 400.
    Build(parent, &data, static_cast<int>(data.width * scale), static_cast<int>(data.height * scale));
}

void LPropertyPage::Build(LWindow* parent, const OpenGenData* data, int widthPx, int heightPx) {
    if (RootView() || !parent) return;
    Create(parent);
    if (!RootView()) return;
    // The template builder may close the page, so the root view is checked again after it.
    if (data && data->builder) data->builder(this, 0, 0, 0);
    if (!RootView()) return;
    // Only a page with a scroll pane has its content sized to the page.
    if (PaneScrollView()) ResizeContent(widthPx, heightPx);
    SetRect(0, 0, widthPx, heightPx);
    OnCreate();
    if (!RootView()) return;  // OnCreate closed the page
    SetReady(true);
    SetRect(0, 0, widthPx, heightPx);
    UpdateControls();
}

void LPropertyPage::DestroyPage() {
    if (!RootView()) return;
    // The page is taken out of the parent manager's embedded windows before it ends.
    if (LWindow* parent = Parent(); parent && parent->Manager()) parent->Manager()->removeEmbeddedWindow(this);
    // The window's own end: marked closing, then torn down (a page's
    // EndModal would end its host instead).
    LWindow::EndModal(kCommandCancel);
}

QWidget* LPropertyPage::PageView() const {
    // With a scroll pane, the scroll view is the widget that the tab holds.
    if (LCustomCocoaScrollView* scroll = PaneScrollView()) return scroll;
    return RootView();
}

LPropertySheet* LPropertyPage::HostSheet() const {
    // Null when the host's anchor is gone or its window is not a property sheet.
    return m_host ? dynamic_cast<LPropertySheet*>(m_host->Window()) : nullptr;
}

void LPropertyPage::SetHostSheet(LPropertySheet* sheet) {
    m_host = sheet ? sheet->Anchor() : nullptr;
}

// ---- LPropertyTabViewImpl ----------------------------------------------------------------

LPropertyTabViewImpl::LPropertyTabViewImpl(QWidget* parent, LPropertySheet* sheet)
    : LCocoaTabViewImpl(parent, QRect(), 0, sheet),
      m_sheet(sheet) {}

LPropertyPage* LPropertyTabViewImpl::GetPageOfIndex(int index) const {
    // An index out of range gives null.
    QWidget* view = index >= 0 && index < count() ? widget(index) : nullptr;
    // A tab holding a scroll view is unwrapped to its document view, which belongs to the page.
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view)) view = scroll->DocumentView();
    return dynamic_cast<LPropertyPage*>(LGetWindowFromView(view));
}

LPropertyPage* LPropertyTabViewImpl::GetCurrentPage() const {
    return GetPageOfIndex(GetCurrentTab());
}

QWidget* LPropertyTabViewImpl::getWindowHandleForCurrentPage() const {
    LPropertyPage* page = GetCurrentPage();
    return page ? page->RootView() : nullptr;
}

QWidget* LPropertyTabViewImpl::getWindowHandleForPageAtIndex(int index) const {
    LPropertyPage* page = GetPageOfIndex(index);
    return page ? page->RootView() : nullptr;
}

bool LPropertyTabViewImpl::ShouldSelectTab(int /*index*/) {
    // Tab changes are refused while the sheet is not open.
    return m_sheet->IsOpen();
}

void LPropertyTabViewImpl::WillSelectTab(int index) {
    // The anchor is cleared before OnKillActive runs, so EnterCurrentPage can enter a page again
    // afterwards.
    if (m_sheet->m_running && m_sheet->m_activePage) {
        LWindow* leaving = m_sheet->m_activePage->Window();
        m_sheet->m_activePage = nullptr;
        if (auto* page = dynamic_cast<LPropertyPage*>(leaving)) page->OnKillActive();
    }
    LCocoaTabViewImpl::WillSelectTab(index);
}

void LPropertyTabViewImpl::DidSelectTab(int index) {
    // OnSetActive or UpdateControls may destroy this tab view; the QPointer lets the code stop
    // before touching it again.
    QPointer<LPropertyTabViewImpl> self(this);
    if (m_sheet->m_running) {
        if (LPropertyPage* page = GetPageOfIndex(index)) {
            m_sheet->m_activePage = page->Anchor();
            page->OnSetActive();
            if (!self) return;
            page->UpdateControls();
            if (!self) return;
        }
        // The sheet is resized for the page that was just entered.
        m_sheet->FitToPage();
    }
    LCocoaTabViewImpl::DidSelectTab(index);
}

// ---- LPropertySheet -------------------------------------------------------------------------

LPropertySheet::LPropertySheet() {
    // Without a native window no tab view is made.
    if (!CreateNativeWindow(1, 1, kWindowStyleTitled | kWindowStyleClosable, false, nullptr)) return;
    // The tab view stays hidden until OnCreate.
    m_tabView = new LPropertyTabViewImpl(RootView(), this);
    m_tabView->hide();  // shown by OnCreate
}

LPropertySheet::~LPropertySheet() {
    Destroy();
}

void LPropertySheet::AttachPage(LPropertyPage* page, const OpenGenData& data, LPropertySheet* sheet) {
    if (!page || !sheet) return;
    // The host is set before the build, so a page that ends itself while being built ends the
    // sheet.
    page->SetHostSheet(sheet);
    page->CreateFromTemplate(sheet, data);
}

void LPropertySheet::AddPage(LPropertyPage* page, const OpenGenData& data, const char* label) {
    if (!page || !m_tabView) return;
    AttachPage(page, data, this);
    QWidget* view = page->PageView();
    if (!view) return;
    // The largest width and height are kept over all pages, in template points; FitToPage sizes
    // the sheet from them.
    m_largestWidth = std::max(m_largestWidth, data.width);
    m_largestHeight = std::max(m_largestHeight, data.height);
    // The template title may fill its array with no NUL; strnlen keeps the copy inside the array.
    std::string title(data.title, strnlen(data.title, sizeof data.title));
    m_tabView->AddTab(label ? label : title.c_str(), view);
}

bool LPropertySheet::DoModal(QWidget* parentView, const char* title, int startPage) {
    if (!RootView() || !m_tabView || IsClosing()) return false;
    LUtf8CopyBounded(m_title, title ? title : "", sizeof m_title);
    // Chosen before the sheet runs: no page is entered or left yet.
    m_tabView->SelectTab(startPage);
    LWindow* parent = LGetWindowFromView(parentView);
    QWidget* target = parent ? parent->RootView() : nullptr;
    // Each page's root view is given the parent window's root view as its command target.
    for (int i = 0; target && i < m_tabView->Count(); ++i)
        if (LPropertyPage* page = m_tabView->GetPageOfIndex(i))
            LAssociatedData::SetDataDirect(target, page->RootView(), LAssociationKey::kCommandTarget);
    // m_running is true only during the modal run, so the tab hooks enter and leave pages only
    // then.
    m_running = true;
    bool ok = LWindow::DoModal(parent, kPlacementCenterOnScreen);
    m_running = false;
    // No page stays active once the run is over.
    m_activePage = nullptr;
    return ok;
}

void LPropertySheet::FitToPage() {
    if (!RootView() || !m_tabView) return;
    double cw = CharWidthPixels(), ch = CharHeightPixels(), s = GetScaleFactor();
    // A worked example: cw 7, ch 16, s 2 and largest page 300 × 200 give pw 600 and ph 400. Then
    // inner = 48 + 400 = 448, width = 600 + 28 = 628, and height = 20 + 30 + 448 = 498.
    int pw = static_cast<int>(m_largestWidth * s), ph = static_cast<int>(m_largestHeight * s);
    int inner = Half(3 * ch) + ph;
    int width = pw + 2 * Half(2 * cw);
    int height = Half(1.23 * ch) + 2 * Half(0.94 * ch) + inner;
    int border = static_cast<int>(14 * s);
    // In the example the border is 28, so the tab view sits at (0, 15) with size 628 × 448.
    LSetViewRect(this, m_tabView, Half(2 * cw) - border / 2, Half(0.94 * ch), border + pw, inner);
    LayoutStandardButtons(0, 0, width, height);
    SetSizeAnimated(width, height, true);
}

void LPropertySheet::EnterCurrentPage() {
    // Nothing happens when a page is already active.
    if (m_activePage || !m_tabView) return;
    LPropertyPage* page = m_tabView->GetCurrentPage();
    if (!page) return;
    m_activePage = page->Anchor();
    page->OnSetActive();
    // OnSetActive may close the sheet, so controls are updated only while the root view exists.
    if (RootView()) page->UpdateControls();
}

void LPropertySheet::OnCreate() {
    SetClosable(false);
    SetTitle(m_title);
    if (!m_tabView) return;
    m_tabView->show();
    LCreateOKCancelHelpButtons(this);
    // With no tab selected, the first tab is chosen.
    if (m_tabView->GetCurrentTab() < 0) m_tabView->SelectTab(0);
    EnterCurrentPage();
    FitToPage();
}

void LPropertySheet::OnDestroy() {
    m_activePage = nullptr;
    if (!m_tabView) return;
    // Each page is torn down through DestroyPage.
    for (int i = 0; i < m_tabView->Count(); ++i)
        if (LPropertyPage* page = m_tabView->GetPageOfIndex(i)) page->DestroyPage();
}

bool LPropertySheet::CanOK() {
    if (!m_tabView) return false;
    for (int i = 0; i < m_tabView->Count(); ++i) {
        LPropertyPage* page = m_tabView->GetPageOfIndex(i);
        // A tab without a page blocks OK.
        if (!page) return false;
        if (!page->CanOK()) {
            // The page shows its own message; it comes to the front.
            m_tabView->SelectTab(i);
            return false;
        }
    }
    return true;
}

void LPropertySheet::UpdateControls() {
    // Only the current page is updated.
    if (LPropertyPage* page = m_tabView ? m_tabView->GetCurrentPage() : nullptr) page->UpdateControls();
}

void LPropertySheet::OnHelp() {
    if (LPropertyPage* page = m_tabView ? m_tabView->GetCurrentPage() : nullptr) page->OnHelp();
}
