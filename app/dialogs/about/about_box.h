// The About box: the program's icon, name, version, distributor and web
// link, and on further tabs the licence terms and the credits of the
// components the program carries. A floating panel shown without a modal
// loop over its owner (the main window keeps one; other windows may make
// their own); it is not armed, so it stays until closed.
//
// The distributor's name and web address come from the shared settings
// ("Distributor"/"Name", "Distributor"/"URL"); an address without a scheme
// opens as "http://" followed by it, one with "http://" or "https://" as it
// is. The credits name the libraries the program is built with and their
// licences, then the notices registered at start-up (foundation/
// notice_list.h) for the programs it runs; a tab whose text is empty is left
// out, and with one tab left there are none. Every page has the same size.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/growable_string.h"
#include "ui/controls/containers/transient_popup.h"

class LAboutBox : public LTransientWindow {
public:
    static constexpr std::int64_t kIcon = 101;
    static constexpr std::int64_t kName = 102;
    static constexpr std::int64_t kVersion = 103;
    static constexpr std::int64_t kDistributor = 104;
    static constexpr std::int64_t kWebLink = 107;
    static constexpr std::int64_t kTabs = 108;
    static constexpr std::int64_t kText = 110;

    LAboutBox();
    ~LAboutBox() override;

    // Makes the window over the owner and shows it; an open box is only
    // brought to the front. false when it could not be shown.
    bool Create(LWindow* owner);

    void OnCreate() override;
    void OnActivate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

    // The address the web link opens.
    static std::string DistributorUrl();
    // The tab labels shown, in order (none when one text alone is left).
    int TabCount();
    bool AboutPageShown() const { return m_aboutPageShown; }

private:
    void BuildControls();
    void ShowSelectedPage();
    // The page of the tab's label: 0 About, 1 licence terms, 2 credits.
    int SelectedPage();

    LStringLongTemplate<char> m_licenceTerms;
    LStringLongTemplate<char> m_credits;
    int m_positions[3] = {0, 800, 400};
    bool m_aboutPageShown = true;
    bool m_built = false;
};

// The program's licence terms as the About box shows them.
const char* LProgramLicenceTerms();
// The libraries the program is built with and their licences, as the About
// box's credits name them.
const char* LProgramLibraryCredits();
