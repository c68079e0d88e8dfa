// Clipboard text through the real QClipboard: whichever flavours another
// program offers, the text comes back as valid UTF-8, from UTF-8 text first,
// then Latin-1 plain text, then UTF-16 text, and ends at a NUL.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QMimeData>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include "foundation/unicode.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/controls/text/clipboard_text.h"

namespace {

// UTF-16 code units in host order, as a program puts them on the clipboard.
QByteArray Utf16Bytes(const std::u16string& text) {
    // Each char16_t is two bytes in host order, so u"ok" becomes 4 bytes; the reader must take
    // these as host-order UTF-16 unless a byte-order mark says otherwise.
    return QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size() * 2));
}

class ClipboardText : public ::testing::Test {
protected:
    // The clipboard needs a running GUI application, and one application serves the whole suite.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Clearing after each test stops one test's offer from answering the next test's reads.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // Puts one item with these flavours on the clipboard, as another program would.
    static void Offer(const std::vector<std::pair<const char*, QByteArray>>& flavours) {
        // QClipboard::setMimeData takes ownership of the object, so it is allocated here and never
        // deleted by the test.
        auto* data = new QMimeData;
        for (const auto& [type, bytes] : flavours)
            data->setData(QString::fromLatin1(type), bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
};

// Each case offers only its own flavours, so the order of preference shows when more than one is
// offered at once.
TEST_F(ClipboardText, each_offer_yields_its_text_as_valid_utf8) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> flavours;
        std::string expected;
    };
    // A case with an empty expected string checks only that the result is valid UTF-8 ending at
    // its first NUL; what broken input turns into is checked in the next test.
    const std::vector<Case> cases = {
        {"UTF-16 only",
         {{kLFlavorUtf16PlainText, Utf16Bytes(u"Gr\u00fc\u00dfe \u20ac \U0001F399")}},
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x8E\x99"},
        {"UTF-8 and UTF-16",
         {{kLFlavorUtf16PlainText, Utf16Bytes(u"from utf-16")},
          {kLFlavorUtf8PlainText, QByteArray("from utf-8 \xC3\xA9")}},
         "from utf-8 \xC3\xA9"},
        {"NUL inside UTF-8", {{kLFlavorUtf8PlainText, QByteArray("before\0after", 12)}}, "before"},
        {"NUL inside UTF-16", {{kLFlavorUtf16PlainText, Utf16Bytes(std::u16string(u"ab\0cd", 5))}}, "ab"},
        {"Latin-1 plain text", {{kLFlavorTraditionalPlainText, QByteArray("caf\xE9")}}, "caf\xC3\xA9"},
        {"UTF-8 under the plain name (as Qt's X11 clipboard offers it)",
         {{kLFlavorTraditionalPlainText, QByteArray("caf\xC3\xA9")}},
         "caf\xC3\xA9"},
        {"UTF-8 before Latin-1",
         {{kLFlavorTraditionalPlainText, QByteArray("caf\xE9")}, {kLFlavorUtf8PlainText, QByteArray("caf\xC3\xA9")}},
         "caf\xC3\xA9"},
        {"charset spelt otherwise", {{"text/plain; charset=UTF-8", QByteArray("x\xC3\xA9")}}, "x\xC3\xA9"},
        {"byte-swapped UTF-16 with its mark",
         {{kLFlavorUtf16PlainText, QByteArray("\xFE\xFF\x00h\x00\xE9", 6)}},
         "h\xC3\xA9"},
        {"odd UTF-16 length", {{kLFlavorUtf16PlainText, Utf16Bytes(u"ok") + QByteArray("x")}}, "ok"},
        {"lone surrogate", {{kLFlavorUtf16PlainText, Utf16Bytes(std::u16string(u"a\xD800z", 3))}}, ""},
        {"invalid UTF-8", {{kLFlavorUtf8PlainText, QByteArray("a\xFF\xC3z")}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each Offer replaces the whole clipboard item, so flavours from the previous case never
        // mix in.
        Offer(c.flavours);
        EXPECT_TRUE(LClipboardHasText());
        // Starting from "stale" shows that LClipboardGetText replaces the string rather than
        // appending to it.
        LStringLongTemplate<char> text("stale");
        LClipboardGetText(&text);
        const std::string got(text.Data(), text.Length());
        EXPECT_TRUE(LUtf8IsValid(text.Data())) << got;
        // Length matching strlen means no NUL sits inside the returned text, so the text stops at
        // the first NUL the flavour holds.
        EXPECT_EQ(got.size(), std::strlen(text.Data()));
        if (!c.expected.empty()) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST_F(ClipboardText, broken_text_keeps_its_valid_parts) {
    // The lone high surrogate between 'a' and 'z' has no partner, so it cannot become UTF-8 as it
    // stands.
    Offer({{kLFlavorUtf16PlainText, Utf16Bytes(std::u16string(u"a\xD800z", 3))}});
    LStringLongTemplate<char> text;
    LClipboardGetText(&text);
    EXPECT_STREQ(text.Data(), "a\xEF\xBF\xBDz");  // U+FFFD for the lone half of a pair
    // The literal is split so that 'b' is not read as another hex digit of the \xFF escape.
    Offer({{kLFlavorUtf8PlainText, QByteArray("a\xFF"
                                              "b")}});
    LClipboardGetText(&text);
    EXPECT_STREQ(text.Data(), "a\xEF\xBF\xBD"
                              "b");
}

TEST_F(ClipboardText, without_text_the_readers_answer_false_and_leave_the_string_empty) {
    // Neither flavour is text, so HasText answers false even though LClipboardHasFlavor still
    // finds the uri-list flavour.
    Offer({{"text/uri-list", QByteArray("file:///tmp/a.dct\r\n")}, {"text/html", QByteArray("<b>x</b>")}});
    EXPECT_FALSE(LClipboardHasText());
    EXPECT_TRUE(LClipboardHasFlavor("text/uri-list"));
    LStringLongTemplate<char> text("stale");
    // On failure the reader empties the string, even when it held "stale" before.
    EXPECT_FALSE(LClipboardHasNonEmptyText(&text));
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_STREQ(text.Data(), "");

    // An empty UTF-8 flavour still counts as text, but not as non-empty text.
    Offer({{kLFlavorUtf8PlainText, QByteArray()}});
    EXPECT_TRUE(LClipboardHasText());
    EXPECT_FALSE(LClipboardHasNonEmptyText(&text));

    QGuiApplication::clipboard()->clear();
    // LClipboardGet hands back Qt's own application clipboard.
    EXPECT_EQ(LClipboardGet(), QGuiApplication::clipboard());
    EXPECT_EQ(LClipboardItemCount(), 0u);
    EXPECT_FALSE(LClipboardHasText());
    // A null clipboard or a null flavour name answers false and does nothing else.
    EXPECT_FALSE(LClipboardGetFlavorData(nullptr, kLFlavorUtf8PlainText, nullptr));
    EXPECT_FALSE(LClipboardGetFlavorData(LClipboardGet(), nullptr, nullptr));
}

TEST_F(ClipboardText, flavour_data_replaces_the_buffer_and_the_reference_can_be_taken_again) {
    Offer({{kLFlavorUtf8PlainText, QByteArray("one")}});
    QByteArray buffer("old contents");
    // The buffer is replaced wholly: "old contents" must not survive in front of or behind "one".
    ASSERT_TRUE(LClipboardGetFlavorData(LClipboardGet(), kLFlavorUtf8PlainText, &buffer));
    EXPECT_EQ(buffer, QByteArray("one"));
    EXPECT_EQ(LClipboardItemCount(), 1u);
    // Release drops the held item, so the count falls to zero until a reader takes the item again.
    LClipboardRelease();
    EXPECT_EQ(LClipboardItemCount(), 0u);
    LStringLongTemplate<char> text;
    EXPECT_TRUE(LClipboardHasNonEmptyText(&text));  // taken again on first use
    EXPECT_STREQ(text.Data(), "one");
}

}  // namespace
