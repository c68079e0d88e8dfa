/*
 * Free functions that create and drive choice controls by window and id: up-downs, volume sliders,
 * pull-down lists, image controls and progress bars. Each lookup takes the window's root view,
 * finds the control by id and casts it to the expected type. A missing window, root or control, or
 * a control of another kind, makes a setter do nothing and a getter answer a fallback such as -1,
 * 0 or null. The DefaultRect and unplaced creators put a control at kUnplacedChoice, above the
 * root view's top edge, for later placement.
 */
#include "ui/controls/choices/control_api_choices.h"

#include <QPixmap>

#include <cmath>

#include "audio/engine/audio_devices.h"
#include "platform/windowing/screen_space.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/controls/levels/progress_bar.h"
#include "ui/controls/choices/pull_down.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/choices/up_down.h"
#include "ui/controls/text/value_formatter.h"
#include "ui/controls/levels/volume_slider.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_image.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

namespace {

// y = -300 lies above the root view's top, so the control stays out of sight until it is moved. It
// is 500 by 30.
const QRect kUnplacedChoice(0, -300, 500, 30);
// The size of the buffer that LPullDownListGetSelectedText fills.
constexpr std::size_t kChoiceTextSize = 260;

QWidget* ChoiceRoot(LWindow* window) {
    return window ? window->RootView() : nullptr;
}

// dynamic_cast makes an id that names a control of another kind answer null, so callers treat it
// as missing.
template <typename Control> Control* FindChoice(LWindow* window, std::int64_t id) {
    QWidget* root = ChoiceRoot(window);
    return root ? dynamic_cast<Control*>(LGetControl(root, id)) : nullptr;
}

// The one conversion of a creation rectangle in points: its edges moved to
// the nearest backing pixel.
QRect AlignedCreationRect(const QWidget* root, int x, int y, int w, int h) {
    return vd::windowing::BackingAlignedRect(QRectF(x, y, w, h), LGetBackingScaleFactor(root)).toRect();
}

// 1.29 character heights, in points.
int UpDownHeight(LWindow* window) {
    // The height is rounded to whole pixels first, then turned into points. Example: a character
    // height of 16 pixels gives 20.64 + 0.5, cut to 21 pixels; at scale 2 that is 10.5, which
    // rounds to 11 points.
    const int pixels = static_cast<int>(1.29 * window->CharHeightPixels() + 0.5);
    return static_cast<int>(std::lround(pixels / window->GetScaleFactor()));
}

LCocoaInputUpDownImpl* MakeUpDown(LWindow* window, std::int64_t id, const LTextInputStyle* style, const QRect& rect) {
    auto* upDown = new LCocoaInputUpDownImpl(window, ChoiceRoot(window), rect);
    upDown->setID(id);
    // Typing, a click on the arrows and the clamp when editing ends report
    // the up-down's own id; a value set (the Up and Down keys, the program)
    // still names the field, id + 1.
    LSetViewCommandId(upDown->textField(), static_cast<std::uint32_t>(id), LCommandKey::kControl);
    // Read-only only when a style is given and asks for it.
    if (style && style->readOnly) upDown->setReadOnly(true);
    return upDown;
}

LCocoaPullDownListImpl* MakePullDown(LWindow* window, std::int64_t id, const QRect& rect) {
    auto* list = new LCocoaPullDownListImpl(window, ChoiceRoot(window), rect);
    list->setMenuDelegate(std::make_unique<LCocoaPullDownListMenuDelegate>(list, window));
    list->setID(id);
    // The selection command starts as the list's own id, so a choice reports that id until
    // LPullDownListSetSelectionCommand changes it.
    list->setSelectionChangeCommand(static_cast<std::int32_t>(id));
    list->show();
    return list;
}

LCocoaImageControlImpl* MakeImageControl(LWindow* window, std::int64_t id, int resourceId, int x, int y, int w, int h) {
    QWidget* root = ChoiceRoot(window);
    if (!root) return nullptr;
    // Image controls are made from pixels of the window's client area, which
    // on a top-level window begins above the root view, under the toolbar.
    if (window->IsTopLevel()) y -= window->ToolbarHeight();
    const double scale = window->GetScaleFactor();
    // Example: at scale 2, a width of 101 pixels becomes 50.5, which rounds to 51 points.
    auto points = [scale](int pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    auto* image = new LCocoaImageControlImpl(QRect(points(x), points(y), points(w), points(h)), root);
    LSetViewTag(image, id);
    // A resource id of 0 or below leaves the control without an image.
    if (resourceId > 0) image->SetImageWithResourceId(resourceId);
    image->show();
    return image;
}

}  // namespace

// ---- up-down and volume slider -------------------------------------------------------------

LCocoaInputUpDownImpl* LCreateUpDownDefaultRect(LWindow* window, std::int64_t id, const LTextInputStyle* style) {
    if (!ChoiceRoot(window)) return nullptr;
    // The default up-down is 13 points wide; its height still follows the window's character
    // height.
    return MakeUpDown(window, id, style, QRect(0, -300, 13, UpDownHeight(window)));
}

LCocoaInputUpDownImpl* LCreateUpDown(LWindow* window, std::int64_t id, const LTextInputStyle* style, int x, int y,
                                     int w) {
    QWidget* root = ChoiceRoot(window);
    if (!root) return nullptr;
    // Callers give only the width; the height always comes from UpDownHeight.
    return MakeUpDown(window, id, style, AlignedCreationRect(root, x, y, w, UpDownHeight(window)));
}

void LSetUpDownRange(LWindow* window, std::int64_t id, double minimum, double maximum, double step) {
    if (auto* upDown = FindChoice<LCocoaInputUpDownImpl>(window, id)) {
        upDown->setMin(minimum);
        upDown->setMax(maximum);
        upDown->setStep(step);
    }
}

void LSetUpDownValue(LWindow* window, std::int64_t id, double value) {
    if (auto* upDown = FindChoice<LCocoaInputUpDownImpl>(window, id)) upDown->setValue(value);
}

int LGetUpDownValue(LWindow* window, std::int64_t id) {
    auto* upDown = FindChoice<LCocoaInputUpDownImpl>(window, id);
    if (!upDown) return 0;
    const double value = upDown->value();
    // The value is clamped to the range, then cut toward zero. Example: with range 0 to 10, 12.7
    // answers 10 and 3.9 answers 3.
    return static_cast<int>(value <= upDown->min() ? upDown->min() : std::min(value, upDown->max()));
}

void LSetControlCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    // The command is set on whatever view LGetControlDocumentView answers for the id, under the
    // generic control key.
    if (QWidget* view = LGetControlDocumentView(window, id)) LSetViewCommandId(view, command, LCommandKey::kControl);
}

LCocoaVolumeSliderImpl* LCreateVolumeSlider(LWindow* window, std::int64_t id) {
    QWidget* root = ChoiceRoot(window);
    if (!root) return nullptr;
    auto* slider = new LCocoaVolumeSliderImpl(root, kUnplacedChoice);
    slider->SetID(id);
    slider->show();
    return slider;
}

// ---- pull-down lists --------------------------------------------------------------------------

LCocoaPullDownListImpl* LCreatePullDownListDefaultRect(LWindow* window, std::int64_t id) {
    if (!ChoiceRoot(window)) return nullptr;
    return MakePullDown(window, id, kUnplacedChoice);
}

LCocoaPullDownListImpl* LCreatePullDownList(LWindow* window, std::int64_t id, int x, int y, int w, int h) {
    QWidget* root = ChoiceRoot(window);
    if (!root) return nullptr;
    // The list is made three points taller than asked.
    return MakePullDown(window, id, AlignedCreationRect(root, x, y, w, h + 3));
}

int LPullDownListAddItem(LWindow* window, std::int64_t id, const char* text) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    return list ? list->addItem(text) : -1;
}

int LPullDownListAddItemWithData(LWindow* window, std::int64_t id, const char* text, std::int64_t data) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    return list ? list->addItem(text, data) : -1;
}

void LPullDownListAddItems(LWindow* window, std::int64_t id, const char* const* texts) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    if (!list || !texts) return;
    // texts is a null-terminated array; adding stops at the first null pointer.
    for (; *texts; ++texts)
        list->addItem(*texts);
}

void LPullDownListDeleteAll(LWindow* window, std::int64_t id) {
    if (auto* list = FindChoice<LCocoaPullDownListImpl>(window, id)) list->deleteAllItems();
}

void LPullDownListSelectIndex(LWindow* window, std::int64_t id, int index) {
    if (auto* list = FindChoice<LCocoaPullDownListImpl>(window, id)) list->selectAtIndex(index);
}

void LPullDownListSelectItem(LWindow* window, std::int64_t id, const LPullDownItem& item) {
    // Only the item's index is used.
    LPullDownListSelectIndex(window, id, item.index);
}

int LPullDownListGetSelectedIndex(LWindow* window, std::int64_t id) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    return list ? list->getSelectedItem() : -1;
}

LPullDownItem LPullDownListGetSelectedItem(LWindow* window, std::int64_t id) {
    // The second field is always 0 here; an item's data is read with LPullDownListGetItemData.
    return LPullDownItem{LPullDownListGetSelectedIndex(window, id), 0};
}

char* LPullDownListGetSelectedText(LWindow* window, std::int64_t id, char* buffer) {
    // A null buffer answers null before any lookup.
    if (!buffer) return nullptr;
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    const int selected = list ? list->getSelectedItem() : -1;
    // The selected index counts items only, so it is turned into a row before the text is read.
    // With no list, or nothing selected, an empty text is written.
    return LTextFieldGetText(selected >= 0 ? list->itemText(LLogicalToRow(list, selected)) : QString(), buffer,
                             kChoiceTextSize);
}

void LPullDownListSelectByText(LWindow* window, std::int64_t id, const char* text) {
    if (auto* list = FindChoice<LCocoaPullDownListImpl>(window, id)) list->selectWithTitle(text);
}

void LPullDownListSetItemData(LWindow* window, std::int64_t id, int index, std::int64_t data) {
    if (auto* list = FindChoice<LCocoaPullDownListImpl>(window, id)) list->setItemData(data, index);
}

std::int64_t LPullDownListGetItemData(LWindow* window, std::int64_t id, int index) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    return list ? list->getItemDataAtIndex(index) : 0;
}

int LPullDownListFindData(LWindow* window, std::int64_t id, std::int64_t data) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    return list ? list->findItemWithData(data) : -1;
}

void LPullDownListSetSelectionCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (auto* list = FindChoice<LCocoaPullDownListImpl>(window, id))
        list->setSelectionChangeCommand(static_cast<std::int32_t>(command));
}

void LPullDownListFillPlaybackDevices(LWindow* window, std::int64_t id) {
    auto* list = FindChoice<LCocoaPullDownListImpl>(window, id);
    if (!list) return;
    // The list is emptied first, so the default entry is always item 0 and the devices follow in
    // the order listed.
    list->deleteAllItems();
    list->addItem(kDefaultPlaybackDeviceName);
    for (const LAudioDeviceEntry& device : LListOutputDevices()) {
        // Devices with an empty name are skipped, so item indexes need not match device positions.
        if (!device.name.empty()) list->addItem(device.name.c_str());
    }
}

// ---- image controls ---------------------------------------------------------------------------

LCocoaImageControlImpl* LCreateImageControlWithResource(LWindow* window, std::int64_t id, int resourceId, int x, int y,
                                                        int w, int h) {
    return MakeImageControl(window, id, resourceId, x, y, w, h);
}

LCocoaImageControlImpl* LCreateImageControlDefaultRect(LWindow* window, std::int64_t id) {
    // The unplaced rectangle goes through the same pixel-to-point conversion and toolbar offset as
    // a caller's rectangle.
    return MakeImageControl(window, id, 0, kUnplacedChoice.x(), kUnplacedChoice.y(), kUnplacedChoice.width(),
                            kUnplacedChoice.height());
}

LCocoaImageControlImpl* LCreateImageControl(LWindow* window, std::int64_t id, int x, int y, int w, int h) {
    return MakeImageControl(window, id, 0, x, y, w, h);
}

LCocoaImageControlImpl* LCreateImageControlUnplaced(LWindow* window, std::int64_t id) {
    return LCreateImageControlDefaultRect(window, id);
}

void LSetImageControlImage(LWindow* window, std::int64_t id, const LGuiImage& image) {
    if (auto* control = FindChoice<LCocoaImageControlImpl>(window, id))
        control->SetImage(QPixmap::fromImage(image.Image()));
}

void LSetImageControlResource(LWindow* window, std::int64_t id, int resourceId) {
    if (auto* control = FindChoice<LCocoaImageControlImpl>(window, id)) control->SetImageWithResourceId(resourceId);
}

// ---- progress bars ----------------------------------------------------------------------------

LCocoaProgressBarImpl* LCreateProgressBar(LWindow* window, std::int64_t id) {
    QWidget* root = ChoiceRoot(window);
    if (!root) return nullptr;
    auto* bar = new LCocoaProgressBarImpl(root, kUnplacedChoice);
    bar->setTag(id);
    bar->show();
    return bar;
}

void LSetProgress(LWindow* window, std::int64_t id, double fraction) {
    // The fraction becomes a percentage: 0.25 sets 25.
    if (auto* bar = FindChoice<LCocoaProgressBarImpl>(window, id)) bar->setDoubleValue(fraction * 100);
}

void LSetProgressIndeterminate(LWindow* window, std::int64_t id) {
    // Indeterminate and determinate modes are switched only by these two calls; setting progress
    // does not switch them.
    if (auto* bar = FindChoice<LCocoaProgressBarImpl>(window, id)) bar->enableIndeterminate(true);
}

void LSetProgressDeterminate(LWindow* window, std::int64_t id) {
    if (auto* bar = FindChoice<LCocoaProgressBarImpl>(window, id)) bar->enableIndeterminate(false);
}
