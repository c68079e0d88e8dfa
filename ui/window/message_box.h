// The message box: every question and error report of the program. A bold
// message line, an informative text below it, one to three buttons and an
// optional check box ("Do not ask again"). It runs modally above its parent
// window (shown first when hidden) and counts in the modal depth, so the
// main menu is disabled while it is up.
//
// Run answers 1 for the first button, 3 for the third and 2 for anything
// else: the second button, Esc or the close box. A caller therefore puts its
// safe choice on button 2; where the safe choice must also be the default
// (Return), it stands first, no second button is shown and the other
// choice is the third. A question about something that may end while it
// stands (a send under way) names that end (EndWhen): the box then goes by
// itself, and Run answers kMessageBoxCauseGone. Titles live in 260-byte
// fields (cut on a character boundary); the informative text is kept whole.
// Texts are shown as plain text, never as markup. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class LWindow;
class QAbstractButton;
class QPushButton;
class QCheckBox;
class QMessageBox;
class QWidget;

// The object name of a notice's window (LMessageBox::ShowNotice).
inline constexpr char kLNoticeObjectName[] = "programNotice";

constexpr std::int64_t kMessageBoxWarning = 0;
constexpr std::int64_t kMessageBoxInformational = 1;
constexpr std::int64_t kMessageBoxCritical = 2;

constexpr int kMessageBoxButton1 = 1;
constexpr int kMessageBoxButton2 = 2;
constexpr int kMessageBoxButton3 = 3;
// Run's answer when the box went by itself, its cause gone (EndWhen).
constexpr int kMessageBoxCauseGone = 0;

class LMessageBox {
public:
    // parentView: the parent window's root view, or null for a free-standing box.
    LMessageBox(QWidget* parentView, const char* informativeText, const char* messageText);

    void SetStyle(std::int64_t style) { m_style = style; }
    void SetMessageText(const char* text);
    // Empty (or null) second and third titles: no such button.
    void SetButtons(const char* button1, const char* button2, const char* button3);
    void SetCheckBox(const char* text, bool state);
    bool CheckBoxState() const { return m_checkBoxState; }

    // causeGone is asked while the box stands (and before it comes up);
    // once it holds, the box goes without an answer: nobody is asked about
    // what is over. Main thread.
    void EndWhen(std::function<bool()> causeGone) { m_causeGone = std::move(causeGone); }

    int Run();
    // Shows the box as a notice, not modal and without taking the focus:
    // keys typed meanwhile stay where they were typed, and it stays until
    // the person answers it (by a click, or by keys once they move to it).
    // It goes once answered. Returns its window.
    QWidget* ShowNotice();

    const char* MessageText() const { return m_messageText; }
    const char* ButtonTitle(int button) const;

private:
    struct Parts {
        QPushButton* first = nullptr;
        QAbstractButton* third = nullptr;
        QCheckBox* check = nullptr;
    };
    void Fill(QMessageBox& alert, QWidget* parentNative, Parts& parts) const;

    QWidget* m_parentView;
    std::function<bool()> m_causeGone;
    std::int64_t m_style = kMessageBoxInformational;
    bool m_showCheckBox = false;
    char m_checkBoxText[260] = {};
    bool m_checkBoxState = false;
    std::string m_informativeText;
    char m_messageText[260] = {};
    char m_button1[260] = "OK";
    char m_button2[260] = {};
    char m_button3[260] = {};
};

// One "OK" button, the title as the message line.
void LMessageBoxCritical(LWindow* window, const char* text, const char* title);
void LMessageBoxWarning(LWindow* window, const char* text, const char* title);
void LMessageBoxInfo(LWindow* window, const char* text, const char* title);
// Critical, with the program's name as the message line.
void LMessageBoxProgramTitle(LWindow* window, const char* text);
// A box the person's own keys did not bring up (a background job's failure,
// a notice of work begun earlier), one "OK" button. It takes no key typed
// for something else: it waits while a name is being edited in place or a
// modal window or a menu is up (open_edits.h), and then comes up as a
// notice (ShowNotice): at once, without the focus and without raising its
// window, holding nothing up. Its text is built when it comes up, from
// what the caller carried till then (a dictation's id rather than its
// name). A title of null is the program's name. A window gone or hidden by
// then leaves the notice free-standing. On a way out it is shown as a box
// (LRunWaitingWork). A new notice comes up clear of the title lines of those
// standing, so that each can be read.
// A notice of something that may stop being so (a send that failed and goes
// later, a folder that takes files again) carries that cause, a name of the
// caller's: once LCloseNotices(cause) says it is gone, every notice of it
// standing goes, and one still waiting does not come up.
void LMessageBoxNotice(LWindow* window, std::function<std::string()> text, const char* title, std::int64_t style,
                       std::string cause = {});
void LCloseNotices(const std::string& cause);
// The person comes back to the window (brought to the front): every notice
// still up stands in front of it, those standing alone taken over it.
void LBringNoticesOver(QWidget* window);
// Notices up over a window that is going (a modal window to work in, see
// kLNoticesMayComeOver) stay up over to, or free-standing when it is null
// or hidden.
void LHandNoticesOn(QWidget* going, QWidget* to);
void LMessageBoxProductTitle(QWidget* parentView, const char* text);
// Informational with the check box; note the order: the third button's
// title comes before the second's. Writes the check box state back.
int LAskWithCheckBox(QWidget* parentView, const char* text, const char* title, const char* checkBoxText,
                     bool& checkBoxState, const char* button1, const char* button3, const char* button2);
