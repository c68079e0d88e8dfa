/*
 * Wraps a Qt slider and scroll bar so that moves made by the user become commands to the owning
 * window. The track bar routes every valueChanged through TrackBarChanged. That call is muted
 * while SetValueQuietly runs; otherwise it refreshes the value tip when enabled and sends the
 * command under the track-bar key. m_tracking, set from press to release, limits the tip to mouse
 * drags. The scroll bar connects to actionTriggered once, on its first SetID, and posts its
 * command queued.
 */
#include "ui/controls/levels/track_bar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/controls/prompts/bubble_tip.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

LCocoaTrackBarImpl::LCocoaTrackBarImpl(LWindow* window, QWidget* parent, const QRect& rect, Qt::Orientation orientation)
    : QSlider(orientation, parent),
      m_window(window) {
    setGeometry(rect);
    setTickPosition(orientation == Qt::Horizontal ? QSlider::TicksBelow : QSlider::TicksRight);
    // valueChanged fires for changes made by the program and by the user alike, which is why
    // m_quiet exists.
    connect(this, &QSlider::valueChanged, this, [this](int value) { TrackBarChanged(value); });
}

LCocoaTrackBarImpl::~LCocoaTrackBarImpl() = default;

void LCocoaTrackBarImpl::SetID(std::int64_t id) {
    LSetViewTag(this, id);
}

void LCocoaTrackBarImpl::SetValueQuietly(int value) {
    // The signal is emitted inside setValue on this thread, so TrackBarChanged sees the flag set;
    // an unchanged value emits nothing.
    m_quiet = true;
    setValue(value);
    m_quiet = false;
}

bool LCocoaTrackBarImpl::event(QEvent* event) {
    // A disabled bar keeps the mouse to itself: Qt would hand it to the
    // parent, whose press ends the window's text editing.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Accepting and returning true stops Qt passing the mouse event to the parent.
        if (!isEnabled()) {
            event->accept();
            return true;
        }
        break;
    default: break;
    }
    return QSlider::event(event);
}

void LCocoaTrackBarImpl::mousePressEvent(QMouseEvent* event) {
    LLoseEditControlFocus(this);
    // Set before the base press, so a click on the groove that moves the knob already counts as a
    // drag and shows the tip.
    m_tracking = true;
    QSlider::mousePressEvent(event);
}

void LCocoaTrackBarImpl::mouseReleaseEvent(QMouseEvent* event) {
    // The base release runs first, so any last value change still happens while tracking; only
    // then does the tip go.
    QSlider::mouseReleaseEvent(event);
    m_tracking = false;
    if (m_tip) m_tip->Hide();
}

void LCocoaTrackBarImpl::TrackBarChanged(int) {
    if (m_quiet) return;
    if (m_showToolTip) UpdateToolTip();
    LViewSendCommandWithKey(this, LCommandKey::kTrackBar, m_window);
}

QRect LCocoaTrackBarImpl::KnobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void LCocoaTrackBarImpl::UpdateToolTip() {
    // Keyboard and program moves send the command but show no tip.
    if (!m_tracking) return;
    // Made on the first drag with the tip enabled and owned here.
    if (!m_tip) m_tip = std::make_unique<LCocoaTooltipImpl>(true);
    m_tip->SetParentWindow(window());
    m_tip->Hide();
    // The slider's value is whole; the tip says so in plain digits.
    m_tip->SetText(QByteArray::number(qlonglong(value())).constData());
    // The tip points at the knob's top centre: a knob at x 40, 12 wide, y 5 gives (46, 5).
    QRect knob = KnobRect();
    m_tip->MoveToPointAtControl(QPointF(knob.x() + knob.width() / 2.0, knob.y()), this);
    m_tip->Show();
}

LCocoaScrollBarImpl::LCocoaScrollBarImpl(LWindow* window, QWidget* parent, const QRect& rect,
                                         Qt::Orientation orientation)
    : QScrollBar(orientation, parent),
      m_window(window) {
    setGeometry(rect);
    LSetControlKind(this, LControlKind::kScrollBar);
}

void LCocoaScrollBarImpl::SetID(std::int64_t id) {
    LSetViewTag(this, id);
    // Guards against a second connection, which would send two commands for every move.
    if (m_connected) return;
    m_connected = true;
    // User moves only: actionTriggered is not raised by setValue.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) {
        // Queued because actionTriggered fires before the new value is applied, so the window
        // would read the old value.
        QMetaObject::invokeMethod(
            this, [this] { LViewSendCommandWithKey(this, LCommandKey::kControl, m_window); }, Qt::QueuedConnection);
    });
}
