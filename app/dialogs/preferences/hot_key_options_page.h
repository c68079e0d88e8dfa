// The Hot-Keys page of the Preferences sheet: switches the system-wide hot
// keys on and off and lists the bindings of the "Hotkey" settings (key text
// and command), with "Add..." and "Change..." through the hot-key editor and
// "Delete..." after a question. The list is read again after every change;
// rows sort naturally, so entry numbers and key names with digits keep their
// numeric order. Only "Enabled" waits for the sheet's OK; bindings are
// written as each editor closes with OK. On a desktop where no hot key can be
// set (Wayland without the global shortcuts portal, no display at all) a line
// under the switch says why and every control is disabled.
//
// The sheet adds the page with LHotKeyOptionsPage::Template(). Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/controls/lists/list_sorter.h"
#include "ui/controls/containers/property_sheet.h"

class LHotKeyOptionsPage : public LPropertyPage {
public:
    static constexpr std::int64_t kEnabled = 16600;
    static constexpr std::int64_t kGroup = 16601;
    static constexpr std::int64_t kList = 16602;
    static constexpr std::int64_t kAdd = 16604;
    static constexpr std::int64_t kChange = 16605;
    static constexpr std::int64_t kDelete = 16606;
    static constexpr std::int64_t kUnavailable = 16607;
    static constexpr std::uint32_t kCommandDoubleClick = 2003;
    static constexpr std::uint32_t kCommandSelection = 2004;

    // The page's template (its size, its tab label and its builder).
    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

    // Writes "Enabled"; always true.
    bool CanOK() override;
    // The hot keys' knowledge-base article.
    void OnHelp() override;

protected:
    void OnCreate() override;
    void OnDestroy() override;
    // The view has its final size once shown: the columns fit it again.
    void OnSetActive() override;
    void UpdateControls() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    void FillList();
    void EditEntry(int entry);
    void DeleteSelected();

    LListViewSorter m_sorter;
    bool m_available = true;
};
