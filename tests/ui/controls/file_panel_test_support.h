// Driving a file panel (a QFileDialog) as a user does, for the tests of the
// panels and of the dialogs that open them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vd::test {

// Types a name into the panel's file name field and presses its accept button.
inline void TypeAndAccept(QFileDialog* panel, const QString& name) {
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    // The user clicks into the field first: the panel follows typing there only while it has the focus.
    QApplication::setActiveWindow(panel);
    edit->setFocus();
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, name);
    auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(box);
    QPushButton* accept =
        box->button(panel->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
}

}  // namespace vd::test
