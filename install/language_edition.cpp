/*
 * Maps a language code to an edition the program may offer and to the texts of that offer, and
 * reads the system's language from the environment. Two constant tables hold the rows, and both
 * lookups compare codes without regard to case after EditionCodeOf turns "ja" and "zh" into the
 * tables' own codes. LGetSystemLanguageCode supplies the code the lookups take, and
 * LLanguageEditionUrl turns a found edition's page into a full address through LMakerPageUrl.
 */
#include "install/language_edition.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "foundation/formatter.h"
#include "foundation/help_links.h"

namespace {

constexpr LLanguageEdition kLanguageEditions[] = {
    {"DE", "6.01", "de/vantrel/index"}, {"ES", "6.02", "es/vantrel/index"}, {"FR", "5.97", "fr/vantrel/index"},
    {"JP", "5.99", "jp/vantrel/index"}, {"EN", "7.00", "vantrel/index"},
};

// The texts are UTF-8.
constexpr LLanguageOfferTexts kLanguageOfferTexts[] = {
    {"cn", "您想下载并安装中文版 Vantrel Dictate 吗？", "下载并安装中文版 (v %s)", "正在下载安装程序",
     "正在下载中文安装程序"},
    {"de", "Möchten Sie die deutsche Version von Vantrel Dictate herunterladen und installieren?",
     "Deutsche Version herunterladen und installieren (v %s)", "Installationsprogramm wird heruntergeladen",
     "Deutsches Installationsprogramm wird heruntergeladen"},
    {"en", "Would you like to download and install the English version of Vantrel Dictate?",
     "Download and install in English (v %s)", "Downloading Installer", "Downloading English installer"},
    {"es", "¿Desea descargar e instalar la versión en español de Vantrel Dictate?",
     "Descargar e instalar en español (v %s)", "Descargando el instalador", "Descargando el instalador en español"},
    {"fr", "Voulez-vous télécharger et installer la version française de Vantrel Dictate ?",
     "Télécharger et installer en français (v %s)", "Téléchargement du programme d'installation",
     "Téléchargement du programme d'installation français"},
    {"it", "Desidera scaricare e installare la versione italiana di Vantrel Dictate?",
     "Scarica e installa in italiano (v %s)", "Download del programma di installazione",
     "Download del programma di installazione italiano"},
    {"jp", "Vantrel Dictate の日本語版をダウンロードしてインストールしますか？",
     "日本語版をダウンロードしてインストール (v %s)", "インストーラーをダウンロード中",
     "日本語インストーラーをダウンロード中"},
    {"ko", "Vantrel Dictate 한국어 버전을 다운로드하여 설치하시겠습니까?", "한국어 버전 다운로드 및 설치 (v %s)",
     "설치 프로그램 다운로드 중", "한국어 설치 프로그램 다운로드 중"},
    {"nl", "Wilt u de Nederlandse versie van Vantrel Dictate downloaden en installeren?",
     "Downloaden en installeren in het Nederlands (v %s)", "Installatieprogramma downloaden",
     "Nederlands installatieprogramma downloaden"},
    {"ru", "Хотите загрузить и установить русскую версию Vantrel Dictate?", "Загрузить и установить на русском (v %s)",
     "Загрузка установщика", "Загрузка русского установщика"},
};

// "ja" is the edition table's "jp", "zh" its "cn".
const char* EditionCodeOf(const char* code) {
    // Only these two codes differ between the system's naming and the tables'; any other code
    // passes through unchanged, and since the test ignores case "JA" maps as well.
    if (strcasecmp(code, "ja") == 0) return "jp";
    if (strcasecmp(code, "zh") == 0) return "cn";
    return code;
}

}  // namespace

void LGetSystemLanguageCode(char* out) {
    const char* value = nullptr;
    // LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG; an empty value
    // counts as unset, so LC_ALL="" falls through to the next name.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* set = std::getenv(name);
        if (set && *set) {
            value = set;
            break;
        }
    }
    // The C and POSIX locales name no language, so they get "en", and so does "C.UTF-8" through
    // the "C." prefix test.
    if (!value || std::strcmp(value, "C") == 0 || std::strncmp(value, "C.", 2) == 0 ||
        std::strcmp(value, "POSIX") == 0) {
        LCopyToBufferN(out, 260, "en");
        return;
    }
    // The language part ends at the first territory, codeset or modifier mark, so
    // "de_DE.UTF-8@euro" gives a length of 2; passing length + 1 as the size, capped at sizeof
    // code, limits the copy to that part.
    const std::size_t length = std::strcspn(value, "_.@");
    char code[260];
    LCopyToBufferN(code, length + 1 < sizeof code ? length + 1 : sizeof code, value);
    // A value that starts with a mark, such as "_US", leaves the code empty, and that case also
    // falls back to "en".
    LCopyToBufferN(out, 260, code[0] ? code : "en");
}

const LLanguageEdition* LFindLanguageEdition(const char* languageCode) {
    // A null or empty code finds nothing and never reaches strcasecmp.
    if (!languageCode || !*languageCode) return nullptr;
    // These codes are tested as the caller gave them, before EditionCodeOf runs, so "zh" is
    // refused as itself; "ja" still maps to "jp" and finds the "JP" row.
    for (const char* none : {"en", "ru", "pt", "zh"})
        if (strcasecmp(languageCode, none) == 0) return nullptr;
    const char* code = EditionCodeOf(languageCode);
    for (const LLanguageEdition& edition : kLanguageEditions)
        if (strcasecmp(edition.code, code) == 0) return &edition;
    return nullptr;
}

const LLanguageOfferTexts& LFindLanguageOfferTexts(const char* languageCode) {
    // A null code is read as "en". When no row matches, the second loop returns the "en" row, and
    // the last line is reached only if the table has no "en" row.
    const char* code = EditionCodeOf(languageCode ? languageCode : "en");
    for (const LLanguageOfferTexts& texts : kLanguageOfferTexts)
        if (strcasecmp(texts.code, code) == 0) return texts;
    for (const LLanguageOfferTexts& texts : kLanguageOfferTexts)
        if (std::strcmp(texts.code, "en") == 0) return texts;
    return kLanguageOfferTexts[0];
}

void LLanguageEditionUrl(const LLanguageEdition& edition, char* out) {
    // The page text goes to LMakerPageUrl, which builds the full address into out.
    LMakerPageUrl(out, edition.page);
}
