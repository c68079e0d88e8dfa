// Control utilities: a control made at the unplaced rect is out of sight
// until the layout moves it; drags from other programs offer local file URLs
// only, under the flavors a file URL conforms to; a promised file's name
// from outside is made safe before it is joined to the destination folder.
#include "ui/controls/control_utilities.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/buttons/button_controls.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/window/window_geometry.h"

namespace {

TEST(ControlUtilities, an_unplaced_control_is_out_of_sight_until_moved) {
    vd::test::GuiApp();
    auto window = vd::test::ShowCountingWindow(300, 200);
    ASSERT_TRUE(window);
    LCocoaButtonImpl* button = LCreatePushButtonDefaultRect(window.get(), 77, "Later");
    ASSERT_NE(button, nullptr);
    QRect client = window->RootView()->rect();
    EXPECT_FALSE(client.intersects(button->geometry()));
    double s = window->GetScaleFactor();
    LMoveControl(window.get(), 77, int(10 * s), int(10 * s), int(80 * s), int(24 * s));
    EXPECT_TRUE(client.contains(button->geometry()));
    LShowControl(window.get(), 77, false);
    EXPECT_FALSE(button->isVisible());
    LShowControl(window.get(), 77, true);
    EXPECT_TRUE(button->isVisible());
    LShowControl(window.get(), 9999, false);  // missing: nothing
}

TEST(ControlUtilities, pasteboard_offers_local_file_urls_only) {
    QMimeData data;
    data.setUrls({QUrl("https://example.invalid/a.wav"), QUrl::fromLocalFile("/tmp/one.dct"),
                  QUrl::fromLocalFile("/tmp/two words.wav")});
    struct Case {
        int item;
        const char* type;
        bool found;
        const char* bytes;
    } cases[] = {
        {0, "public.file-url", true, "file:///tmp/one.dct"},
        {1, "public.url", true, "file:///tmp/two%20words.wav"},
        {0, "public.item", true, "file:///tmp/one.dct"},
        {2, "public.file-url", false, ""},  // the web link is not an item
        {0, "com.apple.pasteboard.promised-file-url", false, ""},
        {0, "", false, ""},
        {-1, "public.file-url", false, ""},
    };
    for (const Case& c : cases) {
        QByteArray out("stale");
        EXPECT_EQ(LPasteboardGetFlavorData(&data, c.item, c.type, &out, false), c.found) << c.item << c.type;
        EXPECT_EQ(out, QByteArray(c.bytes)) << c.item << c.type;
        QByteArray tested("stale");
        EXPECT_EQ(LPasteboardGetFlavorData(&data, c.item, c.type, &tested, true), c.found);
        EXPECT_TRUE(tested.isEmpty());  // test-only never gives data
    }
    EXPECT_FALSE(LPasteboardGetFlavorData(nullptr, 0, "public.file-url", nullptr, true));
}

TEST(ControlUtilities, a_promised_name_from_outside_stays_inside_the_folder) {
    std::filesystem::path folder = std::filesystem::path(vd::test::TestHome()) / "promised";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "report.wav") << "taken";
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"report.wav", "report (2).wav"},
        {"../../etc/passwd", "passwd"},
        {"..", "Attachment"},
        {"a\x01\x1b[2Jb.wav", nullptr},  // control characters go; any safe name will do
    };
    for (const Case& c : cases) {
        LPromisedFilesRequest request;
        request.Init(c.source, 42, folder.c_str());
        EXPECT_EQ(request.handle, 42u);
        char path[260];
        ASSERT_TRUE(request.DestinationPath(path)) << c.source;
        std::filesystem::path result(path);
        EXPECT_EQ(result.parent_path(), folder) << c.source;
        if (c.expected) {
            EXPECT_EQ(result.filename().string(), c.expected);
        }
        for (char ch : result.filename().string())
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << c.source;
    }
    LPromisedFilesRequest none;
    none.Init("a.wav", 1, "");
    char path[260];
    EXPECT_FALSE(none.DestinationPath(path));
    EXPECT_STREQ(none.destinationFolder, "");
}

}  // namespace
