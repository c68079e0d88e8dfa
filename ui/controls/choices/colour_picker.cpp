#include "ui/controls/choices/colour_picker.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>

#include "foundation/signal_object.h"
#include "ui/window/menus.h"
#include "ui/window/window.h"

LCocoaColorPickerDelegate::LCocoaColorPickerDelegate(QColorDialog* panel)
    : QObject(panel),
      m_panel(panel) {
    if (panel) panel->installEventFilter(this);
}

// Every way of closing the dialog hides it (a rejected dialog gets no close
// event), so its colour is read as it hides.
bool LCocoaColorPickerDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Hide || m_closed) return false;
    // A panel being deleted hides as a plain widget: its colour is gone.
    auto* panel = qobject_cast<QColorDialog*>(watched);
    if (!panel || panel != m_panel) return false;
    m_closed = true;
    m_chosen = panel->currentColor();
    return false;
}

bool LChooseColor(QWidget* parentView, LGuiColor& color) {
    if (!LIsMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    LWindow* parent = LGetWindowFromView(parentView);
    QWidget* parentNative = parent && parent->IsOpen() ? parent->NativeWindow() : nullptr;
    QColorDialog panel(color.ToQColor(), parentNative);
    panel.setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    panel.setWindowModality(Qt::ApplicationModal);
    auto* delegate = new LCocoaColorPickerDelegate(&panel);
    LEnterModalDepth();
    panel.exec();
    LLeaveModalDepth();
    if (!delegate->isClosed() || !delegate->getChosenColor().isValid()) return false;
    QColor chosen = delegate->getChosenColor().toRgb();
    color = LGuiColor::FromBytes(chosen.red(), chosen.green(), chosen.blue());
    return true;
}
