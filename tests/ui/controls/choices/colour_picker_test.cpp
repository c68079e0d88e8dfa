// The colour picker run as a user runs it: a colour typed into Qt's colour
// dialog, then the dialog closed by its close box or by Esc; the colour it
// showed at that moment comes back. The dialog has no buttons and keeps the
// main menu disabled while it is up.
#include "ui/controls/choices/colour_picker.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

#include "tests/ui/controls/dialog_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/menus.h"

namespace {

using vd::test::CountingWindow;

void After(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
}

// The dialog's "HTML" field: the line edit that shows "#rrggbb".
QLineEdit* HtmlField(QColorDialog* dialog) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->text().startsWith(QLatin1Char('#'))) return edit;
    return nullptr;
}

class ColourPicker : public vd::test::DialogTest {};

TEST_F(ColourPicker, returns_the_colour_typed_in_when_the_dialog_is_closed) {
    enum Close { kCloseBox, kEsc };
    struct Case {
        const char* typed;
        Close close;
        LGuiColor expected;
    } cases[] = {
        {"#3366cc", kCloseBox, LGuiColor::FromBytes(0x33, 0x66, 0xCC)},
        {"#f0a005", kEsc, LGuiColor::FromBytes(0xF0, 0xA0, 0x05)},
    };
    for (const Case& c : cases) {
        bool noButtons = false, menuDisabled = false, startedRight = false;
        After(50, [&] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            noButtons = !box || box->isHidden();
            menuDisabled = LModalDepth() == 1;
            QLineEdit* html = HtmlField(dialog);
            ASSERT_NE(html, nullptr);
            startedRight = html->text() == QStringLiteral("#102030");
            html->setFocus();
            html->selectAll();
            QTest::keyClicks(html, QString::fromLatin1(c.typed));
            dialog->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/colour_picker.png"));
            if (c.close == kCloseBox)
                dialog->close();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        LGuiColor colour = LGuiColor::FromBytes(0x10, 0x20, 0x30);
        EXPECT_TRUE(LChooseColor(m_main->RootView(), colour)) << c.typed;
        EXPECT_EQ(colour, c.expected) << c.typed;
        EXPECT_TRUE(noButtons);
        EXPECT_TRUE(menuDisabled);
        EXPECT_TRUE(startedRight);
        EXPECT_EQ(LModalDepth(), 0u);
    }
}

TEST_F(ColourPicker, the_delegate_reads_the_colour_only_once_the_window_closes) {
    QColorDialog panel(QColor(1, 2, 3));
    panel.setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    auto* delegate = new LCocoaColorPickerDelegate(&panel);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.setCurrentColor(QColor(200, 100, 50));
    EXPECT_FALSE(delegate->isClosed());
    EXPECT_FALSE(delegate->getChosenColor().isValid());
    panel.close();
    panel.setCurrentColor(QColor(9, 9, 9));  // after closing: not taken
    EXPECT_TRUE(delegate->isClosed());
    EXPECT_EQ(delegate->getChosenColor(), QColor(200, 100, 50));
}

}  // namespace
