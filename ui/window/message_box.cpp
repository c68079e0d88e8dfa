#include "ui/window/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "foundation/unicode.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/menus.h"
#include "ui/window/open_edits.h"
#include "ui/window/window.h"

namespace {

constexpr char kProgramName[] = "Vantrel Dictate";

void CopyField(char* field, const char* text) {
    LUtf8CopyBounded(field, text ? text : "", 260);
}

// The property naming a notice's cause (LMessageBoxNotice).
constexpr char kNoticeCause[] = "vdNoticeCause";

bool IsNotice(const QWidget* window) {
    return qobject_cast<const QMessageBox*>(window) && window->objectName() == QLatin1String(kLNoticeObjectName);
}

// Every notice there is: standing, or hidden with the window it is over.
std::vector<QMessageBox*> AllNotices() {
    std::vector<QMessageBox*> notices;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (IsNotice(top)) notices.push_back(static_cast<QMessageBox*>(top));
    return notices;
}

// How far a notice steps aside from one standing where it would come up:
// a title bar's height at least, so the title line under it stays readable.
int StepAside(const QWidget& notice) {
    const int titleBar = notice.geometry().top() - notice.frameGeometry().top();
    return std::max(titleBar, 2 * QFontMetrics(QApplication::font()).height());
}

// Moves a notice coming up step by step off the notices standing at its
// place (Qt puts every one in the middle of its window or of the screen,
// where only the top one could be read), so that each title line stays
// readable: down and right when it comes over them, up and left when it
// comes under them (while the person works in another program, see
// ShowNotice). It stays on the screen.
void StandClearOfOthers(QWidget& notice, bool under) {
    std::vector<QPoint> standing;
    for (QMessageBox* other : AllNotices())
        if (other != &notice && other->isVisible()) standing.push_back(other->pos());
    const int step = StepAside(notice);
    const auto covers = [&](QPoint at) {
        return std::any_of(standing.begin(), standing.end(), [&](QPoint other) {
            return std::abs(other.x() - at.x()) < step && std::abs(other.y() - at.y()) < step;
        });
    };
    const QScreen* screen = notice.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    QPoint at = notice.pos();
    for (std::size_t tries = 0; tries <= standing.size() && covers(at); ++tries) {
        const QPoint next = at + (under ? QPoint(-step, -step) : QPoint(step, step));
        if (room.isValid() && !room.contains(QRect(next, notice.size()))) break;
        at = next;
    }
    if (at != notice.pos()) notice.move(at);
}

// Esc and the close box end the box without a button (Qt would take a lone
// button as the escape button). A notice stands clear of the others.
class LAlert : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // Qt places the box here (in the middle of its window), before the
        // desktop shows it: the step aside comes before it is seen.
        QMessageBox::showEvent(event);
        if (!event->spontaneous() && objectName() == QLatin1String(kLNoticeObjectName))
            StandClearOfOthers(*this, !QApplication::activeWindow());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            QDialog::done(0);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        QDialog::done(0);
    }
};

QMessageBox::Icon IconOf(std::int64_t style) {
    switch (style) {
    case kMessageBoxWarning: return QMessageBox::Warning;
    case kMessageBoxCritical: return QMessageBox::Critical;
    default: return QMessageBox::Information;
    }
}

// How often a question whose cause may end looks whether it has (EndWhen).
constexpr int kCauseCheckMs = 100;

// Room the desktop's title bar takes beside the title: the window's icon
// and its buttons, with the margins of a common window manager.
constexpr int kTitleBarExtra = 150;

// Gives the box a width that fits its title in the title bar and shows its
// text in comfortable lines: a short text on one line, a long one wrapped
// at about seventy characters (never wider than most of the screen). Qt's own
// sizing wraps a short text under a short heading into a narrow column and
// reckons with far less room for the title than a desktop's title bar needs.
void FitBoxWidth(const QMessageBox& box, QLabel* body, const QWidget* parent) {
    const QFontMetrics text(body->font());
    int natural = 0;
    for (const QString& line : body->text().split(QLatin1Char('\n')))
        natural = std::max(natural, text.horizontalAdvance(line));
    // The label's own margins and the rounding of its text layout.
    natural += body->width() - body->contentsRect().width() + 4;
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int title = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    // Qt's average character width is that of a narrow letter; 'n' stands
    // for the letters of a line of text.
    const int character = text.horizontalAdvance(QLatin1Char('n'));
    const int widest = std::min(70 * character, screenWidth * 3 / 4);
    const int least = 30 * character;
    // The box is wider than its text by the icon's column and the margins.
    constexpr int kBesideText = 90;
    const int width = std::max({std::min(natural, widest), least, title - kBesideText});
    body->setMinimumWidth(std::min(width, screenWidth * 3 / 4));
}

void ShowBox(LWindow* window, const char* text, const char* title, std::int64_t style) {
    LMessageBox box(window ? window->RootView() : nullptr, text, title);
    box.SetStyle(style);
    box.Run();
}

}  // namespace

LMessageBox::LMessageBox(QWidget* parentView, const char* informativeText, const char* messageText)
    : m_parentView(parentView),
      m_informativeText(informativeText ? informativeText : "") {
    CopyField(m_messageText, messageText);
}

void LMessageBox::SetMessageText(const char* text) {
    CopyField(m_messageText, text);
}

void LMessageBox::SetButtons(const char* button1, const char* button2, const char* button3) {
    CopyField(m_button1, button1);
    CopyField(m_button2, button2);
    CopyField(m_button3, button3);
}

void LMessageBox::SetCheckBox(const char* text, bool state) {
    m_showCheckBox = true;
    CopyField(m_checkBoxText, text);
    m_checkBoxState = state;
}

const char* LMessageBox::ButtonTitle(int button) const {
    switch (button) {
    case kMessageBoxButton1: return m_button1;
    case kMessageBoxButton2: return m_button2;
    case kMessageBoxButton3: return m_button3;
    default: return "";
    }
}

void LMessageBox::Fill(QMessageBox& alert, QWidget* parentNative, Parts& parts) const {
    alert.setTextFormat(Qt::PlainText);
    alert.setIcon(IconOf(m_style));
    // The message line is the box's title. Shown again as a heading above
    // the text it would only repeat the title bar ("Error" over "Error"):
    // the heading shows only in a box that has no other text.
    alert.setWindowTitle(LCStringToNSString(m_messageText[0] ? m_messageText : kProgramName));
    alert.setText(LCStringToNSString(m_messageText));
    alert.setInformativeText(LCStringToNSString(m_informativeText.c_str()));
    // Names from outside (dictations, files, servers) show as they are, never as markup.
    auto* body = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (body) body->setTextFormat(Qt::PlainText);
    auto* heading = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (heading && body && !m_informativeText.empty())
        heading->hide();
    else if (heading)
        body = heading;
    if (body) FitBoxWidth(alert, body, parentNative);
    parts.first = alert.addButton(LCStringToNSString(m_button1), QMessageBox::AcceptRole);
    if (m_button2[0]) alert.addButton(LCStringToNSString(m_button2), QMessageBox::RejectRole);
    parts.third = m_button3[0] ? alert.addButton(LCStringToNSString(m_button3), QMessageBox::ActionRole) : nullptr;
    alert.setDefaultButton(parts.first);
    if (m_showCheckBox) {
        parts.check = new QCheckBox(LCStringToNSString(m_checkBoxText));
        parts.check->setChecked(m_checkBoxState);
        alert.setCheckBox(parts.check);
    }
}

int LMessageBox::Run() {
    // An edit open below the box ends as Return would, before the box takes
    // its keys (a space or Return meant for a name would press a button).
    LFinishOpenEdits();
    LWindow* parent = LGetWindowFromView(m_parentView);
    QWidget* parentNative = parent && parent->IsOpen() ? parent->NativeWindow() : nullptr;
    if (parentNative && (!parent->IsActive() || !parent->IsVisible())) parent->Show(true);

    // On the heap: the box is a child of the parent's window, and a window
    // destroyed while the box is open takes the box with it.
    QPointer<LAlert> box = new LAlert(parentNative);
    Parts parts;
    Fill(*box, parentNative, parts);
    LAlert& alert = *box;
    alert.setWindowModality(Qt::ApplicationModal);

    // Looked at from the box's own loop: what ends the cause (a worker
    // thread's send, a retry timer's save) is seen there, not by an event.
    // Always while the box counts as up, so what the cause's end tells
    // waits for the box like any work the person did not start.
    bool causeGone = false;
    if (m_causeGone) {
        auto* watch = new QTimer(&alert);
        watch->setInterval(kCauseCheckMs);
        QObject::connect(watch, &QTimer::timeout, &alert, [this, &alert, &causeGone] {
            if (causeGone || !m_causeGone()) return;
            causeGone = true;
            alert.QDialog::done(0);
        });
        watch->start();
    }

    LEnterModalDepth();
    // A cause gone before the box shows asks nothing.
    causeGone = m_causeGone && m_causeGone();
    if (!causeGone) alert.exec();
    LLeaveModalDepth();
    if (!box) return kMessageBoxButton2;  // gone with its window: no answer
    if (causeGone) {
        delete box;
        return kMessageBoxCauseGone;
    }

    if (parts.check) m_checkBoxState = parts.check->isChecked();
    QAbstractButton* clicked = box->clickedButton();
    int answer = kMessageBoxButton2;
    if (clicked && clicked == parts.first) answer = kMessageBoxButton1;
    if (clicked && clicked == parts.third) answer = kMessageBoxButton3;
    delete box;
    return answer;
}

QWidget* LMessageBox::ShowNotice() {
    LWindow* parent = LGetWindowFromView(m_parentView);
    // Over its window when that is on screen, never raising or activating
    // it: the person may be working in another of the program's windows.
    // Over a modal window to work in (the archive), which would otherwise
    // keep the clicks that answer it; handed on when that window goes.
    QWidget* parentNative = parent && parent->IsOpen() && parent->IsVisible() ? parent->NativeWindow() : nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->property(kLNoticesMayComeOver).toBool())
        parentNative = modal;
    auto* notice = new LAlert(parentNative);
    Parts parts;
    Fill(*notice, parentNative, parts);
    notice->setObjectName(QLatin1String(kLNoticeObjectName));
    notice->setWindowModality(Qt::NonModal);
    notice->setModal(false);
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    notice->setAttribute(Qt::WA_QuitOnClose, false);
    // A click on a button, Escape or the close box ends it; it goes then.
    QObject::connect(notice, &QDialog::finished, notice, &QObject::deleteLater);
    notice->show();
    // While no window of the program is active the person works in another
    // program: the notice stands behind that program's window, not over it
    // (a window manager may put a window that it does not give the focus on
    // top), alone or over its own window, which may go down with it.
    if (!QApplication::activeWindow()) notice->lower();
    return notice;
}

// How long a notice handed on waits before it shows again: the window
// manager gives the focus back first.
constexpr int kShowAgainMs = 300;

namespace {

// Takes a notice standing over one window (or alone) over another (or
// alone), as it is: still unanswered, still not taking the focus. Shown again
// a moment later, once the window manager has given the focus where it goes.
void HandNoticeOn(QMessageBox* notice, QWidget* to) {
    const QPoint at = notice->pos();
    notice->setParent(to && to->isVisible() ? to : nullptr, notice->windowFlags());
    notice->move(at);
    QTimer::singleShot(kShowAgainMs, notice, [notice] { notice->show(); });
}

// How often each cause was said to be gone (LCloseNotices). Main thread.
std::map<std::string, std::uint64_t>& CauseEnds() {
    static std::map<std::string, std::uint64_t> ends;
    return ends;
}

}  // namespace

void LHandNoticesOn(QWidget* going, QWidget* to) {
    if (!going) return;
    // Shown again once the going window has gone and the focus has gone
    // back where the person was.
    for (QMessageBox* notice :
         going->findChildren<QMessageBox*>(QLatin1String(kLNoticeObjectName), Qt::FindDirectChildrenOnly))
        if (notice->isVisible()) HandNoticeOn(notice, to);
}

void LBringNoticesOver(QWidget* window) {
    if (!window || !window->isVisible()) return;
    // Upper left first, so that each lies under the one stepped aside from
    // it (StandClearOfOthers) and its title line stays readable.
    std::vector<QMessageBox*> notices = AllNotices();
    std::stable_sort(notices.begin(), notices.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() + a->x() < b->y() + b->x(); });
    for (QMessageBox* notice : notices) {
        if (!notice->isVisible()) continue;
        // One that came while the window was closed stood alone: the window
        // brought back would cover it. Over the window it stays in front of it.
        if (!notice->parentWidget())
            HandNoticeOn(notice, window);
        else if (notice->parentWidget() == window)
            notice->raise();
    }
}

void LCloseNotices(const std::string& cause) {
    if (cause.empty()) return;
    ++CauseEnds()[cause];
    for (QMessageBox* notice : AllNotices())
        if (notice->property(kNoticeCause).toString().toStdString() == cause) notice->done(0);
}

void LMessageBoxCritical(LWindow* window, const char* text, const char* title) {
    ShowBox(window, text, title, kMessageBoxCritical);
}

void LMessageBoxWarning(LWindow* window, const char* text, const char* title) {
    ShowBox(window, text, title, kMessageBoxWarning);
}

void LMessageBoxInfo(LWindow* window, const char* text, const char* title) {
    ShowBox(window, text, title, kMessageBoxInformational);
}

void LMessageBoxProgramTitle(LWindow* window, const char* text) {
    ShowBox(window, text, kProgramName, kMessageBoxCritical);
}

void LMessageBoxNotice(LWindow* window, std::function<std::string()> text, const char* title, std::int64_t style,
                       std::string cause) {
    if (!text) return;
    const std::string heading = title ? title : kProgramName;
    QPointer<LWindowAnchor> anchor = window ? window->Anchor() : nullptr;
    const std::uint64_t endsBefore = cause.empty() ? 0 : CauseEnds()[cause];
    LRunAfterOpenEdits(
        [anchor, text, heading, style, cause, endsBefore] {
            // Its cause went while it waited: there is nothing to tell.
            if (!cause.empty() && CauseEnds()[cause] != endsBefore) return;
            LWindow* window = anchor ? anchor->Window() : nullptr;
            // On a way out the program waits for nothing more: what waited
            // is answered there, before the windows go.
            if (LWaitingWorkRunsOnWayOut()) {
                ShowBox(window, text().c_str(), heading.c_str(), style);
                return;
            }
            LMessageBox box(window ? window->RootView() : nullptr, text().c_str(), heading.c_str());
            box.SetStyle(style);
            QWidget* notice = box.ShowNotice();
            if (!cause.empty()) notice->setProperty(kNoticeCause, QString::fromStdString(cause));
        },
        [text, heading] { return heading + ": " + text(); });
}

void LMessageBoxProductTitle(QWidget* parentView, const char* text) {
    LMessageBox box(parentView, text, kProgramName);
    box.SetStyle(kMessageBoxCritical);
    box.Run();
}

int LAskWithCheckBox(QWidget* parentView, const char* text, const char* title, const char* checkBoxText,
                     bool& checkBoxState, const char* button1, const char* button3, const char* button2) {
    LMessageBox box(parentView, text, title);
    box.SetButtons(button1, button2, button3);
    box.SetCheckBox(checkBoxText, checkBoxState);
    int result = box.Run();
    checkBoxState = box.CheckBoxState();
    return result;
}
