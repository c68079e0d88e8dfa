/*
 * Paints and handles the pointer for three controls: a scrolling list of programs, a "Featured
 * Tasks" strip and a logo image. Entries and items keep pointers to catalogue programs and tasks,
 * so those must outlive the panels. Each paint pass stores the rectangles that EntryAt and ItemAt
 * hit-test, so hit tests follow the last layout. Choices go to the listener through
 * OnActivateItem: code 1 for a button or featured task, code 2 for the body of an entry. Right
 * clicks call OnLaunchMenu before the pop-up menu shows. The logo's single-shot timer sends its
 * rest command 500 ms after it is started.
 */
#include "app/dialogs/other_programs/other_programs_panels.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/window/menus.h"

namespace {

// Colours for program names, featured-task links and bullets, hot task text and action labels, the
// strip's frame, and the hot entry's description.
constexpr QColor kSuiteNameColour(17, 34, 204);
constexpr QColor kSuiteLinkColour(0, 50, 198);
constexpr QColor kSuiteHotTaskColour(30, 144, 0);
constexpr QColor kSuiteFrameColour(137, 140, 149);
constexpr QColor kSuiteHotDescriptionColour(10, 48, 0);

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int SuiteRound(double value) {
    return static_cast<int>(std::lround(value));
}

// A null program is never this program's own entry. An own entry is skipped in painting, so its
// rect stays empty and it is never hit.
bool SuiteIsOwn(const LSuiteProgram* program) {
    return program && std::strcmp(program->key, kLSuiteOwnKey) == 0;
}

// Each component times the factor, at most 255.
QColor SuiteScaled(const QColor& base, double factor) {
    // Only the top is capped. The factors in use are 1.05 and 0.87; for example, (83, 215, 192)
    // times 0.87 gives (72, 187, 167).
    auto part = [factor](int c) { return std::min(255, SuiteRound(c * factor)); };
    return QColor(part(base.red()), part(base.green()), part(base.blue()));
}

QColor SuiteShifted(const QColor& base, int dr, int dg, int db) {
    // Both ends are clamped. For example, the pressed shift (-10, -40, -30) on (83, 215, 92) gives
    // (73, 175, 62).
    auto part = [](int c) { return std::clamp(c, 0, 255); };
    return QColor(part(base.red() + dr), part(base.green() + dg), part(base.blue() + db));
}

LGuiColorAlpha SuiteColour(const QColor& colour) {
    // Only red, green and blue are passed on, so any alpha in the QColor is dropped.
    return LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(colour.red(), colour.green(), colour.blue()));
}

// Does nothing without a window. Callers notify the listener first, so its pending choice is set
// before the menu appears.
void SuiteLaunchMenu(LWindow* window) {
    if (!window) return;
    LPopupMenu menu;
    menu.Create(window, "");
    menu.AddItem(kLSuiteCommandLaunch, "Launch...");
    menu.TrackAtMouse(window, false);
}

LSuiteChoice SuiteChoiceOf(const LSuiteProgramEntry& entry) {
    // An entry's own button has no task, so the choice's task is null.
    return {entry.program, nullptr, entry.installed};
}

LSuiteChoice SuiteChoiceOf(const LSuiteTaskItem& item) {
    return {item.program, item.task, item.installed};
}

}  // namespace

std::string LSuiteButtonToolTip(const LSuiteProgram& program, bool installed) {
    // A program without a Linux build gets the web-page tooltip, even on its button.
    if (!LSuiteHasLinuxBuild(program.key)) return LSuitePageToolTip(program);
    return std::string(installed ? "Click to run " : "Click to install and run ") + program.name;
}

std::string LSuitePageToolTip(const LSuiteProgram& program) {
    return std::string("Click to visit the webpage for ") + program.name;
}

// ---- the program list -------------------------------------------------------------------

void LSuiteProgramPanel::Clear() {
    // m_pressed points into m_entries, so it is dropped before the vector is cleared.
    m_pressed = nullptr;
    m_entries.clear();
}

void LSuiteProgramPanel::Add(const LSuiteTask& task, const LSuiteProgram& program, bool installed) {
    // Inserting into m_entries may reallocate it, which would leave m_pressed dangling, so the
    // pointer is dropped first.
    m_pressed = nullptr;
    // Entries are matched by the program's address, not by its key.
    auto same = std::find_if(m_entries.begin(), m_entries.end(),
                             [&](const LSuiteProgramEntry& e) { return e.program == &program; });
    if (same == m_entries.end()) {
        LSuiteProgramEntry entry;
        entry.program = &program;
        entry.installed = installed;
        // A new entry goes before the first entry that LSuiteEntryGoesBefore says it precedes, or
        // at the end if there is none. This keeps the list ordered as it is built.
        auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const LSuiteProgramEntry& e) {
            return LSuiteEntryGoesBefore(program, installed, *e.program, e.installed);
        });
        same = m_entries.insert(at, std::move(entry));
    }
    LSuiteTaskItem item;
    item.task = &task;
    item.program = &program;
    // The task takes the entry's installed flag, not the argument. The flag given with a program's
    // first task wins for the entry and all of its tasks.
    item.installed = same->installed;
    same->tasks.push_back(item);
}

void LSuiteProgramPanel::Refresh() {
    // Measuring and the scroll reset happen only once the panel has an outer view; Redraw runs in
    // every case.
    if (QWidget* outer = OuterView()) {
        Measure();
        if (auto* scroll = ScrollView()) {
            scroll->verticalScrollBar()->setValue(0);
            scroll->horizontalScrollBar()->setValue(0);
        }
        outer->update();
    }
    Redraw();
}

// Serves both layout (measuring, with no painter) and painting. Rects are stored in content
// coordinates and shifted by the scroll only when drawn.
void LSuiteProgramPanel::Content(LPaintContext* context, int* height, int* width, bool measuring) {
    LWindow* window = Window();
    if (!window || !context) return;
    const double cw = window->CharWidthPixels();
    const double ch = window->CharHeightPixels();
    // u is the vertical padding: half of it above the first entry, a whole u added to each entry,
    // and half below the last.
    const double u = 0.7 * ch;
    const int contentWidth = GetVisibleWidth();
    const int scrollY = GetScrollY();
    QPainter* painter = measuring ? nullptr : context->Painter();
    if (painter) painter->fillRect(QRect(0, 0, *width, *height), Qt::white);

    LGuiFont nameFont, hotNameFont, textFont;
    nameFont.CreateSystemFont(View(), 4, false, false);
    hotNameFont.CreateSystemFont(View(), 4, false, true);
    textFont.CreateSystemFont(View(), 0, false, false);
    const int x = SuiteRound(1.5 * cw);
    const int buttonHeight = SuiteRound(1.8 * ch);
    double y = u / 2;
    for (LSuiteProgramEntry& entry : m_entries) {
        if (SuiteIsOwn(entry.program)) continue;
        int nameWidth = 0, nameHeight = 0, textWidth = 0, textHeight = 0;
        context->font = entry.hot ? hotNameFont : nameFont;
        context->MeasureText(entry.program->name, contentWidth, &nameWidth, &nameHeight);
        context->font = textFont;
        // Descriptions wrap 16 character widths short of the full width, leaving room for the
        // button. The width is at least 1, even in a very narrow view.
        const int textArea = std::max(1, contentWidth - SuiteRound(16 * cw));
        context->MeasureText(entry.program->description, textArea, &textWidth, &textHeight);
        // Example with ch = 16: u = 11.2. A 20 px name plus 1 plus a 32 px description gives 53,
        // which beats 28.8, so the height is 64.
        const int entryHeight = SuiteRound(std::max<double>(nameHeight + 1 + textHeight, 1.8 * ch) + u);
        const int top = SuiteRound(y);
        entry.rect = QRect(x, top, contentWidth, entryHeight);
        // Example with cw = 8: the button is 88 px wide and starts 104 px left of the content's
        // right edge. With a 29 px button in a 64 px entry, it sits 17 px below the entry's top.
        entry.button = QRect(contentWidth - SuiteRound(13 * cw), top + (entryHeight - buttonHeight) / 2,
                             SuiteRound(11 * cw), buttonHeight);
        y += entryHeight;
        // Entries that start below the area are not drawn; those above it
        // are measured only.
        if (!painter || top - scrollY > *height || top + entryHeight < scrollY) continue;
        const int drawTop = top - scrollY;
        context->font = entry.hot ? hotNameFont : nameFont;
        context->textColour = SuiteColour(kSuiteNameColour);
        context->DrawText(entry.program->name, x, drawTop, contentWidth, nameHeight, 0, 0, 1, 0);
        context->font = textFont;
        context->textColour = SuiteColour(entry.hot ? kSuiteHotDescriptionColour : QColor(Qt::black));
        context->DrawText(entry.program->description, x, drawTop + nameHeight + 1, textArea, textHeight, 0, 0, 1, 0);
        PaintButton(*painter, entry, entry.button.translated(0, -scrollY));
        context->font = textFont;
        context->textColour = SuiteColour(QColor(Qt::white));
        const QRect label = entry.button.translated(0, -scrollY);
        // The label comes from LSuiteActionLabel and so depends on the program key and whether the
        // program is installed.
        context->DrawText(LSuiteActionLabel(entry.program->key, entry.installed), label.x(), label.y(), label.width(),
                          label.height(), 1, 1, 0, 3);
    }
    if (measuring) {
        *height = SuiteRound(y + u / 2);
        *width = contentWidth;
        m_measuredWidth = contentWidth;
    } else if (contentWidth != m_measuredWidth && View()) {
        // Measured before the scroll view had its final width (a window not
        // shown yet): measure again at this width once this pass is over.
        m_measuredWidth = contentWidth;
        // Deferred with a zero timer so that Measure does not run inside this pass. Because View()
        // is the context object, Qt drops the call if the view is destroyed first.
        QTimer::singleShot(0, View(), [this] { Measure(); });
    }
}

void LSuiteProgramPanel::Measure() {
    int x = 0, y = 0, w = 0, h = 0;
    // Re-applies the control's current frame rectangle to itself.
    GetFrame(&x, &y, &w, &h);
    SetRect(x, y, w, h);
}

void LSuiteProgramPanel::PaintButton(QPainter& painter, const LSuiteProgramEntry& entry, const QRect& rect) const {
    // Installed programs get a teal button, others green. Pressing darkens the button and lightens
    // its border; hovering lifts each component by 30.
    QColor base = entry.installed ? QColor(83, 215, 192) : QColor(83, 215, 92);
    QColor border(129, 130, 135);
    if (entry.pressed) {
        base = SuiteShifted(base, -10, -40, -30);
        border = QColor(209, 209, 209);
    } else if (entry.buttonHot) {
        base = SuiteShifted(base, 30, 30, 30);
    }
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, SuiteScaled(base, 1.05));
    gradient.setColorAt(1, SuiteScaled(base, 0.87));
    painter.save();
    painter.setPen(QPen(border, 1));
    painter.setBrush(gradient);
    // The half-pixel inset puts the 1 px pen on whole pixels inside the rect.
    painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void LSuiteProgramPanel::ToContent(int& x, int& y) const {
    // The pointer comes in pixels of the visible area.
    x += GetScrollX();
    // Every mouse handler calls this first, because the stored rects are in content coordinates.
    y += GetScrollY();
}

LSuiteProgramEntry* LSuiteProgramPanel::EntryAt(int x, int y) {
    // Returns the first entry in list order. Entries are laid out one below the next, so their
    // rects do not overlap.
    for (LSuiteProgramEntry& entry : m_entries)
        if (!SuiteIsOwn(entry.program) && entry.rect.contains(x, y)) return &entry;
    return nullptr;
}

void LSuiteProgramPanel::SetHot(LSuiteProgramEntry* hot, bool onButton) {
    bool changed = false;
    for (LSuiteProgramEntry& entry : m_entries) {
        // At most one entry is hot, and its button can be hot only while the entry is.
        const bool isHot = &entry == hot;
        const bool buttonHot = isHot && onButton;
        changed |= entry.hot != isHot || entry.buttonHot != buttonHot;
        entry.hot = isHot;
        entry.buttonHot = buttonHot;
    }
    QWidget* view = View();
    if (hot && view) {
        // The cursor and tooltip are set on every call; a redraw happens only when a flag changed.
        SetCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const std::string tip =
            onButton ? LSuiteButtonToolTip(*hot->program, hot->installed) : LSuitePageToolTip(*hot->program);
        view->setToolTip(QString::fromStdString(tip));
    } else if (view) {
        SetCursor(Qt::ArrowCursor);
        view->setToolTip({});
    }
    if (changed) Redraw();
}

void LSuiteProgramPanel::OnMouseMove(int x, int y) {
    ToContent(x, y);
    LSuiteProgramEntry* entry = EntryAt(x, y);
    // The button counts as hot only when the point is inside both the entry and its button.
    SetHot(entry, entry && entry->button.contains(x, y));
}

void LSuiteProgramPanel::OnMouseLeave() {
    // Clears every pressed flag, not just the one m_pressed points to.
    for (LSuiteProgramEntry& entry : m_entries)
        entry.pressed = false;
    m_pressed = nullptr;
    SetHot(nullptr, false);
}

void LSuiteProgramPanel::OnLButtonDown(int x, int y) {
    ToContent(x, y);
    LSuiteProgramEntry* entry = EntryAt(x, y);
    if (!entry) return;
    // A press on the button is only armed here, with the mouse captured so the release arrives
    // even outside the panel.
    if (entry->button.contains(x, y)) {
        entry->pressed = true;
        m_pressed = entry;
        CaptureMouse();
        Redraw();
        return;
    }
    // A press on the rest of the entry activates at once with code 2, without waiting for the
    // release.
    m_listener->OnActivateItem(2, SuiteChoiceOf(*entry));
}

void LSuiteProgramPanel::OnLButtonUp(int x, int y) {
    ToContent(x, y);
    LSuiteProgramEntry* pressed = m_pressed;
    m_pressed = nullptr;
    // The capture is released on every button-up, even with nothing pressed.
    ReleaseMouse();
    if (!pressed) return;
    pressed->pressed = false;
    Redraw();
    // Dragging off the button before the release cancels the click.
    if (pressed->button.contains(x, y)) m_listener->OnActivateItem(1, SuiteChoiceOf(*pressed));
}

void LSuiteProgramPanel::OnRButtonDown(int x, int y) {
    ToContent(x, y);
    LSuiteProgramEntry* entry = EntryAt(x, y);
    // Only the button area offers the menu; a right click elsewhere in the entry does nothing.
    if (entry && entry->button.contains(x, y)) ShowLaunchMenu(*entry);
}

void LSuiteProgramPanel::ShowLaunchMenuForHovered() {
    for (const LSuiteProgramEntry& entry : m_entries)
        if (entry.hot) return ShowLaunchMenu(entry);
}

void LSuiteProgramPanel::ShowLaunchMenu(const LSuiteProgramEntry& entry) {
    // The listener is told before the menu is tracked, so the "Launch..." command finds the right
    // pending choice.
    m_listener->OnLaunchMenu(SuiteChoiceOf(entry));
    SuiteLaunchMenu(Window());
}

// ---- the featured strip ------------------------------------------------------------------

void LSuiteFeaturedTasksPanel::Clear() {
    // m_pressed points into m_items, so it is dropped before the vector is cleared.
    m_pressed = nullptr;
    m_items.clear();
}

void LSuiteFeaturedTasksPanel::Add(const LSuiteTask& task, const LSuiteProgram& program, bool installed) {
    // push_back may reallocate m_items, so m_pressed is dropped. Items are not merged and keep the
    // order they were added in.
    m_pressed = nullptr;
    LSuiteTaskItem item;
    item.task = &task;
    item.program = &program;
    item.installed = installed;
    m_items.push_back(item);
}

void LSuiteFeaturedTasksPanel::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter) return;
    const int width = PixelWidth();
    const int height = PixelHeight();
    // A 1 px frame in the frame colour, with a white interior filled over it.
    painter->fillRect(QRect(0, 0, width, height), kSuiteFrameColour);
    painter->fillRect(QRect(1, 1, width - 2, height - 2), Qt::white);

    LGuiFont heading, text, hotText;
    heading.CreateSystemFont(View(), 0, true, false);
    text.CreateSystemFont(View(), -2, false, false);
    hotText.CreateSystemFont(View(), -2, false, true);
    int headingWidth = 0, headingHeight = 0;
    context.font = heading;
    context.textColour = SuiteColour(QColor(Qt::black));
    context.MeasureText("Featured Tasks", 0, &headingWidth, &headingHeight);
    context.DrawText("Featured Tasks", 10, 2, width - 12, headingHeight, 0, 0, 0, 3);

    // Example: a 16 px heading puts the first row at y = 24. A 14 px row moves the next one to 44.
    int y = 8 + headingHeight;
    for (LSuiteTaskItem& item : m_items) {
        if (SuiteIsOwn(item.program)) continue;
        // Without a task, the program's name is the label.
        const char* label = item.task ? item.task->task : item.program->name;
        context.font = item.hot ? hotText : text;
        int textWidth = 0, textHeight = 0;
        context.MeasureText(label, 0, &textWidth, &textHeight);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(kSuiteLinkColour);
        // A 6 px dot at (19.5, y + 3.5), left of the label's x of 30.
        painter->drawEllipse(QRectF(18 + 1.5, y + 2 + 1.5, 6, 6));
        painter->restore();
        context.textColour = SuiteColour(item.hot ? kSuiteHotTaskColour : kSuiteLinkColour);
        context.DrawText(label, 30, y, textWidth + 2, textHeight, 0, 0, 0, 0);
        context.font = text;
        context.textColour = SuiteColour(kSuiteHotTaskColour);
        const char* action = LSuiteActionLabel(item.program->key, item.installed);
        int actionWidth = 0, actionHeight = 0;
        context.MeasureText(action, 0, &actionWidth, &actionHeight);
        // The action label starts 20 px after the task label's end, which is at 30 + textWidth.
        context.DrawText(action, textWidth + 50, y, actionWidth + 2, actionHeight, 0, 0, 0, 0);
        // The clickable row runs from x = 30 to the panel's right edge. It is set only while
        // painting, so an item is never hit before its first paint.
        item.rect = QRect(30, y, std::max(0, width - 30), textHeight);
        y += textHeight + 6;
    }
}

LSuiteTaskItem* LSuiteFeaturedTasksPanel::ItemAt(int x, int y) {
    for (LSuiteTaskItem& item : m_items)
        if (!SuiteIsOwn(item.program) && item.rect.contains(x, y)) return &item;
    return nullptr;
}

void LSuiteFeaturedTasksPanel::SetHot(LSuiteTaskItem* hot) {
    bool changed = false;
    for (LSuiteTaskItem& item : m_items) {
        changed |= item.hot != (&item == hot);
        // Every item's tooltip is the button tooltip, because a featured item always runs the
        // action.
        item.hot = &item == hot;
    }
    if (QWidget* view = View()) {
        SetCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
        view->setToolTip(hot ? QString::fromStdString(LSuiteButtonToolTip(*hot->program, hot->installed)) : QString());
    }
    if (changed) Redraw();
}

void LSuiteFeaturedTasksPanel::OnMouseMove(int x, int y) {
    SetHot(ItemAt(x, y));
}

void LSuiteFeaturedTasksPanel::OnMouseLeave() {
    m_pressed = nullptr;
    SetHot(nullptr);
}

void LSuiteFeaturedTasksPanel::OnLButtonDown(int x, int y) {
    // No mouse capture; the item under the press is only remembered.
    m_pressed = ItemAt(x, y);
}

void LSuiteFeaturedTasksPanel::OnLButtonUp(int x, int y) {
    LSuiteTaskItem* pressed = m_pressed;
    m_pressed = nullptr;
    // Runs only when the press and the release land on the same item.
    if (pressed && pressed == ItemAt(x, y)) m_listener->OnActivateItem(1, SuiteChoiceOf(*pressed));
}

void LSuiteFeaturedTasksPanel::OnRButtonDown(int x, int y) {
    LSuiteTaskItem* item = ItemAt(x, y);
    // Any item offers the menu, not just part of one.
    if (!item) return;
    m_listener->OnLaunchMenu(SuiteChoiceOf(*item));
    SuiteLaunchMenu(Window());
}

// ---- the logo ----------------------------------------------------------------------------

LSuiteLogo::LSuiteLogo(std::uint32_t clickCommand, std::uint32_t restCommand)
    : m_clickCommand(clickCommand),
      m_restCommand(restCommand) {
    // A single shot: it fires once, 500 ms after each start.
    m_rest.setSingleShot(true);
    m_rest.setInterval(500);
    // The lambda captures this; the destructor stops the timer so it cannot fire on a dying
    // control.
    QObject::connect(&m_rest, &QTimer::timeout, [this] { SendCommand(m_restCommand); });
}

LSuiteLogo::~LSuiteLogo() {
    m_rest.stop();
}

bool LSuiteLogo::LoadImage(int resourceId) {
    char name[16];
    // The resource name is the id in decimal, for example 214 becomes "214". Sixteen bytes hold
    // any int and its terminator.
    std::snprintf(name, sizeof name, "%d", resourceId);
    return LLoadResourceImage(m_image, name);
}

void LSuiteLogo::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter || m_image.IsEmpty()) return;
    const QImage& image = m_image.Image();
    // Scaled to fit, centred, its proportions kept.
    const QSize size = image.size().scaled(PixelWidth(), PixelHeight(), Qt::KeepAspectRatio);
    const QRect target((PixelWidth() - size.width()) / 2, (PixelHeight() - size.height()) / 2, size.width(),
                       size.height());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
    painter->restore();
}

void LSuiteLogo::OnMouseEnter() {
    SetCursor(Qt::PointingHandCursor);
    m_rest.start();
}

void LSuiteLogo::OnMouseMove(int /*x*/, int /*y*/) {
    // A move restarts the timer only after it has fired, so while the pointer keeps moving the
    // rest command repeats about every 500 ms.
    if (!m_rest.isActive()) m_rest.start();
}

void LSuiteLogo::OnMouseLeave() {
    m_rest.stop();
    SetCursor(Qt::ArrowCursor);
    if (onLeave) onLeave();
}

void LSuiteLogo::OnLButtonUp(int x, int y) {
    // A release outside the control, after dragging out of it, sends nothing.
    if (x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight()) SendCommand(m_clickCommand);
}
