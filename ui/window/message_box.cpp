#include "ui/window/message_box.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/unicode.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/menus.h"
#include "ui/window/window.h"

namespace {

constexpr char kProgramName[] = "Vantrel Dictate";

void CopyField(char* field, const char* text)
{
    LUtf8CopyBounded(field, text ? text : "", 260);
}

// Esc and the close box end the box without a button (Qt would take a lone
// button as the escape button).
class LAlert : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            QDialog::done(0);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        QDialog::done(0);
    }
};

QMessageBox::Icon IconOf(std::int64_t style)
{
    switch (style) {
    case kMessageBoxWarning:
        return QMessageBox::Warning;
    case kMessageBoxCritical:
        return QMessageBox::Critical;
    default:
        return QMessageBox::Information;
    }
}

void ShowBox(LWindow* window, const char* text, const char* title, std::int64_t style)
{
    LMessageBox box(window ? window->RootView() : nullptr, text, title);
    box.SetStyle(style);
    box.Run();
}

}  // namespace

LMessageBox::LMessageBox(QWidget* parentView, const char* informativeText, const char* messageText)
    : parentView_(parentView), informativeText_(informativeText ? informativeText : "")
{
    CopyField(messageText_, messageText);
}

void LMessageBox::SetMessageText(const char* text)
{
    CopyField(messageText_, text);
}

void LMessageBox::SetButtons(const char* button1, const char* button2, const char* button3)
{
    CopyField(button1_, button1);
    CopyField(button2_, button2);
    CopyField(button3_, button3);
}

void LMessageBox::SetCheckBox(const char* text, bool state)
{
    showCheckBox_ = true;
    CopyField(checkBoxText_, text);
    checkBoxState_ = state;
}

const char* LMessageBox::ButtonTitle(int button) const
{
    switch (button) {
    case kMessageBoxButton1:
        return button1_;
    case kMessageBoxButton2:
        return button2_;
    case kMessageBoxButton3:
        return button3_;
    default:
        return "";
    }
}

int LMessageBox::Run()
{
    LWindow* parent = LGetWindowFromView(parentView_);
    QWidget* parentNative = parent && parent->IsOpen() ? parent->NativeWindow() : nullptr;
    if (parentNative && (!parent->IsActive() || !parent->IsVisible()))
        parent->Show(true);

    LAlert alert(parentNative);
    alert.setTextFormat(Qt::PlainText);
    alert.setIcon(IconOf(style_));
    alert.setWindowTitle(LCStringToNSString(messageText_));
    alert.setText(LCStringToNSString(messageText_));
    alert.setInformativeText(LCStringToNSString(informativeText_.c_str()));
    // Names from outside (dictations, files, servers) show as they are, never as markup.
    if (auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    alert.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"));
    QPushButton* first = alert.addButton(LCStringToNSString(button1_), QMessageBox::AcceptRole);
    QPushButton* second = button2_[0] ? alert.addButton(LCStringToNSString(button2_), QMessageBox::RejectRole)
                                      : nullptr;
    QPushButton* third = button3_[0] ? alert.addButton(LCStringToNSString(button3_), QMessageBox::ActionRole)
                                     : nullptr;
    alert.setDefaultButton(first);
    QCheckBox* check = nullptr;
    if (showCheckBox_) {
        check = new QCheckBox(LCStringToNSString(checkBoxText_));
        check->setChecked(checkBoxState_);
        alert.setCheckBox(check);
    }
    alert.setWindowModality(Qt::ApplicationModal);

    LEnterModalDepth();
    alert.exec();
    LLeaveModalDepth();

    if (check)
        checkBoxState_ = check->isChecked();
    QAbstractButton* clicked = alert.clickedButton();
    if (clicked && clicked == first)
        return kMessageBoxButton1;
    if (clicked && clicked == third)
        return kMessageBoxButton3;
    (void)second;
    return kMessageBoxButton2;
}

void LMessageBoxCritical(LWindow* window, const char* text, const char* title)
{
    ShowBox(window, text, title, kMessageBoxCritical);
}

void LMessageBoxWarning(LWindow* window, const char* text, const char* title)
{
    ShowBox(window, text, title, kMessageBoxWarning);
}

void LMessageBoxInfo(LWindow* window, const char* text, const char* title)
{
    ShowBox(window, text, title, kMessageBoxInformational);
}

void LMessageBoxProgramTitle(LWindow* window, const char* text)
{
    ShowBox(window, text, kProgramName, kMessageBoxCritical);
}

void LMessageBoxProductTitle(QWidget* parentView, const char* text)
{
    LMessageBox box(parentView, text, kProgramName);
    box.SetStyle(kMessageBoxCritical);
    box.Run();
}

int LAskWithCheckBox(QWidget* parentView, const char* text, const char* title, const char* checkBoxText,
                     bool& checkBoxState, const char* button1, const char* button3, const char* button2)
{
    LMessageBox box(parentView, text, title);
    box.SetButtons(button1, button2, button3);
    box.SetCheckBox(checkBoxText, checkBoxState);
    int result = box.Run();
    checkBoxState = box.CheckBoxState();
    return result;
}
