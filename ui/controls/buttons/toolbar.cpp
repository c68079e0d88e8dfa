/*
 * Builds a window toolbar in one of two forms. In the full form LToolBar copies item rows into
 * m_items (tooltips extended with their shortcuts), checks a stored signature, then builds an
 * LCocoaToolbarImpl of plain or drop-down tool buttons. Each button carries its command as a
 * property, and its clicks come back to HandleItemClick, which sends that command to the window.
 * In the small form painted LSmallToolBarButton controls are laid across an existing bar control
 * and post their control id when clicked. Per-command operations find an item through EntryOf
 * (full form) or SmallButton (small form). Each LToolBar object can be created only once.
 */
#include "ui/controls/buttons/toolbar.h"

#include <QButtonGroup>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

#include "foundation/unicode.h"
#include "ui/controls/buttons/toolbar_settings.h"
#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/control_metrics.h"
#include "ui/window/pictures.h"
#include "ui/window/shortcuts.h"
#include "ui/window/tip_panel.h"
#include "ui/window/window.h"

namespace {

// Sizes of the bar's buttons in points: plain, whole and split drop-downs,
// and the label line under them.
constexpr int kPlainWidth = 48;
constexpr int kWholeWidth = 58;
constexpr int kSplitWidth = 65;
constexpr int kButtonHeight = 42;
constexpr int kLabelHeight = 14;
constexpr int kIconSide = 32;

// The share item's command also serves as its drop-down command (see CreateMainToolbar).
constexpr std::int32_t kCommandShare = 9303;
constexpr std::int32_t kCommandProducts = 98;
constexpr std::int32_t kHelpIcon = 302;
// Command-Shift-"/": the manual's shortcut, shown in the Help tooltip.
constexpr std::uint32_t kHelpKey = 0x3002F;

// The expanding spacer comes first, so Help sits at the bar's right end after the caller's items.
const LToolBar::ToolBarItem kHelpRows[] = {
    {LToolBarKind::kFlexibleSpace, 0, 0, "FlexibleSpace", "", "", false, false},
    {0, static_cast<std::int32_t>(kCommandHelp), kHelpIcon, "Help", "Help", "Display the manual", false, false},
};

// Share has kind 16, a whole drop-down kind, so every click on it sends its drop-down command.
const LToolBar::ToolBarItem kMainRows[] = {
    {LToolBarKind::kFlexibleSpace, 0, 0, "FlexibleSpace", "", "", false, false},
    {16, kCommandShare, 321, "Share", "Share", "Share Vantrel Dictate", false, false},
    {0, kCommandProducts, 308, "KorvaneSuite", "Korvane Suite", "Browse the other products that Korvane produces",
     false, false},
    {0, static_cast<std::int32_t>(kCommandHelp), kHelpIcon, "Help", "Help", "Display the manual", false, false},
};

// Lets AddItems add the help key to the Help tooltip.
const LKeyToCommandMap kHelpKeys[] = {{{kHelpKey, 0}, static_cast<std::int32_t>(kCommandHelp)}};

struct ShareEntry {
    std::int32_t command;
    const char* title;
    const char* image;
};
// Image fields are resource names. Each one is loaded into m_shareImages and also set as the icon
// of its menu entry.
const ShareEntry kShareMenu[] = {
    {9320, "Like Korvane Software on Facebook", "318"},
    {9310, "Share Vantrel Dictate on Facebook", "317"},
    {9311, "Share Vantrel Dictate on Twitter", "319"},
    {9316, "Share Vantrel Dictate on LinkedIn", "320"},
};

bool IsOneOf(std::uint8_t kind, std::initializer_list<std::uint8_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// No kind is in both the whole and the split list, so the order of these checks does not change
// the result. The value is a minimum width; a longer label widens the button.
int BaseWidth(std::uint8_t kind) {
    if (LToolBarKindIsWhole(kind)) return kWholeWidth;
    if (LToolBarKindIsSplit(kind)) return kSplitWidth;
    return kPlainWidth;
}

QIcon IconOf(std::int32_t iconId) {
    // An id of 0 or less gives an empty icon.
    return iconId > 0 ? LPictureIcon(iconId) : QIcon();
}

double Clamp01(double value) {
    return std::min(1.0, std::max(0.0, value));
}

// An 8-pixel-wide, 4-high triangle pointing down, its top-left at (x, y).
void DrawArrow(QPainter& painter, double x, double y, const QColor& colour) {
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x + 8, y);
    path.lineTo(x + 4, y + 4);
    path.closeSubpath();
    painter.fillPath(path, colour);
}

QColor Grey(int level, int alpha = 255) {
    return QColor(level, level, level, alpha);
}

}  // namespace

// The kind lists overlap: 8 is split and selectable, 17 split and a check item, 9 whole and
// selectable, 18 whole and a check item.
bool LToolBarKindIsSplit(std::uint8_t kind) {
    return IsOneOf(kind, {3, 8, 11, 17});
}

bool LToolBarKindIsWhole(std::uint8_t kind) {
    return IsOneOf(kind, {9, 16, 18});
}

bool LToolBarKindIsSelectable(std::uint8_t kind) {
    return IsOneOf(kind, {7, 8, 9, 14});
}

bool LToolBarKindIsCheckItem(std::uint8_t kind) {
    return IsOneOf(kind, {10, 15, 17, 18});
}

// For each pixel: take a luma from the weights below, keep 25% of each channel's distance from it,
// subtract 0.35, scale contrast by 0.25 around 0.5, then clamp. Alpha is kept. Example: white
// gives 1 - 0.35 = 0.65, then 0.5 + 0.15 * 0.25 = 0.5375, which is 137; black gives 0.2875, which
// is 73. Output therefore stays within 73..137.
QImage LDarkenToolbarImage(const QImage& image) {
    if (image.isNull()) return {};
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    constexpr double kSaturation = 0.25, kBrightness = -0.35, kContrast = 0.25;
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            QRgb pixel = line[x];
            double r = qRed(pixel) / 255.0, g = qGreen(pixel) / 255.0, b = qBlue(pixel) / 255.0;
            double luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            auto map = [&](double c) {
                double saturated = luma + kSaturation * (c - luma);
                double brightened = saturated + kBrightness;
                return static_cast<int>(std::lround(Clamp01((brightened - 0.5) * kContrast + 0.5) * 255.0));
            };
            line[x] = qRgba(map(r), map(g), map(b), qAlpha(pixel));
        }
    }
    return result;
}

// ---- the bar's buttons ------------------------------------------------------------------

LCocoaToolbarButton::LCocoaToolbarButton(QWidget* parent, std::uint8_t kind)
    : QToolButton(parent),
      m_kind(kind) {
    setAutoRaise(true);
    // Only selectable and check-item kinds can hold a checked state.
    setCheckable(LToolBarKindIsSelectable(kind) || LToolBarKindIsCheckItem(kind));
}

void LCocoaToolbarButton::nextCheckState() {
    // A check item that is not selectable is switched by its owner only.
    if (LToolBarKindIsSelectable(m_kind)) QToolButton::nextCheckState();
}

void LCocoaToolbarButton::paintEvent(QPaintEvent* event) {
    if (!LToolBarKindIsCheckItem(m_kind) || !isChecked()) {
        QToolButton::paintEvent(event);
        return;
    }
    // On: the highlight behind a flat button.
    QStylePainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Highlight));
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The on state is shown by the highlight fill, so the sunken and raised flags are removed and
    // the style draws a flat button over it.
    option.state &= ~(QStyle::State_On | QStyle::State_Sunken | QStyle::State_Raised);
    option.state |= QStyle::State_AutoRaise;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

LCocoaDropDownButton::LCocoaDropDownButton(QWidget* parent, std::uint8_t kind)
    : LCocoaToolbarButton(parent, kind),
      m_wholeType(LToolBarKindIsWhole(kind)) {}

int LCocoaDropDownButton::ArrowPartLeft() const {
    // Left edge of the arrow part, which grows with the button's width. Example: the split width
    // 65 gives (16 / 2) + 36 = 44; a width of 80 gives 15 + 36 = 51.
    return (width() - 49) / 2 + 36;
}

void LCocoaDropDownButton::mousePressEvent(QMouseEvent* event) {
    // For the whole type every press counts as a press on the arrow.
    m_arrowClicked = m_wholeType || event->position().x() >= ArrowPartLeft();
    LCocoaToolbarButton::mousePressEvent(event);
}

void LCocoaDropDownButton::mouseReleaseEvent(QMouseEvent* event) {
    LCocoaToolbarButton::mouseReleaseEvent(event);
    // A click by key afterwards is a click on the main part.
    m_arrowClicked = m_wholeType;
}

void LCocoaDropDownButton::paintEvent(QPaintEvent* event) {
    bool enabled = isEnabled();
    QColor border = enabled ? Grey(130) : Grey(130, 140);
    QColor arrow = enabled ? Grey(25) : Grey(25, 140);
    if (m_wholeType) {
        LCocoaToolbarButton::paintEvent(event);
        QPainter painter(this);
        // The arrow sits near the top right of the icon area. Example: a width of 58 gives x = 3 +
        // 4 + 35 = 42.
        DrawArrow(painter, (3 + (width() - 50) / 2) + 35, 11, arrow);
        return;
    }
    // The split type draws itself: the icon centred in the part left of the
    // divider, the label centred under the whole button.
    QPainter painter(this);
    if (LToolBarKindIsCheckItem(Kind()) && isChecked()) painter.fillRect(rect(), palette().color(QPalette::Highlight));
    int x0 = ArrowPartLeft();
    QLinearGradient gradient(0, 4, 0, 34);
    gradient.setColorAt(0, Grey(160));
    gradient.setColorAt(1, Grey(210));
    if (isDown()) {
        // Only the part that was pressed gets the grey gradient and border: the arrow part right
        // of x0, or the main part left of it.
        QRectF pressed = m_arrowClicked ? QRectF(x0 + 2, 4, width() - x0 - 3, 30) : QRectF(1, 4, x0 - 2, 30);
        painter.fillRect(pressed, gradient);
        painter.setPen(border);
        painter.drawRect(pressed.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // With x0 = 44 the 32-point icon starts at x = 6, centred in the main part.
    icon().paint(&painter, QRect((x0 - kIconSide) / 2, 3, kIconSide, kIconSide), Qt::AlignCenter,
                 enabled ? QIcon::Normal : QIcon::Disabled);
    painter.setPen(border);
    painter.drawLine(x0, 4, x0, 33);
    DrawArrow(painter, x0 + 4, 27, arrow);
    painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    // The label rect starts at y = 36 and is 17 high, which is the space under the 42-point button
    // area.
    painter.drawText(QRect(0, kButtonHeight - 6, width(), kLabelHeight + 3), Qt::AlignCenter, text());
}

LCocoaToolbarImpl::LCocoaToolbarImpl(LToolBar* /*owner*/, const char* identifier) {
    setObjectName(LCStringToNSString(identifier));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kIconSide, kIconSide));
    // Exclusive, so at most one selectable item is on at a time; SelectItem lifts this for a while
    // to turn one off.
    m_selectable = new QButtonGroup(this);
    m_selectable->setExclusive(true);
}

QToolButton* LCocoaToolbarImpl::ButtonOf(std::int32_t command) const {
    // Returns the first view whose "command" property matches; separators have no view and spacers
    // are not tool buttons, so neither matches.
    for (const Entry& entry : m_entries)
        if (auto* button = qobject_cast<QToolButton*>(entry.view.data());
            button && button->property("command").toInt() == command)
            return button;
    return nullptr;
}

// ---- the small form -----------------------------------------------------------------------

LSmallToolBarButton::LSmallToolBarButton(const QImage& normal, const QImage& darkened)
    : m_normal(normal),
      m_darkened(darkened) {}

LSmallToolBarButton::LSmallToolBarButton(const QIcon& picture)
    : m_picture(picture) {}

void LSmallToolBarButton::OnLButtonDown(int, int) {
    // A press on a disabled button is ignored, so no pressed look appears and its release posts
    // nothing.
    if (!IsEnabled()) return;
    m_pressed = true;
    Redraw();
}

void LSmallToolBarButton::OnLButtonUp(int, int) {
    // OnMouseLeave clears m_pressed, so a press dragged out of the button posts nothing when
    // released.
    if (!m_pressed) return;
    m_pressed = false;
    PostCommand(static_cast<std::uint32_t>(ControlId()));
    Redraw();
}

void LSmallToolBarButton::OnMouseLeave() {
    if (!m_pressed) return;
    m_pressed = false;
    Redraw();
}

void LSmallToolBarButton::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter) return;
    int side = PixelWidth();
    QRectF inner(3, 3, side - 6, side - 6);
    // A non-zero associated value on the view draws the pressed look even when no mouse press is
    // active.
    bool markedDown = View() && LAssociatedData::GetData(View()) != 0;
    // Only icon-built buttons rebuild their images, and only when the size or enabled mode
    // changes. Example: side 32 gives 26 x 26 images at ratio 1. Buttons built from two images use
    // them as given.
    if (!m_picture.isNull() && side > 6) {
        // Drawn for the button's own pixels: one picture pixel a screen pixel.
        const QSize pixels(side - 6, side - 6);
        const QIcon::Mode mode = IsEnabled() ? QIcon::Normal : QIcon::Disabled;
        if (m_normal.size() != pixels || m_normalMode != mode) {
            m_normal = m_picture.pixmap(pixels, 1.0, mode).toImage();
            // The darkened image is always made from the normal-mode picture, whether or not the
            // button is enabled.
            m_darkened = LDarkenToolbarImage(m_picture.pixmap(pixels, 1.0, QIcon::Normal).toImage());
            m_normalMode = mode;
        }
    }
    if (!m_pressed && !markedDown) {
        // A disabled button shows its image faded (a picture greys itself).
        if (!IsEnabled() && m_picture.isNull()) painter->setOpacity(0.35);
        painter->drawImage(inner, m_normal);
        painter->setOpacity(1.0);
        return;
    }
    QLinearGradient gradient(0, 0, 0, PixelHeight());
    gradient.setColorAt(0, Grey(160));
    gradient.setColorAt(1, Grey(210));
    painter->fillRect(QRect(0, 0, side, PixelHeight()), gradient);
    painter->drawImage(inner, m_darkened);
    painter->save();
    // Antialiasing off keeps the one-pixel grey border on whole pixels.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Grey(130));
    painter->drawRect(QRect(0, 0, side - 1, PixelHeight() - 1));
    painter->restore();
}

void LCustomToolBarSmallIconsBackgroundPainter::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter) return;
    QLinearGradient gradient(0, 0, 0, PixelHeight());
    gradient.setColorAt(0, Grey(160));
    gradient.setColorAt(1, Grey(170));
    painter->fillRect(QRect(0, 0, PixelWidth(), PixelHeight()), gradient);
}

// ---- LToolBar ---------------------------------------------------------------------------

LToolBar::~LToolBar() {
    // The order matters: the background painter goes first, then the bar (disconnected so no
    // queued click reaches this object), then the menu, the images and the small buttons.
    m_backgroundPainter.reset();
    if (m_bar) {
        // Later, hidden and deaf: the toolbar may go from inside its own click.
        for (const auto& entry : m_bar->m_entries)
            if (entry.view) QObject::disconnect(entry.view, nullptr, m_bar, nullptr);
        m_bar->hide();
        m_bar->deleteLater();
    }
    m_popupMenu.Release();
    for (LGuiJPG& image : m_shareImages)
        image.Release();
    for (auto& button : m_smallButtons) {
        // The view is kept in a QPointer before the button goes, so a view already destroyed is
        // not deleted twice.
        QPointer<QWidget> view = button->View();
        button.reset();
        delete view.data();
    }
    m_smallButtons.clear();
    m_items.clear();
}

void LToolBar::SetName(const char* name) {
    // A null name is stored as ""; the copy is cut to fit m_name.
    LUtf8CopyBounded(m_name, name ? name : "", sizeof m_name);
}

void LToolBar::SetIdentifier(const char* identifier) {
    LUtf8CopyBounded(m_identifier, identifier ? identifier : "", sizeof m_identifier);
}

bool LToolBar::CreateCommon(LWindow* window, const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                            std::size_t keyCount) {
    // Fails for a null window, no items, or an object already created; m_created is set before any
    // items are added.
    if (!window || !items || count == 0 || m_created) return false;
    m_created = true;
    // Only the window's anchor is kept; each later use asks it for the window and stops when there
    // is none.
    m_window = window->Anchor();
    AddItems(items, count, keys, keyCount);
    return true;
}

bool LToolBar::Create(LWindow* window, const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                      std::size_t keyCount) {
    if (!CreateCommon(window, items, count, keys, keyCount)) return false;
    CheckSignature();
    // Items are added first, then the signature is checked, then the views are built.
    CreateItems();
    return true;
}

bool LToolBar::CreateWithHelp(LWindow* window, const ToolBarItem* items, std::size_t count,
                              const LKeyToCommandMap* keys, std::size_t keyCount) {
    if (!CreateCommon(window, items, count, keys, keyCount)) return false;
    // The help rows are appended after the caller's items, so the signature includes them.
    AddItems(kHelpRows, std::size(kHelpRows), kHelpKeys, std::size(kHelpKeys));
    CheckSignature();
    CreateItems();
    return true;
}

bool LToolBar::CreateMainToolbar(LWindow* window, const ToolBarItem* items, std::size_t count,
                                 const LKeyToCommandMap* keys, std::size_t keyCount) {
    if (!CreateCommon(window, items, count, keys, keyCount)) return false;
    AddItems(kMainRows, std::size(kMainRows), kHelpKeys, std::size(kHelpKeys));
    // Set before CreateItems so MakeItemView passes the drop-down command to the new button.
    SetDropDownCommand(kCommandShare, kCommandShare);
    m_popupMenu.Create(window, "Share");
    for (std::size_t i = 0; i < std::size(kShareMenu); ++i) {
        m_popupMenu.AddItem(static_cast<std::uint32_t>(kShareMenu[i].command), kShareMenu[i].title);
        m_shareImages[i].LoadResource(kShareMenu[i].image);
        // The icon goes on the newest action, the one AddItem has just added.
        if (auto* menu = qobject_cast<QMenu*>(m_popupMenu.Menu()))
            menu->actions().back()->setIcon(LPictureIcon(kShareMenu[i].image));
    }
    CheckSignature();
    CreateItems();
    return true;
}

void LToolBar::AddItems(const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                        std::size_t keyCount) {
    for (std::size_t i = 0; items && i < count; ++i) {
        // Each item is owned through unique_ptr, so the tooltip string inside it keeps its address
        // while m_items grows, and row.tooltip stays valid.
        auto item = std::make_unique<OwnedItem>();
        item->row = items[i];
        // The caller's flag is ignored; the row owns its tooltip only when one is composed below.
        item->row.tooltipOwned = false;
        const char* tooltip = items[i].tooltip;
        if (tooltip && tooltip[0] && keys &&
            LComposeToolTipWithShortcut(tooltip, items[i].command, keys, keyCount, item->tooltip)) {
            item->row.tooltip = item->tooltip.c_str();
            item->row.tooltipOwned = true;
        }
        m_items.push_back(std::move(item));
    }
}

// Space-separated signature names in item order, skipping kNotInSignature rows; a null name adds
// an empty word. Example: rows X, FlexibleSpace, Help give "X FlexibleSpace Help".
std::string LToolBar::Signature() const {
    std::string signature;
    bool first = true;
    for (const auto& item : m_items) {
        if (item->row.kind == LToolBarKind::kNotInSignature) continue;
        if (!first) signature += ' ';
        signature += item->row.signatureName ? item->row.signatureName : "";
        first = false;
    }
    return signature;
}

void LToolBar::CheckSignature() {
    // Without a name there is no place for the signature.
    if (!m_name[0]) return;
    std::string signature = Signature();
    LStringLongTemplate<char> stored;
    LToolBarSignatureSetting(m_name).ReadLong(stored);
    // When the stored signature matches, nothing changes; when it differs, the items are reset and
    // the new signature is written.
    if (signature == stored.c_str()) return;
    ResetItems();
    LToolBarSignatureSetting(m_name).Write(signature.c_str());
}

void LToolBar::ResetItems() {
    // Qt keeps no toolbar configuration of its own: the reset shows every item again.
    if (!m_bar) return;
    for (const auto& entry : m_bar->m_entries)
        if (entry.action) entry.action->setVisible(true);
}

QWidget* LToolBar::MakeItemView(std::size_t index) {
    const ToolBarItem& row = m_items[index]->row;
    // A flexible space is an empty widget that takes all free width, pushing later items to the
    // right.
    if (row.kind == LToolBarKind::kFlexibleSpace) {
        auto* spacer = new QWidget(m_bar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return spacer;
    }
    LCocoaToolbarButton* button = nullptr;
    if (LToolBarKindIsSplit(row.kind) || LToolBarKindIsWhole(row.kind)) {
        auto* dropDown = new LCocoaDropDownButton(m_bar, row.kind);
        dropDown->SetDropDownCommand(m_items[index]->dropDownCommand);
        button = dropDown;
    } else {
        button = new LCocoaToolbarButton(m_bar, row.kind);
    }
    // The "command" property is what ButtonOf and HandleItemClick read back.
    button->setProperty("command", row.command);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(kIconSide, kIconSide));
    button->setIcon(IconOf(row.iconId));
    QFont font = button->font();
    font.setPointSizeF(11);
    button->setFont(font);
    QString label = LCStringToNSString(row.label ? row.label : "");
    button->setText(label);
    // Eight points of padding around the label. Example: a 30-point label on a plain button gives
    // max(38, 48) = 48.
    int width = std::max(QFontMetrics(font).horizontalAdvance(label) + 8, BaseWidth(row.kind));
    // Every button is 56 points high: 42 for the button area plus 14 for the label.
    button->setFixedSize(width, kButtonHeight + kLabelHeight);
    if (row.tooltip && row.tooltip[0]) button->setToolTip(LCStringToNSString(row.tooltip));
    if (LToolBarKindIsSelectable(row.kind)) m_bar->m_selectable->addButton(button);
    // The bar is the connection's context, so clicks stop once the destructor disconnects and
    // deletes it.
    QObject::connect(button, &QToolButton::clicked, m_bar, [this, button] { HandleItemClick(button); });
    return button;
}

void LToolBar::CreateItems() {
    LWindow* window = m_window ? m_window->Window() : nullptr;
    // An early return leaves m_itemsMade false, and per-command operations on the full form then
    // find nothing.
    if (m_itemsMade || !window || !window->IsOpen() || window->IsClosing() || m_items.empty()) return;
    LWindow* top = window->GetTopLevelWindow();
    if (!top) return;
    m_itemsMade = true;
    m_bar = new LCocoaToolbarImpl(this, m_identifier);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        LCocoaToolbarImpl::Entry entry;
        entry.item = i;
        // Separators are plain actions with no view; operations that need a view skip them.
        if (m_items[i]->row.kind == LToolBarKind::kSeparator) {
            entry.action = m_bar->addSeparator();
        } else {
            entry.view = MakeItemView(i);
            entry.action = m_bar->addWidget(entry.view);
        }
        m_bar->m_entries.push_back(entry);
    }
    top->SetToolbarView(m_bar);
}

const LCocoaToolbarImpl::Entry* LToolBar::EntryOf(std::int32_t command) const {
    if (!m_bar) return nullptr;
    for (const auto& entry : m_bar->m_entries)
        if (m_items[entry.item]->row.command == command && m_items[entry.item]->row.kind != LToolBarKind::kSeparator &&
            m_items[entry.item]->row.kind != LToolBarKind::kFlexibleSpace)
            return &entry;
    return nullptr;
}

LSmallToolBarButton* LToolBar::SmallButton(std::int32_t command) const {
    for (const auto& button : m_smallButtons)
        if (button->ControlId() == command) return button.get();
    return nullptr;
}

void LToolBar::HandleItemClick(QToolButton* button) {
    LWindow* window = m_window ? m_window->Window() : nullptr;
    if (!window || !window->IsOpen() || window->IsClosing() || !button || !button->isEnabled()) return;
    // Focus moves to the window's root view before the command is sent.
    if (QWidget* root = window->RootView()) root->setFocus();
    std::int32_t command = button->property("command").toInt();
    if (auto* dropDown = dynamic_cast<LCocoaDropDownButton*>(button); dropDown && dropDown->ArrowClicked())
        command = dropDown->DropDownCommand();
    window->SendCommand(static_cast<std::uint32_t>(command));
}

// ---- operations by command ----------------------------------------------------------------

void LToolBar::ShowItem(std::int32_t command, bool shown) {
    if (const auto* entry = EntryOf(command)) entry->action->setVisible(shown);
}

bool LToolBar::IsItemVisible(std::int32_t command) const {
    const auto* entry = EntryOf(command);
    return entry && entry->action->isVisible();
}

void LToolBar::EnableItem(std::int32_t command, bool enabled) {
    // Command 0 belongs to spacers and separators, so it is ignored.
    if (command == 0) return;
    if (m_smallBar) {
        if (LSmallToolBarButton* button = SmallButton(command)) button->Enable(enabled);
        return;
    }
    if (const auto* entry = EntryOf(command); entry && entry->view) entry->view->setEnabled(enabled);
}

bool LToolBar::IsItemEnabled(std::int32_t command) const {
    if (m_smallBar) {
        LSmallToolBarButton* button = SmallButton(command);
        return button && button->IsEnabled();
    }
    const auto* entry = EntryOf(command);
    return entry && entry->view && entry->view->isEnabled();
}

void LToolBar::SelectItem(std::int32_t command, bool selected) {
    const auto* entry = EntryOf(command);
    auto* button = entry ? qobject_cast<QToolButton*>(entry->view.data()) : nullptr;
    if (!button) return;
    // An exclusive group keeps one button on; lifting it lets the selection go.
    bool exclusive = m_bar->m_selectable->exclusive();
    if (!selected) m_bar->m_selectable->setExclusive(false);
    // setChecked does nothing on a button that cannot be checked, so it is made checkable for the
    // change. Afterwards it stays checkable only if it was before or is now selected. Example: a
    // plain button selected stays checkable; deselected, it goes back to its old setting.
    bool checkable = button->isCheckable();
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCheckable(checkable || selected);
    m_bar->m_selectable->setExclusive(exclusive);
    button->update();
}

bool LToolBar::IsItemSelected(std::int32_t command) const {
    const auto* entry = EntryOf(command);
    auto* button = entry ? qobject_cast<QToolButton*>(entry->view.data()) : nullptr;
    return button && button->isChecked();
}

void LToolBar::SetItemTooltip(std::int32_t command, const char* text) {
    QString tip = LCStringToNSString(text ? text : "");
    if (m_smallBar) {
        if (LSmallToolBarButton* button = SmallButton(command); button && button->View())
            button->View()->setToolTip(tip);
        return;
    }
    if (const auto* entry = EntryOf(command); entry && entry->view) entry->view->setToolTip(tip);
}

void LToolBar::SetItemLabel(std::int32_t command, const char* label) {
    const auto* entry = EntryOf(command);
    auto* button = entry ? qobject_cast<QToolButton*>(entry->view.data()) : nullptr;
    if (!button) return;
    QString text = LCStringToNSString(label ? label : "");
    button->setText(text);
    // The width follows the same rule as in MakeItemView, using the item's base width.
    int width =
        std::max(QFontMetrics(button->font()).horizontalAdvance(text) + 8, BaseWidth(m_items[entry->item]->row.kind));
    button->setFixedSize(width, kButtonHeight + kLabelHeight);
}

void LToolBar::SetDropDownCommand(std::int32_t command, std::int32_t dropDownCommand) {
    // The stored row is updated first, so a button built later gets the value; only the first item
    // with the command changes.
    for (auto& item : m_items) {
        if (item->row.command != command) continue;
        item->dropDownCommand = dropDownCommand;
        break;
    }
    // An existing button is updated as well.
    if (const auto* entry = EntryOf(command))
        if (auto* button = dynamic_cast<LCocoaDropDownButton*>(entry->view.data()))
            button->SetDropDownCommand(dropDownCommand);
}

bool LToolBar::GetDropDownItemRect(std::int32_t command, LRectangle& rect) const {
    rect = LRectangle();
    LWindow* window = m_window ? m_window->Window() : nullptr;
    const auto* entry = EntryOf(command);
    if (!window || !entry || !entry->view || !m_bar) return false;
    double scale = window->GetScaleFactor();
    // Across the window, from the toolbar's top edge.
    int left = entry->view->mapTo(entry->view->window(), QPoint(0, 0)).x();
    rect.left = static_cast<int>(std::lround(left * scale));
    rect.top = 0;
    rect.right = static_cast<int>(std::lround((left + entry->view->width()) * scale));
    rect.bottom = static_cast<int>(std::lround(entry->view->height() * scale));
    return true;
}

bool LToolBar::ShowPopupMenuAtItem(std::int32_t command) {
    auto* menu = qobject_cast<QMenu*>(m_popupMenu.Menu());
    const auto* entry = EntryOf(command);
    if (!menu || !entry || !entry->view) return false;
    // The menu opens at the item's bottom-left corner.
    menu->popup(entry->view->mapToGlobal(QPoint(0, entry->view->height())));
    return true;
}

// ---- the small form -------------------------------------------------------------------------

bool LToolBar::CreateSmallIconBar(LWindow* window, std::int64_t barId, const ToolBarItem* items, std::size_t count,
                                  const LKeyToCommandMap* keys, std::size_t keyCount) {
    // The bar control with barId must already exist; its height becomes the side of each square
    // button.
    if (!window || !window->RootView() || m_created || !LGetControl(window->RootView(), barId)) return false;
    m_created = true;
    m_smallBar = true;
    m_barId = barId;
    m_window = window->Anchor();
    AddItems(items, count, keys, keyCount);
    int x = 0, y = 0, width = 0, side = 0;
    LGetControlRect(window, barId, x, y, width, side);
    for (const auto& item : m_items) {
        const ToolBarItem& row = item->row;
        if (row.kind == LToolBarKind::kFlexibleSpace || row.kind == LToolBarKind::kSeparator) {
            // Spacers and separators leave a gap of half a side. Example: side 24 with rows A,
            // separator, B puts B 36 to the right of A.
            x += side / 2;
            continue;
        }
        auto button = std::make_unique<LSmallToolBarButton>(IconOf(row.iconId));
        LCocoaPaintControlImpl* view = LCreatePaintControlView(window, row.command);
        // A row whose view cannot be made is skipped and x does not move.
        if (!view) continue;
        LSetViewRect(window, view, x, y, side, side);
        button->AttachView(window, view);
        if (row.tooltip && row.tooltip[0]) view->setToolTip(LCStringToNSString(row.tooltip));
        m_smallButtons.push_back(std::move(button));
        x += side;
    }
    if (m_backgroundPainterWanted) {
        m_backgroundPainter = std::make_unique<LCustomToolBarSmallIconsBackgroundPainter>();
        // A painter that cannot attach to the bar is dropped, so no background is drawn.
        if (!m_backgroundPainter->Attach(window, barId)) m_backgroundPainter.reset();
    }
    return true;
}

void LToolBar::LayoutSmallIconBar() {
    LWindow* window = m_window ? m_window->Window() : nullptr;
    if (!m_smallBar || !window) return;
    int x = 0, y = 0, width = 0, side = 0;
    LGetControlRect(window, m_barId, x, y, width, side);
    std::size_t next = 0;
    for (const auto& item : m_items) {
        // Any row with command 0 counts as a gap here, and each gap is 6 wide.
        if (item->row.command == 0) {
            x += 6;
            continue;
        }
        if (next >= m_smallButtons.size()) break;
        LSmallToolBarButton& button = *m_smallButtons[next];
        // Rows with no small button of their own are skipped without moving x, which keeps
        // m_smallButtons and m_items in step.
        if (button.ControlId() != item->row.command) continue;
        ++next;
        if (button.View()) LSetViewRect(window, button.View(), x, y, side, side);
        x += side;
    }
}
