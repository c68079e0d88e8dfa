/*
 * Fills and reads a pair of pull-downs that choose a recording device and one of its input
 * channels. The device list keeps, as a widget property, the ALSA names of its items in item
 * order, so a selection is looked up again by name in the current input list rather than taken by
 * position. Devices must be filled before channels, as the channel list is built from the device
 * currently selected. LReadRecordDevicePullDowns turns both selections back into an
 * LSoundRecordDevice.
 */
#include "ui/controls/choices/device_pull_downs.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/choices/pull_down.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace {

// The ALSA names of a device pull-down's items, in item order.
constexpr char kAlsaNamesProperty[] = "_vd_recordDeviceAlsaNames";

LCocoaPullDownListImpl* PullDown(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    return root ? dynamic_cast<LCocoaPullDownListImpl*>(LGetControl(root, id)) : nullptr;
}

// The device of the item selected in the device pull-down, as an index into
// the current input list; -1 when none is selected or it is gone.
int SelectedDeviceIndex(LWindow* window, std::int64_t deviceId) {
    LCocoaPullDownListImpl* list = PullDown(window, deviceId);
    if (!list) return -1;
    int item = list->getSelectedItem();
    if (item < 0) return -1;
    QStringList names = list->property(kAlsaNamesProperty).toStringList();
    // Items beyond the stored names fall back to their position as the device index.
    if (item < names.size()) return LFindRecordDeviceByName(names[item].toStdString().c_str());
    return item;
}

}  // namespace

void LFillRecordDevicePullDown(LWindow* window, std::int64_t deviceId, const LSoundRecordDevice& device) {
    LCocoaPullDownListImpl* list = PullDown(window, deviceId);
    if (!list) return;
    list->deleteAllItems();
    LAudioDeviceList devices;
    LListInputDevices(&devices);
    QStringList alsaNames;
    int select = -1;
    for (const LAudioDeviceEntry& entry : devices) {
        // Unnamed devices get neither an item nor an ALSA name, which keeps the names aligned with
        // the items.
        if (entry.name.empty()) continue;
        int item = list->addItem(entry.name.c_str());
        alsaNames.push_back(QString::fromStdString(entry.alsaName));
        // A match on the stored ALSA name wins over the stored index; with several matches the
        // last one is selected.
        if (!device.alsaName.empty() && entry.alsaName == device.alsaName) select = item;
    }
    list->setProperty(kAlsaNamesProperty, alsaNames);
    // Without a name match, the stored index is used, or the system default when it is negative.
    // That index counts the full device list, so it is mapped to an item through its ALSA name:
    // with devices A, unnamed B and C, index 2 becomes item 1.
    if (select < 0) {
        std::string alsaName;
        int index = device.index;
        if (index < 0) LGetDefaultRecordDevice(&index, &alsaName);
        if (index >= 0 && index < static_cast<int>(devices.size()))
            select = static_cast<int>(alsaNames.indexOf(QString::fromStdString(devices[index].alsaName)));
    }
    list->selectAtIndex(select);
}

void LFillRecordDevicePullDowns(LWindow* window, std::int64_t deviceId, std::int64_t channelId,
                                const LSoundRecordDevice& device) {
    LFillRecordDevicePullDown(window, deviceId, device);
    LPullDownListFillInputChannels(window, deviceId, channelId);
    LCocoaPullDownListImpl* channels = PullDown(window, channelId);
    // Channel 0 is already selected by the channel fill, so only a positive channel below
    // LLogicalCount of the list is applied.
    if (channels && device.channel > 0 && device.channel < LLogicalCount(channels))
        channels->selectAtIndex(device.channel);
}

void LPullDownListFillInputChannels(LWindow* window, std::int64_t deviceId, std::int64_t channelId) {
    LCocoaPullDownListImpl* channels = PullDown(window, channelId);
    if (!channels) return;
    channels->deleteAllItems();
    int device = SelectedDeviceIndex(window, deviceId);
    if (device >= 0) {
        bool named = false;
        for (const LAudioChannelEntry& entry : LListInputChannels(device)) {
            if (entry.name.empty()) continue;
            channels->addItem(entry.name.c_str());
            named = true;
        }
        // A device with no named channels still offers one entry, so the list is not empty while a
        // device is selected.
        if (!named) channels->addItem("Default");
    }
    // Item 0 is asked for even when the list stayed empty because no device is selected.
    channels->selectAtIndex(0);
    channels->update();
}

LSoundRecordDevice LReadRecordDevicePullDowns(LWindow* window, std::int64_t deviceId, std::int64_t channelId) {
    int index = SelectedDeviceIndex(window, deviceId);
    LAudioDeviceEntry entry;
    // No selection, or an index no longer known, gives what LMakeRecordDevice builds from an empty
    // name and channel 0.
    if (index < 0 || !LGetRecordDeviceByIndex(index, &entry)) return LMakeRecordDevice("", 0);
    LSoundRecordDevice device;
    device.index = index;
    device.alsaName = entry.alsaName;
    LCocoaPullDownListImpl* channels = PullDown(window, channelId);
    // A missing channel list or no channel selection reads as channel 0.
    device.channel = channels ? std::max(channels->getSelectedItem(), 0) : 0;
    // multiChannel is 1 only when the device reports more than one channel.
    device.multiChannel = LGetRecordDeviceChannelCount(index) > 1 ? 1 : 0;
    return device;
}
