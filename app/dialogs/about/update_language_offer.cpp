/*
 * Offers, on a wizard page, the program edition for the system language. The constructors look up
 * the edition for a language code, and a page without one creates no controls. OnCreate stacks the
 * question and two command link buttons. Download opens the edition's page and cancels the wizard;
 * Continue enables Next and posts OK. LRunLanguageOffer shows the wizard only when an edition
 * exists and reports whether the download was chosen.
 */
#include "app/dialogs/about/update_language_offer.h"

#include <algorithm>
#include <string>

#include "app/dialogs/about/update_check.h"
#include "foundation/formatter.h"
#include "install/language_edition.h"
#include "install/update_check.h"
#include "ui/controls/buttons/command_link_button.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/control_metrics.h"
#include "ui/window/window_geometry.h"

LLanguageOfferDialog::LLanguageOfferDialog() {
    char code[260];
    LGetSystemLanguageCode(code);
    LCopyToBuffer260(m_code, code);
    m_edition = LFindLanguageEdition(m_code);
}

LLanguageOfferDialog::LLanguageOfferDialog(const char* languageCode) {
    // A null code falls back to "en".
    LCopyToBuffer260(m_code, languageCode ? languageCode : "en");
    m_edition = LFindLanguageEdition(m_code);
}

LLanguageOfferDialog::~LLanguageOfferDialog() {
    Destroy();
}

void LLanguageOfferDialog::OnCreate() {
    if (!m_edition) return;
    const LLanguageOfferTexts& texts = LFindLanguageOfferTexts(m_code);
    int width = 0, height = 0;
    GetClientSize(width, height);
    const int margin = static_cast<int>(CharWidthPixels() * 2);
    // The content is at least 100 pixels wide even in a narrow client area.
    const int inner = std::max(100, width - 2 * margin);

    LCreateStaticTextDefaultRect(this, kQuestion, texts.question);
    const int questionHeight = LGetControlTextHeight(this, kQuestion, inner);
    int y = margin / 2;
    LMoveControl(this, kQuestion, margin, y, inner, questionHeight);
    y += questionHeight + margin / 2;

    // The button's text holds "%s" for the edition's version.
    std::string download = texts.download;
    // Only the first "%s" is replaced.
    if (const std::size_t at = download.find("%s"); at != std::string::npos)
        download.replace(at, 2, m_edition->version);
    char continuing[64];
    LFormatToBufferN(continuing, sizeof continuing, "Continue installing English (v %s)", kLProgramVersionText);
    for (const auto& [id, title] :
         {std::pair{kDownload, download.c_str()}, std::pair{kContinue, static_cast<const char*>(continuing)}}) {
        LCocoaCommandLinkButton* view = LCreateCommandLinkButton(this, id, title, nullptr);
        int buttonWidth = 0, buttonHeight = 0;
        // A button that could not be made gets height 0 but is still moved, so the next one starts
        // just below it.
        if (view) view->cmdLinkBtn()->GetPreferredSize(&buttonWidth, &buttonHeight);
        LMoveControl(this, id, margin, y, inner, buttonHeight);
        y += buttonHeight + margin / 4;
    }
}

void LLanguageOfferDialog::OnSetActive() {
    ShowCancel(false);
    ShowNext(false);
}

void LLanguageOfferDialog::OnKillActive() {
    ShowCancel(true);
    ShowNext(true);
}

void LLanguageOfferDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kContinue) {
        EnableNext(true);
        if (LWizard* wizard = Wizard()) wizard->PostCommand(kCommandOK);
        return;
    }
    if (command == kDownload && m_edition) {
        // The edition comes from its web page; nothing is fetched or started
        // here. Once the page is open this start ends.
        char url[260];
        LLanguageEditionUrl(*m_edition, url);
        // The flag and Cancel follow only when the page opened; if it did not, the page stays up.
        if (LOpenVersionPage(Wizard(), url)) {
            m_downloadChosen = true;
            Cancel();
        }
        return;
    }
    LWizardPage::OnCommand(command, detail);
}

bool LRunLanguageOffer() {
    char code[260];
    LGetSystemLanguageCode(code);
    // Without an edition the wizard is never made and the result is false.
    if (!LFindLanguageEdition(code)) return false;
    // The page goes before its wizard.
    LWizard wizard;
    LLanguageOfferDialog page(code);
    wizard.AddPage(&page, "Language Selection", "", 325, 166, false);
    char title[64];
    LFormatToBufferN(title, sizeof title, "Installing Vantrel Dictate v %s", kLProgramVersionText);
    wizard.DoModal(nullptr, title);
    return page.DownloadChosen();
}
