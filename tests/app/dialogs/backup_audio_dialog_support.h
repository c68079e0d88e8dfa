// Shared by the tests that run the "Backup Audio" dialog (its own and the
// main window's backup): picking its format as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "app/dialogs/backup_audio_dialog.h"
#include "ui/window/cocoa_window.h"

namespace vd::test {

// Picks the format as a user does: a click opens the list, a click on the
// item picks it (once the list takes clicks: it ignores a release for a
// double-click interval after it opened).
inline void PickFormat(LWindow* window, const char* text) {
    auto* list = qobject_cast<QComboBox*>(LGetControl(window->RootView(), LBackupAudioDialog::kFormat));
    ASSERT_NE(list, nullptr);
    const int row = list->findText(QString::fromUtf8(text));
    ASSERT_GE(row, 0) << text;
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rect().center());
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QRect rect = view->visualRect(list->model()->index(row, 0));
    QTest::mouseMove(view->viewport(), rect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
    ASSERT_EQ(list->currentText().toStdString(), text);
}

}  // namespace vd::test
