#include "ui/controls/levels/progress_bar.h"

#include <algorithm>
#include <cmath>

#include "ui/window/view_commands.h"

namespace {

// The bar counts in hundredths of a percent, so a long job still moves it
// smoothly.
constexpr int kSteps = 10000;

}  // namespace

LCocoaProgressBarImpl::LCocoaProgressBarImpl(QWidget* parent, const QRect& rect)
    : QProgressBar(parent) {
    setGeometry(rect);
    setTextVisible(false);
    setOrientation(Qt::Horizontal);
    Show();
}

void LCocoaProgressBarImpl::setTag(std::int64_t id) {
    LSetViewTag(this, id);
}

std::int64_t LCocoaProgressBarImpl::tag() const {
    return LViewTag(this);
}

void LCocoaProgressBarImpl::setDoubleValue(double value) {
    m_value = std::isnan(value) ? 0 : std::clamp(value, 0.0, 100.0);
    if (!m_indeterminate) Show();
}

void LCocoaProgressBarImpl::enableIndeterminate(bool indeterminate) {
    m_indeterminate = indeterminate;
    Show();
}

void LCocoaProgressBarImpl::Show() {
    if (m_indeterminate) {
        // Qt draws its busy animation for an empty range.
        setRange(0, 0);
        return;
    }
    setRange(0, kSteps);
    setValue(static_cast<int>(std::lround(m_value * (kSteps / 100))));
}

void LCocoaProgressBarImpl::mousePressEvent(QMouseEvent* event) {
    LLoseEditControlFocus(this);
    QProgressBar::mousePressEvent(event);
}
