// Shared by the tests that run the "Backup Audio" dialog (its own and the
// main window's backup): picking its format as a user does, and answering
// its questions, ticking their check box when asked to.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <string>
#include <vector>

#include "app/dialogs/dictation/backup_audio_dialog.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/cocoa_window.h"

namespace vd::test {

// Picks the format as a user does.
inline void PickFormat(LWindow* window, const char* text) {
    Choose(window, LBackupAudioDialog::kFormat, text);
}

// Answers each message box in turn with the button given, ticking its check
// box first when the answer says so ("+Backup"); keeps what each showed.
class BoxAnswers {
public:
    struct Seen {
        std::string text;
        std::string checkBox;
        std::vector<std::string> buttons;
    };
    explicit BoxAnswers(std::vector<std::string> answers)
        : m_answers(std::move(answers)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    std::vector<Seen> seen;
    // When set, each box is kept as the picture "<picture>_<n>" (n from 1).
    std::string picture;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_last) return;
        m_last = box;
        Seen shown{(box->text() + "|" + box->informativeText()).toStdString(),
                   box->checkBox() ? box->checkBox()->text().toStdString() : std::string(),
                   {}};
        for (QAbstractButton* button : box->buttons())
            shown.buttons.push_back(button->text().toStdString());
        seen.push_back(shown);
        std::string answer = m_next < m_answers.size() ? m_answers[m_next++] : std::string("(none)");
        const bool tick = !answer.empty() && answer[0] == '+';
        if (tick) answer.erase(0, 1);
        if (!picture.empty()) KeepPicture(box->grab().toImage(), picture + "_" + std::to_string(seen.size()));
        QTimer::singleShot(0, box, [box, answer, tick] {
            if (tick && box->checkBox()) QTest::mouseClick(box->checkBox(), Qt::LeftButton);
            for (QAbstractButton* button : box->buttons())
                if (button->text().toStdString() == answer) return QTest::mouseClick(button, Qt::LeftButton);
            ADD_FAILURE() << "no button " << answer;
            box->reject();
        });
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    std::vector<std::string> m_answers;
    size_t m_next = 0;
};

}  // namespace vd::test
