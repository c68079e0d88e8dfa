// Bubble tips and plain tips: small frameless floating panels with a light
// grey body that show a short text. The bubble shape (rounded corners and a
// triangular arrow whose tip touches an anchor point) is every window's
// BubbleTip, pointing at a control with a validation message or a hint; the
// plain shape (square, no arrow) is LToolTip, which painted controls show at
// a point they compute themselves.
//
// A panel is a Qt tool window that takes no focus and ignores the mouse. It
// chooses the side of its anchor on which it fits wholly on the screen of its
// control (or of its parent window), and hides itself after 10 seconds, at
// the next mouse press anywhere in the program (the press still reaches its
// target), when the program goes inactive, or when its parent window loses
// activation. Other programs' presses are not seen: there is no global
// monitor.
//
// LInstallBubbleTips hands the panel maker to the window layer; start-up
// calls it once. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/controls/prompts/dismiss_watch.h"
#include "ui/window/tip_panel.h"

class LWindow;
class QPainter;

// Installs LCocoaTooltipImpl as the window layer's tip panel.
void LInstallBubbleTips();

// ---- geometry (points; Qt's y grows downwards) ---------------------------------

// Sides of the arrow.
enum LTipArrowSide : int {
    kLArrowNone = 0,
    kLArrowTop = 1,
    kLArrowTopRight = 2,
    kLArrowTopLeft = 3,
    kLArrowBottom = 4,
    kLArrowBottomRight = 5,
    kLArrowBottomLeft = 6,
    kLArrowLeft = 7,
    kLArrowRight = 8,
};

// Places of the panel around its anchor: 0 below centred, 1 above centred,
// 2 right, 3 left, 4 below right, 5 below left, 6 above right, 7 above left.
inline constexpr int kLTipPlaceCount = 8;

// The arrow side of a place (0 for a place outside 0..7).
int LTipArrowSideForPlace(int place);
// The panel's rectangle at the place around the anchor; a place outside 0..7
// puts the panel's corner on the anchor.
QRectF LTipRectForPlace(const QPointF& anchor, const QSizeF& size, int place);
// The size of a body of bodySize with an arrow of arrowSize on the side: top
// and bottom add to the height, left and right to the width, corners to both.
QSizeF LTipSizeWithArrow(const QSizeF& bodySize, double arrowSize, int side);

// ---- the panel -----------------------------------------------------------------

class LCocoaTooltipImpl : public QWidget, public LTipPanel {
public:
    explicit LCocoaTooltipImpl(bool bubbleShape);
    ~LCocoaTooltipImpl() override;

    void SetParentWindow(QWidget* window) override;
    void SetText(const char* text) override;
    void MoveToControl(QWidget* control) override;
    void MoveToPoint(const QPointF& point) override;
    // A point in the control's coordinates (points).
    void MoveToPointAtControl(const QPointF& point, QWidget* control);
    void Show() override;
    void Hide() override;
    bool IsShown() const override { return m_shown; }

    bool HasText() const { return !m_text.isEmpty(); }
    const QString& Text() const { return m_text; }
    int Place() const { return m_place; }
    int ArrowSide() const { return m_arrowSide; }
    bool IsBubble() const { return m_bubble; }
    // The body (text and margins) without the arrow, in points; empty without text.
    QSizeF BodySize() const;
    // The panel's size with the current arrow.
    QSizeF PanelSize() const { return LTipSizeWithArrow(BodySize(), m_arrowSize, m_arrowSide); }
    // The body's rectangle inside the panel.
    QRectF BodyRect() const;
    // How long a shown panel stays (10 s); tests shorten it.
    int HideDelay() const { return m_dismiss.Delay(); }
    void SetHideDelay(int milliseconds) { m_dismiss.SetDelay(milliseconds); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The screen the panel has to fit on, in global points.
    QRectF ScreenFrame() const;
    bool Fits(int place) const;
    // Takes the place: arrow side, size and position.
    void UpdateTooltip();
    // The bubble's outline, in the panel's own points.
    QPainterPath Outline() const;
    // The body and its shadow, without the text; the window takes their shape.
    void PaintBody(QPainter& painter) const;
    void UpdateMask();
    // Hides the tip when the program or its parent window goes inactive.
    void HandleEvent(QObject* watched, QEvent* event);

    QString m_text;
    QFont m_font;
    bool m_bubble;
    double m_arrowSize;
    double m_textMargin;
    double m_cornerRadius;
    int m_arrowSide;
    int m_place = 0;
    QPointF m_anchor;
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_parentWindow;
    QMetaObject::Connection m_parentGone;
    LDismissWatch m_dismiss;
    bool m_shown = false;
};

// ---- the plain tip of painted controls ------------------------------------------

class LToolTip {
public:
    LToolTip();
    ~LToolTip();
    LToolTip(const LToolTip&) = delete;
    LToolTip& operator=(const LToolTip&) = delete;

    // (x, y): pixels of the window's client area (top-left origin); the
    // control id plays no part in the placement.
    void ShowAtClientPoint(LWindow* window, std::int64_t controlId, const char* text, int x, int y);
    // (x, y): desktop pixels (top-left origin).
    void ShowAtScreenPoint(LWindow* window, const char* text, int x, int y);
    void SetText(LWindow* window, const char* text);
    // Shown at the point while the window is visible, else hidden.
    void MoveToScreenPoint(LWindow* window, int x, int y);
    void Hide();

    LCocoaTooltipImpl* Panel() const { return m_tip.get(); }

private:
    std::unique_ptr<LCocoaTooltipImpl> m_tip;
};
