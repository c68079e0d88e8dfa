// Commands posted from views climb to the registered window that owns them.
#include "ui/window/view_commands.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using vd::test::CountingWindow;

class NoEvents : public LInterWinMessageHandler {
public:
    void OnEvent(std::uint32_t, std::uint64_t, std::uint64_t) override {}
};

class ViewCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override
    {
        ASSERT_TRUE(window_.CreateNativeWindowResizable(300, 200, nullptr));
        window_.FinishCreate(2, true);
        ASSERT_TRUE(handler_.Attach(&window_));
        Settle();
        window_.commands.clear();
    }
    static void Settle() { LWaitForCondition([] { return false; }, 30); }

    CountingWindow window_;
    NoEvents handler_;
};

TEST_F(ViewCommands, a_button_posts_its_tag_to_its_window)
{
    auto* button = new QPushButton(window_.counter);
    LSetViewTag(button, 4711);
    LViewPostCommandFromSender(button);
    EXPECT_TRUE(window_.commands.empty());  // posted, not sent
    Settle();
    EXPECT_EQ(window_.commands, std::vector<std::uint32_t>{4711});
}

TEST_F(ViewCommands, command_zero_is_ignored)
{
    LViewPostCommand(window_.counter, 0, 0);
    Settle();
    EXPECT_TRUE(window_.commands.empty());
}

TEST_F(ViewCommands, a_window_view_that_is_not_registered_stops_the_climb)
{
    auto* pane = new QWidget(window_.counter);
    LSetIsWindowView(pane, true);
    auto* inner = new QWidget(pane);
    LViewPostCommand(inner, 12, 0);
    Settle();
    EXPECT_TRUE(window_.commands.empty());
    LSetIsWindowView(pane, false);
    LViewPostCommandDelayed(inner, 13, 0);
    Settle();
    EXPECT_EQ(window_.commands, std::vector<std::uint32_t>{13});
}

TEST_F(ViewCommands, a_window_without_a_handler_record_gets_no_view_commands)
{
    handler_.Detach();
    LViewPostCommand(window_.counter, 14, 0);
    Settle();
    EXPECT_TRUE(window_.commands.empty());
}

}  // namespace
