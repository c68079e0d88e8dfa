// The language edition offer: which system languages get an edition
// (German, Spanish, French, Japanese in any case; English, "EN", Russian and
// the languages with texts but no edition get none), and the wizard page as
// a user meets it under LANG: the edition's button opens its https page on
// the maker's host through a recording xdg-open and ends this start, the
// other goes on and opens nothing.
#include "app/dialogs/about/update_language_offer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "foundation/settings_store.h"
#include "install/language_edition.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "ui/window/control_metrics.h"

namespace {

using namespace vd::test;

std::string g_browserLog;

// Each code is paired with the edition code it must find, or null for none. Lookup ignores case
// ("JA" and "ja" both give JP), and "jp" maps to JP too. English in either case, an empty code and
// languages that have texts but no edition all give null.
TEST(LanguageEdition, only_languages_with_an_edition_get_an_offer) {
    struct Case {
        const char* code;
        const char* edition;  // null: no offer
    } cases[] = {{"de", "DE"},    {"fr", "FR"},    {"es", "ES"},    {"ja", "JP"},    {"JA", "JP"},
                 {"jp", "JP"},    {"en", nullptr}, {"EN", nullptr}, {"ru", nullptr}, {"pt", nullptr},
                 {"zh", nullptr}, {"it", nullptr}, {"ko", nullptr}, {"nl", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        const LLanguageEdition* edition = LFindLanguageEdition(c.code);
        // A case that expects no edition checks for null and skips the rest, so edition is never
        // read through.
        if (!c.edition) {
            EXPECT_EQ(edition, nullptr) << c.code;
            continue;
        }
        // ASSERT stops the test here, so a missing edition is never read through on the next line.
        ASSERT_NE(edition, nullptr) << c.code;
        EXPECT_STREQ(edition->code, c.edition);
    }
}

// LC_ALL decides before LC_MESSAGES, and LC_MESSAGES before LANG. An empty variable is passed
// over. Only the language part is kept: "fr_FR@euro" gives "fr". C, POSIX and an empty LANG all
// fall back to "en".
TEST(LanguageEdition, the_system_language_comes_from_the_locale_variables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* code;
    } cases[] = {{"", "", "de_DE.UTF-8", "de"},
                 {"", "fr_FR@euro", "de_DE.UTF-8", "fr"},
                 {"ja_JP.UTF-8", "", "de_DE", "ja"},
                 {"", "", "C.UTF-8", "en"},
                 {"", "", "POSIX", "en"},
                 {"", "", "", "en"}};
    for (const Case& c : cases) {
        // Overwrite is on and empty strings are set, not unset; the cases expect an empty value to
        // be passed over.
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LC_MESSAGES", c.lcMessages, 1);
        setenv("LANG", c.lang, 1);
        char code[260];
        LGetSystemLanguageCode(code);
        EXPECT_STREQ(code, c.code) << c.lang;
    }
    // Leaves the locale as the LanguageOffer fixture expects it: LC_ALL and LC_MESSAGES removed
    // and LANG at C.UTF-8, the value its TearDown also restores.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
}

// SetUpTestSuite runs once: it starts the GUI, puts the recording stub first on PATH, and clears
// LC_ALL and LC_MESSAGES so only LANG picks the language. SetUp empties the stub's log before each
// test.
class LanguageOffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        g_browserLog = RecordingBrowserFirstOnPath();
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        LSharedSettingsSet("Web", "Host", "127.0.0.1:9");
    }
    void SetUp() override { WriteFileBytes(g_browserLog, ""); }
    void TearDown() override {
        setenv("LANG", "C.UTF-8", 1);
        SettleAndSweep();
    }
};

// For each LANG the wizard's page is found, its question and button are read, and the button is
// clicked. LRunLanguageOffer must then return true, and the log must hold exactly the page address
// and a newline.
TEST_F(LanguageOffer, the_editions_button_opens_its_page_and_ends_the_start) {
    struct Case {
        const char* lang;
        const char* page;
        const char* question;
    } cases[] = {
        {"de_DE.UTF-8", "https://127.0.0.1:9/de/vantrel/index.html", "deutsche Version"},
        {"fr_FR.UTF-8", "https://127.0.0.1:9/fr/vantrel/index.html",
         "version fran\xC3\xA7"
         "aise"},
    };
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        // SetUp empties the log only once per test, and this test runs two cases, so each case
        // empties it again.
        WriteFileBytes(g_browserLog, "");
        std::string question, button;
        // Both flags start true, so if the callback never runs the EXPECT_FALSE checks below fail.
        bool cancelShown = true, nextShown = true;
        // The page is a window of its own inside the wizard's view tree. The first widget whose
        // window is not the wizard itself gives it.
        WhenDialogShows([&](LWindow* wizard) {
            QWidget* link = nullptr;
            for (QWidget* child : wizard->RootView()->findChildren<QWidget*>()) {
                LWindow* page = LGetWindowFromView(child);
                if (!page || page == wizard) continue;
                char text[260];
                LGetStaticText(page, LLanguageOfferDialog::kQuestion, text);
                question = text;
                link = LGetControl(page->RootView(), LLanguageOfferDialog::kDownload);
                break;
            }
            QWidget* cancel = LGetControl(wizard->RootView(), kCommandCancel);
            QWidget* next = LGetControl(wizard->RootView(), kCommandOK);
            // A missing Cancel or Next control counts as hidden.
            cancelShown = cancel && cancel->isVisible();
            nextShown = next && next->isVisible();
            KeepPicture(wizard->NativeWindow()->grab().toImage(), std::string("language_offer_") + c.lang);
            // Without the button the wizard is ended with Cancel, so LRunLanguageOffer returns
            // instead of waiting for ever.
            if (!link) {
                ADD_FAILURE() << "no edition button";
                wizard->EndModal(kCommandCancel);
                return;
            }
            QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        });
        EXPECT_TRUE(LRunLanguageOffer()) << c.lang;
        EXPECT_NE(question.find(c.question), std::string::npos) << question;
        EXPECT_FALSE(cancelShown);
        EXPECT_FALSE(nextShown);
        // xdg-open runs on its own, so the log is waited for until it reads as expected, for up to
        // 10 s.
        SettleAndSweep();
        const std::string opened = std::string(c.page) + "\n";
        EXPECT_EQ(BrowserLogOnceSettled(opened), opened);
    }
}

// Spanish has an edition, so the wizard shows. Its continue button must make LRunLanguageOffer
// return false and leave the log empty after half a second.
TEST_F(LanguageOffer, continuing_in_english_opens_nothing_and_goes_on) {
    setenv("LANG", "es_ES.UTF-8", 1);
    WhenDialogShows([](LWindow* wizard) {
        for (QWidget* child : wizard->RootView()->findChildren<QWidget*>()) {
            LWindow* page = LGetWindowFromView(child);
            if (!page || page == wizard) continue;
            // The loop returns at the first page that has a continue control; only if none has one
            // does it fall through to the failure.
            if (QWidget* link = LGetControl(page->RootView(), LLanguageOfferDialog::kContinue)) {
                QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
                return;
            }
        }
        ADD_FAILURE() << "no page with its continue button";
        wizard->EndModal(kCommandCancel);
    });
    EXPECT_FALSE(LRunLanguageOffer());
    SettleAndSweep();
    EXPECT_EQ(BrowserLogOnceSettled(""), "");
}

// No modal window may show for these LANG values. A 10 ms timer looks for one, notes it and ends
// it with Cancel, so a wrong showing fails the test instead of blocking it.
TEST_F(LanguageOffer, languages_without_an_edition_show_no_wizard) {
    for (const char* lang : {"en_GB.UTF-8", "EN", "ru_RU.UTF-8", "C.UTF-8"}) {
        setenv("LANG", lang, 1);
        bool shown = false;
        // The timer is destroyed at the end of each pass, which stops its polling before the next
        // LANG.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (LWindow* window = ShownModalWindow()) {
                shown = true;
                window->EndModal(kCommandCancel);
            }
        });
        watch.start(10);
        EXPECT_FALSE(LRunLanguageOffer()) << lang;
        EXPECT_FALSE(shown) << lang;
    }
    EXPECT_EQ(BrowserLogOnceSettled(""), "");
}

}  // namespace
