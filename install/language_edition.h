// The language editions of the program: for a few system languages the maker
// publishes an edition of its own, which the first start of a version offers.
// Here the offer opens that edition's web page on the maker's host (https);
// nothing is downloaded or started.
//
// Any thread; the page that makes the offer is app/dialogs/about/update_language_offer.h.
#pragma once

// One edition: its language code, version text and the maker's page.
struct LLanguageEdition {
    const char* code;
    const char* version;
    const char* page;  // a maker page (foundation/help_links.h LMakerPageUrl)
};

// The four texts of the offer in one language: the question, the button
// (with "%s" for the edition's version), the progress title and text.
struct LLanguageOfferTexts {
    const char* code;
    const char* question;
    const char* download;
    const char* progressTitle;
    const char* progressText;
};

// The system's language code: the language part of LC_ALL, LC_MESSAGES or
// LANG (the first one set), "en" for none or for "C" and "POSIX". At most
// 259 bytes.
void LGetSystemLanguageCode(char* out /* 260 */);

// The edition offered for a language code: none (null) for "en", "ru", "pt"
// and "zh" in any case; otherwise the table's row for the code without
// regard to case, "ja" read as "jp" and "zh" as "cn".
const LLanguageEdition* LFindLanguageEdition(const char* languageCode);

// The texts for the code (without regard to case, "ja" read as "jp"); the
// English row when there is none.
const LLanguageOfferTexts& LFindLanguageOfferTexts(const char* languageCode);

// "https://<maker host>/<the edition's page>.html".
void LLanguageEditionUrl(const LLanguageEdition& edition, char* out /* 260 */);
