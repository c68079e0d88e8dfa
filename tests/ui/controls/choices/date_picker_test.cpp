// The date picker: a date set by the program sends nothing; the user
// changing it by keys sends the command kept under the control key.
#include "ui/controls/choices/date_picker.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/view_commands.h"

namespace {

using vd::test::CountingWindow;

TEST(DatePicker, sends_nothing_when_set_by_the_program_and_its_command_when_the_user_changes_it) {
    vd::test::GuiApp();
    std::unique_ptr<CountingWindow> window = vd::test::ShowCountingWindow(320, 80);
    ASSERT_TRUE(window);
    // Made straight from the class rather than by id; the command is stored on the view under the
    // control key, apart from its id 5400.
    auto* picker = new LCocoaDateTimeImpl(window.get(), window->RootView(), QRect(10, 20, 220, 24));
    picker->SetID(5400);
    LSetViewCommandId(picker, 5401, LCommandKey::kControl);
    picker->show();
    vd::test::SettleAndSweep();
    window->commands.clear();

    const QDateTime when(QDate(2026, 3, 14), QTime(9, 30));
    // Two sets by the program, the second a day later, send nothing.
    picker->SetDateTime(when);
    picker->SetDateTime(when.addDays(1));
    EXPECT_EQ(picker->dateTime(), when.addDays(1));
    vd::test::SettleAndSweep();
    EXPECT_TRUE(window->commands.empty());

    picker->setFocus();
    // Up on the day section moves the 15th to the 16th and sends 5401 exactly once.
    picker->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(picker, Qt::Key_Up);
    vd::test::SettleAndSweep();
    EXPECT_EQ(picker->date(), QDate(2026, 3, 16));
    ASSERT_EQ(window->commands.size(), 1u);
    EXPECT_EQ(window->commands[0], 5401u);
    vd::test::KeepPicture(picker->grab().toImage(), "date_picker");
    window.reset();
    vd::test::SettleAndSweep();
}

}  // namespace
