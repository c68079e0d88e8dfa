// Shared by the tests of windows that ask questions: answers each message
// box that comes up by clicking one of its buttons as a user does (or by
// Escape or its close box), and keeps what the box showed (title line, text,
// buttons, picture) for the test to check. A notice (a box that comes up
// without the focus, LMessageBoxNotice) is answered the same way, and seen
// says it was one; a test that requires one kind says so (ShownAs), and a
// box of the other kind fails it. A clean-up never waits on a question:
// QuestionsFailTheCleanUp fails the test at once when one comes up there.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/message_box.h"

namespace vd::test {

// What a test requires a box to come up as: a way out asks in a modal box
// the person must answer before the windows go; work the person did not
// start tells in a notice that holds nothing up.
enum class ShownAs { kEither, kBox, kNotice };

// Whether box is a notice: not modal, and named as one.
inline bool IsNotice(const QMessageBox& box) {
    return !box.isModal() && box.objectName() == QLatin1String(kLNoticeObjectName);
}

// "" when box came up as required, else what it came up as instead.
inline std::string ShownOtherwise(const QMessageBox& box, ShownAs required) {
    if (required == ShownAs::kEither || IsNotice(box) == (required == ShownAs::kNotice)) return "";
    return "\"" + box.text().toStdString() + "\" came up as " +
           (IsNotice(box) ? "a notice, where a box to answer must" : "a box, where a notice must");
}

// The modal box up now, else the first notice up (LMessageBoxNotice); null
// for none.
inline QMessageBox* BoxOrNoticeUp() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) return box;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<QMessageBox*>(window);
            notice && notice->isVisible() && notice->objectName() == QLatin1String(kLNoticeObjectName))
            return notice;
    return nullptr;
}

struct SeenMessageBox {
    std::string title;  // the bold line
    std::string text;   // the informative text
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool notice = false;  // came up as a notice: not modal, without the focus
};

// Answers that are no button: the Escape key, and the close box of the
// box's title bar (a close request, as the window manager sends it).
inline const std::string kAnswerEscape = "<Escape>";
inline const std::string kAnswerCloseBox = "<close box>";
// No answer at all, as from a person away from the desk: the box must go by
// itself (its cause gone). One still up kLeftUpMarginMs after it came fails
// the test, naming it, and gets its safe answer, so the test goes on.
inline const std::string kAnswerNone = "<no answer>";
inline constexpr qint64 kLeftUpMarginMs = 15000;

// How many MessageBoxAnswers live now: while none does, nobody answers a box.
inline int& LiveMessageBoxAnswers() {
    static int live = 0;
    return live;
}

// The safe answer of the modal window up (Escape's, or its Cancel): a
// question keeps what it asked about.
inline void AnswerSafely(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else if (modal)
        modal->close();
}

// What a modal window shows, for a failure: its title, and a box's text.
inline std::string DescribeModal(QWidget* modal) {
    std::string what = "\"" + modal->windowTitle().toStdString() + "\"";
    if (auto* box = qobject_cast<QMessageBox*>(modal)) what += ": " + box->informativeText().toStdString();
    return what;
}

// For a clean-up that quits a window (a fixture's tear-down): nobody is
// there to answer then, and a question (a quit's "still sending ... wait?")
// would hold the test until the test command's time-out. While it lives and
// no MessageBoxAnswers does, a modal window that comes up fails the test at
// once, naming it, and gets its safe answer; Asked() then tells the
// clean-up to quit as one nobody answers.
class QuestionsFailTheCleanUp {
public:
    QuestionsFailTheCleanUp() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    bool Asked() const { return m_asked; }

private:
    void Poll() {
        if (LiveMessageBoxAnswers() > 0) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        m_asked = true;
        ADD_FAILURE() << "the clean-up's quit asked " << DescribeModal(modal)
                      << ", and nobody is there to answer: it got its safe answer";
        QPointer<QWidget> guarded = modal;
        // From the next turn of the loop, as a click is.
        QTimer::singleShot(0, modal, [guarded] { AnswerSafely(guarded); });
    }

    QTimer m_timer;
    bool m_asked = false;
};

class MessageBoxAnswers {
public:
    // The boxes are answered in turn with these button titles; a box beyond
    // the list gets its first button.
    explicit MessageBoxAnswers(const std::deque<std::string>& answers = {}) {
        for (const std::string& answer : answers)
            Then(answer);
        ++LiveMessageBoxAnswers();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    ~MessageBoxAnswers() { --LiveMessageBoxAnswers(); }
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

    // Titles of the boxes shown so far, and what each showed.
    std::vector<SeenMessageBox> seen;

    // When set, each box is kept as the picture "<picture>_<n>" (n from 0).
    std::string picture;

    // When set, called with each box while it is up, before it is answered.
    std::function<void(const SeenMessageBox&)> whileUp;

    // What each box must come up as, unless its answer says otherwise.
    ShownAs expect = ShownAs::kEither;

    // Adds a button title for a later box, and what that box must come up as.
    void Then(const std::string& answer, ShownAs as = ShownAs::kEither) { m_answers.push_back({answer, as}); }

private:
    // The modal box up now, else a notice not seen before.
    QMessageBox* NextBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box != m_last) {
            m_last = box;
            return box;
        }
        m_notices.erase(std::remove(m_notices.begin(), m_notices.end(), nullptr), m_notices.end());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* notice = qobject_cast<QMessageBox*>(window);
            if (!notice || !notice->isVisible() || notice->objectName() != QLatin1String(kLNoticeObjectName) ||
                std::find(m_notices.begin(), m_notices.end(), notice) != m_notices.end())
                continue;
            m_notices.emplace_back(notice);
            return notice;
        }
        return nullptr;
    }

    void Poll() {
        if (m_leftUp && m_leftUp->isVisible() && m_leftUpFor.elapsed() > kLeftUpMarginMs) {
            ADD_FAILURE() << "the box \"" << m_leftUp->text().toStdString() << "\" left unanswered stayed up "
                          << kLeftUpMarginMs << " ms: its cause did not end it; it got its safe answer";
            QPointer<QMessageBox> box = m_leftUp;
            m_leftUp = nullptr;
            QTimer::singleShot(0, box, [box] { AnswerSafely(box); });
        }
        QMessageBox* box = NextBox();
        if (!box) return;
        SeenMessageBox shown{box->text().toStdString(), box->informativeText().toStdString(), {}, box->icon()};
        shown.notice = IsNotice(*box);
        for (QAbstractButton* button : box->buttons())
            shown.buttons.push_back(button->text().toStdString());
        if (!picture.empty()) KeepPicture(box->grab().toImage(), picture + "_" + std::to_string(seen.size()));
        seen.push_back(shown);
        if (whileUp) whileUp(shown);
        std::string answer = shown.buttons.empty() ? std::string() : shown.buttons.front();
        ShownAs required = expect;
        if (!m_answers.empty()) {
            answer = m_answers.front().button;
            if (m_answers.front().as != ShownAs::kEither) required = m_answers.front().as;
            m_answers.pop_front();
        }
        if (const std::string otherwise = ShownOtherwise(*box, required); !otherwise.empty())
            ADD_FAILURE() << otherwise;
        // From the next turn of the loop, as a click below.
        if (answer == kAnswerNone) {
            m_leftUp = box;
            m_leftUpFor.start();
            return;
        }
        if (answer == kAnswerEscape) {
            QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Escape); });
            return;
        }
        if (answer == kAnswerCloseBox) {
            QTimer::singleShot(0, box, [box] { box->close(); });
            return;
        }
        for (QAbstractButton* button : box->buttons())
            if (button->text().toStdString() == answer) {
                // Clicked from the next turn of the loop: the click ends the
                // box's own loop, which runs this timer.
                QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
                return;
            }
        ADD_FAILURE() << "no button \"" << answer << "\" in the box \"" << shown.title << "\"";
        QTimer::singleShot(0, box, [box] { box->reject(); });
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    // The box left unanswered (kAnswerNone) and since when.
    QPointer<QMessageBox> m_leftUp;
    QElapsedTimer m_leftUpFor;
    std::vector<QPointer<QMessageBox>> m_notices;
    struct Answer {
        std::string button;
        ShownAs as;
    };
    std::deque<Answer> m_answers;
};

}  // namespace vd::test
