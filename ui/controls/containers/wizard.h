// LWizard: a modal dialog that walks the user through a sequence of pages
// with Back, Next, Finish, Cancel and Help buttons (the controller set-up and
// the program's other step-by-step dialogs). Each page (LWizardPage) is an
// embedded pane shown in one tab of a tab view without tabs or border, under
// a bold title and a smaller subtitle, and is built the first time it shows.
//
// Next asks the page (CanOK), leaves it (OnKillActive) and shows the next
// page that accepts being shown (CanActivate), or finishes past the last
// one; Back leaves the page and shows the nearest earlier page that accepts,
// if any; Finish asks and leaves the page and ends. Next or, where a page
// shows it, Finish is the one default button (Return). A finished wizard
// ends with 'ok  ', a cancelled one with 'not!'.
//
// Pages are added before DoModal and go before the wizard. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "ui/controls/containers/property_sheet.h"

class LCocoaTextStaticImpl;
class LWizard;
class LWizardPage;

// Separator lines of the wizard.
constexpr std::int64_t kWizardTopLineId = 76;
constexpr std::int64_t kWizardBottomLineId = 77;

// One tab of the wizard: the page's title and subtitle above the page.
class LWizardPageViewItemImpl : public QWidget {
public:
    LWizardPageViewItemImpl(LWizardPage* page, LWizard* wizard);

    // Builds the page inside the wizard and places it below the titles
    // (only when the page is not built yet).
    void initWizardPage();
    void setTitle(const char* title);
    void setSubtitle(const char* subtitle);
    LWizardPage* getWizardPage() const { return m_page; }
    QWidget* tabView() const { return m_tabView; }
    void setTabView(QWidget* tabView) { m_tabView = tabView; }
    LCocoaTextStaticImpl* title() const { return m_title; }
    LCocoaTextStaticImpl* subtitle() const { return m_subtitle; }

private:
    LWizardPage* m_page;
    LCocoaTextStaticImpl* m_title;
    LCocoaTextStaticImpl* m_subtitle;
    QPointer<QWidget> m_tabView;
};

class LWizardPage : public LPropertyPage {
public:
    // Shows Next only; no wizard, view item or template yet.
    explicit LWizardPage(bool horizontalScroll = false, bool verticalScroll = false);
    ~LWizardPage() override;

    // Posts 'not!' to the wizard (after the current event).
    void Cancel() override;
    // The help topic "index".
    void OnHelp() override;

    // Keeps a copy of the template (built from it when first shown).
    void InitFromTemplate(const OpenGenData& data, bool showHelp);

    // The wizard's buttons, while the wizard is open and not closing.
    // EnableNext also enables Back; EnableBack also enables Next.
    void EnableNext(bool enable);
    void EnableBack(bool enable);
    void ShowNext(bool show);
    void ShowCancel(bool show);
    // Finish shown and enabled; Back and Next hidden.
    void ShowFinishOnly();

    LWizard* Wizard() const;
    LWizardPageViewItemImpl* ViewItem() const { return m_viewItem; }
    bool ShowsBack() const { return m_showBack; }
    bool ShowsNext() const { return m_showNext; }
    bool ShowsFinish() const { return m_showFinish; }
    bool ShowsHelp() const { return m_showHelp; }
    // Page size in pixels.
    int PageWidthPixels() const { return m_widthPx; }
    int PageHeightPixels() const { return m_heightPx; }

private:
    friend class LWizard;
    friend class LWizardPageViewItemImpl;
    friend class LWizardTabViewImpl;
    // Builds the page inside the wizard: from the template copy, else empty.
    void BuildInWizard();
    // The wizard when it is open and not closing.
    LWizard* OpenWizard() const;

    QPointer<LWindowAnchor> m_wizard;
    QPointer<LWizardPageViewItemImpl> m_viewItem;
    bool m_showBack = false;
    bool m_showNext = true;
    bool m_showFinish = false;
    bool m_showHelp = false;
    int m_widthPx = 0;
    int m_heightPx = 0;
    std::unique_ptr<OpenGenData> m_template;
};

// The wizard's tab view: no tabs, no border; tells the pages of changes.
class LWizardTabViewImpl : public LCocoaTabViewImpl {
public:
    LWizardTabViewImpl(QWidget* parent, LWizard* wizard);

    LWizardPage* getCurrentWizardPage() const;
    LWizardPage* getPageOfIndex(int index) const;
    // false when there are no tabs.
    bool isFirstItemSelected() const;
    bool isLastItemSelected() const;
    // Nothing when there are no tabs or no such tab.
    void selectNextTab();
    void selectPreviousTab();
    LWizard* wizardDialog() const { return m_wizard; }
    // Shows the page at index: the same steps as a change of tab, also for
    // the tab that is selected already.
    void ShowTab(int index);

protected:
    bool ShouldSelectTab(int index) override;
    void WillSelectTab(int index) override;
    void DidSelectTab(int index) override;

private:
    LWizard* m_wizard;
};

class LWizard : public LDialog {
public:
    // Makes the wizard's hidden 1 x 1 window and its tab view.
    LWizard();
    ~LWizard() override;

    // A page built empty, width x height in units of 2 points.
    void AddPage(LWizardPage* page, const char* title, const char* subtitle, int width, int height, bool showHelp);
    // A page built from the template when first shown.
    void AddPageFromTemplate(LWizardPage* page, const OpenGenData& data, const char* title, const char* subtitle,
                             bool showHelp);
    // Runs the wizard modally over the window of parentView (title cut to
    // 259 bytes). true when it finished ('ok  '); false at once when it could
    // not be shown.
    bool DoModal(QWidget* parentView, const char* title);

    // Lays the button row out in the rectangle (pixels).
    void LayoutButtons(int x, int y, int width, int height);

    void OnCreate() override;
    void OnWindowReady() override;
    void OnDestroy() override;
    bool CanClose() override;
    void UpdateControls() override;
    void OnHelp() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

    LWizardTabViewImpl* TabView() const { return m_tabView; }
    int LargestPageWidth() const { return m_largestWidth; }
    int LargestPageHeight() const { return m_largestHeight; }
    // The button Return clicks: Finish where it shows, else Next.
    std::int64_t DefaultButton() const;

private:
    friend class LWizardPage;
    friend class LWizardTabViewImpl;
    // A new tab holding the page's view item.
    void AddTabFor(LWizardPage* page, const char* title, const char* subtitle);
    void Next();
    void Back();
    void Finish();
    // Shows and enables a button, or hides and disables it.
    void SetButton(std::int64_t id, bool on);
    void EnableButton(std::int64_t id, bool enable);
    void ShowButton(std::int64_t id, bool show);
    void UpdateDefaultButton();
    void RelayoutButtons();

    int m_width = 0;
    int m_height = 0;
    QPointer<LWizardTabViewImpl> m_tabView;
    char m_title[260] = {};
    int m_largestWidth = 0;
    int m_largestHeight = 0;
};
