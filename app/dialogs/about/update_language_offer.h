// The language edition offer: a wizard page of the first start of a version
// that, for a system language with an edition of its own, asks in that
// language whether to get it. The first choice opens the edition's web page
// (install/language_edition.h) and ends the wizard as cancelled, so this
// start ends; the second goes on in this edition. The wizard's Cancel and
// Next are hidden while the page shows.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/containers/wizard.h"

struct LLanguageEdition;

class LLanguageOfferDialog : public LWizardPage {
public:
    static constexpr std::int64_t kQuestion = 1001;
    static constexpr std::int64_t kDownload = 1002;
    static constexpr std::int64_t kContinue = 1003;

    // For the system's language (LGetSystemLanguageCode).
    LLanguageOfferDialog();
    explicit LLanguageOfferDialog(const char* languageCode);
    ~LLanguageOfferDialog() override;

    bool HasOffer() const { return m_edition != nullptr; }
    // The user chose the edition and its page opened.
    bool DownloadChosen() const { return m_downloadChosen; }

    void OnCreate() override;
    void OnSetActive() override;
    void OnKillActive() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    char m_code[260] = {};
    const LLanguageEdition* m_edition = nullptr;
    bool m_downloadChosen = false;
};

// The offer at the first start of a version, when there is one: true when
// the user took it (this start then ends).
bool LRunLanguageOffer();
