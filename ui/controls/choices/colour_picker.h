// The colour picker: Qt's colour dialog without buttons, run modally, whose
// colour is read at the moment its window closes (by the close box or Esc).
// LCocoaColorPickerDelegate watches one dialog and keeps that colour;
// LChooseColor runs the whole exchange. The run counts in the modal depth
// (menus.h), so the main menu is disabled meanwhile. Main thread only.
#pragma once

#include <QColor>
#include <QObject>

#include "ui/window/gui_color.h"

class QColorDialog;
class QWidget;

class LCocoaColorPickerDelegate : public QObject {
public:
    // Watches the panel; not closed yet.
    explicit LCocoaColorPickerDelegate(QColorDialog* panel);

    bool isClosed() const { return m_closed; }
    // The panel's colour when its window closed; invalid before.
    QColor getChosenColor() const { return m_chosen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColorDialog* m_panel;  // the delegate is the panel's child
    bool m_closed = false;
    QColor m_chosen;
};

// Runs the picker over the window of parentView (null: free-standing),
// starting at color. true with color set to the colour the panel showed when
// the user closed it; false (color untouched) when there is no GUI
// application to show it in.
bool LChooseColor(QWidget* parentView, LGuiColor& color);
