// LPropertySheet: a modal dialog whose body is a tab view, one page per tab
// (the Preferences dialog and the program's other tabbed dialogs). Each page
// (LPropertyPage) is an embedded pane built from its own template. The sheet
// takes the size of its largest page, asks every page before it closes with
// OK (a page that refuses is brought to the front and the sheet stays), and
// tells a page when it is entered (OnSetActive) and left (OnKillActive): the
// start page is entered when the sheet comes up; each change of tab leaves
// the old page before it enters the new one.
//
// Pages are added before DoModal and go before the sheet (members of a
// derived sheet, or locals declared after it). A page's commands go to the
// window the sheet runs over; its EndModal and Cancel end the whole sheet.
// Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>

#include "ui/controls/containers/tab_view.h"
#include "ui/window/dialog.h"
#include "ui/window/window_geometry.h"

class LPropertySheet;

class LPropertyPage : public LEmbeddedWindow {
public:
    explicit LPropertyPage(bool horizontalScroll = false, bool verticalScroll = false);
    ~LPropertyPage() override;

    // End the host sheet: EndModal with the code, Cancel with 'not!'.
    void EndModal(std::uint32_t code) override;
    void Cancel() override;

    // The page has become the visible tab / is about to be left.
    virtual void OnSetActive() {}
    virtual void OnKillActive() {}
    // Whether the page accepts being shown (a wizard passes over it).
    virtual bool CanActivate() { return true; }
    // (0, 0, width, height) of the page in pixels (of its scroll view when
    // it scrolls).
    virtual LRectangle GetClientRect() const { return GetRect(); }

    // Builds the page inside parent from the template: its controls, then
    // its size (the template's points x the backing scale), OnCreate, ready,
    // UpdateControls. Nothing when the page is built already.
    void CreateFromTemplate(LWindow* parent, const OpenGenData& data);

    // The view that holds the page in its tab: its scroll view when it
    // scrolls, else its root view. Null before it is built.
    QWidget* PageView() const;
    LPropertySheet* HostSheet() const;
    void SetHostSheet(LPropertySheet* sheet);
    // Template size in points.
    int PageWidth() const { return m_pageWidth; }
    int PageHeight() const { return m_pageHeight; }

protected:
    // The building step shared with wizard pages: a template's builder
    // (data may be null for an empty page) and a size in pixels.
    void Build(LWindow* parent, const OpenGenData* data, int widthPx, int heightPx);
    void SetPageSize(int width, int height) {
        m_pageWidth = width;
        m_pageHeight = height;
    }
    // Marks the page closing and tears its pane down (not the host's end).
    void DestroyPage();
    friend class LPropertySheet;
    friend class LWizard;

private:
    QPointer<LWindowAnchor> m_host;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
};

// The sheet's tab view: asks its sheet before a change and tells the pages.
class LPropertyTabViewImpl : public LCocoaTabViewImpl {
public:
    LPropertyTabViewImpl(QWidget* parent, LPropertySheet* sheet);

    // The page of the selected tab, or of the tab at index; null when none.
    LPropertyPage* GetCurrentPage() const;
    LPropertyPage* GetPageOfIndex(int index) const;
    // The root view of the selected page, or of the page at an index.
    QWidget* getWindowHandleForCurrentPage() const;
    QWidget* getWindowHandleForPageAtIndex(int index) const;

protected:
    bool ShouldSelectTab(int index) override;
    void WillSelectTab(int index) override;
    void DidSelectTab(int index) override;

private:
    LPropertySheet* m_sheet;
};

class LPropertySheet : public LDialog {
public:
    // Makes the sheet's hidden 1 x 1 window and its tab view.
    LPropertySheet();
    ~LPropertySheet() override;

    // Builds the page inside the sheet and adds its tab, labelled with label
    // or, when null, the template's title. Before DoModal.
    void AddPage(LPropertyPage* page, const OpenGenData& data, const char* label);
    // Builds the page inside sheet with the template and makes sheet its host.
    static void AttachPage(LPropertyPage* page, const OpenGenData& data, LPropertySheet* sheet);
    // Runs the sheet modally over the window of parentView (title cut to
    // 259 bytes), starting at the tab startPage. true when it ended with OK;
    // false at once when it could not be shown.
    bool DoModal(QWidget* parentView, const char* title, int startPage);

    // Sizes the sheet to its largest page and lays out its tab view and
    // buttons.
    void FitToPage();

    void OnCreate() override;
    void OnDestroy() override;
    bool CanOK() override;
    void UpdateControls() override;
    void OnHelp() override;

    LPropertyTabViewImpl* TabView() const { return m_tabView; }
    // Largest page size in points.
    int LargestPageWidth() const { return m_largestWidth; }
    int LargestPageHeight() const { return m_largestHeight; }
    const char* Title() const { return m_title; }

private:
    friend class LPropertyTabViewImpl;
    // Enters the selected page (when none is entered yet).
    void EnterCurrentPage();

    QPointer<LPropertyTabViewImpl> m_tabView;
    int m_largestWidth = 0;
    int m_largestHeight = 0;
    char m_title[260] = {};
    // Set while DoModal runs: only then are pages entered and left.
    bool m_running = false;
    QPointer<LWindowAnchor> m_activePage;
};
