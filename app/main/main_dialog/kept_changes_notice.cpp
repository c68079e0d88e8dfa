/*
 * Builds and shows a non-modal warning window over a given widget, with an icon, a wrapped and
 * selectable intro, a read-only scrolling text of the entries and a Close button. Its size comes
 * from the width that reads well and an estimate of how tall the entries wrap at that width,
 * clamped to the screen's free area so extra entries scroll. The window shows without taking the
 * focus, deletes itself when closed, and never ends the application by closing. A log line marks
 * its showing and its closing. The returned pointer is no longer valid once the window is closed.
 */
#include "app/main/main_dialog/kept_changes_notice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "foundation/debug_log.h"

namespace {

constexpr char kNoticeTitle[] = "Kept Changes Not Applied";
constexpr int kNoticeWidth = 640;
// Room kept free around the window for the desktop's title bar and frame.
constexpr int kFrameRoom = 80;
constexpr int kEntriesMinimumHeight = 60;

}  // namespace

QWidget* VDShowKeptChangesNotice(QWidget* over, const std::string& intro, const std::string& entries) {
    auto* notice = new QDialog(over);
    notice->setObjectName("keptChangesNotice");
    notice->setWindowTitle(kNoticeTitle);
    notice->setModal(false);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    // Without this, closing the notice as the last visible window could quit the application.
    notice->setAttribute(Qt::WA_QuitOnClose, false);

    auto* icon = new QLabel(notice);
    icon->setObjectName("icon");
    // Also reserved as the icon column's width when the heading's wrapped height is measured
    // below.
    const int iconSize = notice->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, notice);
    icon->setPixmap(notice->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    auto* heading = new QLabel(QString::fromStdString(intro), notice);
    heading->setObjectName("intro");
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* list = new QTextEdit(notice);
    list->setObjectName("entries");
    list->setReadOnly(true);
    list->setPlainText(QString::fromStdString(entries));
    list->setMinimumHeight(kEntriesMinimumHeight);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, notice);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    // Keeps Enter from pressing Close, so typing in the notice never dismisses it.
    close->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::rejected, notice, &QDialog::close);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(heading, 1);
    auto* layout = new QVBoxLayout(notice);
    layout->addLayout(top);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);

    // As wide as reads well and as tall as the text needs, but never more
    // than the screen's free area: the entries scroll instead.
    QScreen* screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 640×480 area stands in so the sizing below still gets numbers.
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, kNoticeWidth, 480);
    // For example, on a 1280-pixel-wide free area this gives min(640, 1240) = 640; on a 600-pixel
    // one it gives 560.
    const int width = std::min(kNoticeWidth, free.width() - kFrameRoom / 2);
    const QMargins margins = layout->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // The text's lines as the view wraps them, a line more for paths that
    // wrap anywhere.
    const QFontMetrics metrics(list->font());
    // The width the text view wraps at: the inner width less both frames (at least 2 each), a
    // scroll bar's width (kept in case one appears) and both document margins.
    const int textWidth = inner - 2 * std::max(list->frameWidth(), 2) -
                          notice->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) -
                          2 * static_cast<int>(list->document()->documentMargin());
    const int textHeight =
        metrics.boundingRect(QRect(0, 0, textWidth, INT_MAX), Qt::TextWordWrap, QString::fromStdString(entries))
            .height() +
        metrics.lineSpacing() + 2 * static_cast<int>(list->document()->documentMargin()) +
        2 * std::max(list->frameWidth(), 2);
    const int headingWidth = inner - iconSize - top->spacing();
    const int wanted = margins.top() + std::max(iconSize, heading->heightForWidth(headingWidth)) + layout->spacing() +
                       textHeight + layout->spacing() + buttons->sizeHint().height() + margins.bottom();
    // Capped at the free height less the frame room, but never below what the layout needs. For
    // example, 800 free and 1200 wanted gives 720.
    const int height = std::max(std::min(wanted, free.height() - kFrameRoom), notice->minimumSizeHint().height());
    notice->setMaximumSize(free.size());
    // The second min keeps even the layout's minimum from exceeding the free height.
    notice->resize(width, std::min(height, free.height()));

    QObject::connect(notice, &QDialog::finished,
                     [] { LDebugLog::Program().Write("The window of the kept changes not applied is closed."); });
    notice->show();
    LDebugLog::Program().Write("A window tells of the kept changes not applied until it is closed.");
    return notice;
}
