/*
 * Builds the device lists afresh on every call from ALSA's PCM name hints and card info, keeping
 * only the hints that pass ListedDevice and giving USB and Bluetooth devices a numbered prefix.
 * Output indexes are 1-based with 0 for the system default, while input indexes are 0-based with
 * -1 for the default. Because each lookup rebuilds the list, an index holds only until devices
 * change. Channel counts and rates come from ALSA capability queries. Remembered record volumes
 * sit in one process-wide vector behind one mutex.
 */
#include "audio/engine/audio_devices.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio/engine/sound_device_settings.h"
#include "platform/alsa/alsa_pcm.h"

namespace {

// True when s begins with prefix: an rfind starting at position 0 can only match there.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Which hints become devices: the configuration's own PCMs ("default",
// "pipewire", a user's device) and one converting device per card device;
// the raw and per-speaker views of the same cards would only repeat them.
bool ListedDevice(const std::string& name) {
    // Names without a colon are always listed; a name with a colon passes only as plughw: or
    // bluealsa:, so for example hw:CARD=Mic,DEV=0 is dropped.
    if (name == "null") return false;
    if (name.find(':') == std::string::npos) return true;
    return StartsWith(name, "plughw:") || StartsWith(name, "bluealsa:");
}

// Builds one list: each kind of connection numbers its devices from 0 in the
// system's order (a card with several devices keeps one number).
LAudioDeviceList BuildList(bool input) {
    LAudioDeviceList list;
    const std::vector<LAlsaCardInfo> cards = LAlsaListCards();
    // Keys in order of first appearance; a key's position here is the number in its prefix.
    std::vector<int> usbCards;
    std::vector<std::string> bluetooth;
    const std::vector<LAlsaPcmHint> hints = LAlsaListPcmHints();
    for (size_t i = 0; i < hints.size(); ++i) {
        const LAlsaPcmHint& hint = hints[i];
        // Skipped hints still advance i, so each id keeps its position in the full hint list.
        if (!(input ? hint.input : hint.output) || !ListedDevice(hint.name)) continue;
        std::string prefix;
        const int card = LAlsaCardOfDeviceName(hint.name, cards);
        if (card >= 0) {
            const auto it =
                std::find_if(cards.begin(), cards.end(), [&](const LAlsaCardInfo& c) { return c.index == card; });
            // Only cards whose driver is "USB-Audio" get a prefix; devices on other cards show
            // their description alone.
            if (it != cards.end() && it->driver == "USB-Audio") {
                auto pos = std::find(usbCards.begin(), usbCards.end(), card);
                // A card seen before keeps its number, so DEV=0 and DEV=1 of the first USB card
                // met both show "[USB 0] ".
                if (pos == usbCards.end()) pos = usbCards.insert(usbCards.end(), card);
                prefix = "[USB " + std::to_string(pos - usbCards.begin()) + "] ";
            }
        } else if (StartsWith(hint.name, "bluealsa")) {
            // Bluetooth devices are numbered by full hint name: two distinct bluealsa names become
            // [Bluetooth 0] and [Bluetooth 1].
            auto pos = std::find(bluetooth.begin(), bluetooth.end(), hint.name);
            if (pos == bluetooth.end()) pos = bluetooth.insert(bluetooth.end(), hint.name);
            prefix = "[Bluetooth " + std::to_string(pos - bluetooth.begin()) + "] ";
        }
        LAudioDeviceEntry entry;
        // Example: hints default, null, plughw:CARD=Mic,DEV=0 give ids 1 and 3, because null is
        // skipped but still counted.
        entry.id = static_cast<uint32_t>(i + 1);
        entry.alsaName = hint.name;
        entry.name = prefix + (hint.description.empty() ? hint.name : hint.description);
        if (entry.name.size() > 259) entry.name.resize(259);
        list.push_back(std::move(entry));
    }
    return list;
}

// The device whose channel count tells the truth: a converting "plughw"
// device accepts any count, its "hw" device has the card's own.
std::string ChannelQueryName(const std::string& alsaName) {
    // Example: "plughw:CARD=Mic,DEV=0" loses its first four characters and becomes
    // "hw:CARD=Mic,DEV=0".
    if (StartsWith(alsaName, "plughw:")) return alsaName.substr(4);
    return alsaName;
}

struct RememberedVolume {
    std::string device;
    int32_t channel;
    signed char volume;
};

std::mutex g_volumeMutex;
// Gains one entry per new name and channel pair; nothing in this file removes entries.
std::vector<RememberedVolume> g_volumes;  // under g_volumeMutex

std::string OpenName(const LSoundRecordDevice& device) {
    // An empty ALSA name means the system default and is opened as "default".
    return device.alsaName.empty() ? std::string("default") : device.alsaName;
}

}  // namespace

// ---- Device start

namespace {
std::atomic<int> g_deviceStartWaitMs{5000};
}

int LDeviceStartWaitMs() {
    return g_deviceStartWaitMs.load(std::memory_order_relaxed);
}

void LSetDeviceStartWaitForTesting(int ms) {
    g_deviceStartWaitMs.store(ms, std::memory_order_relaxed);
}

// ---- Output devices

LAudioDeviceList LListOutputDevices() {
    return BuildList(false);
}

int LGetPlayDeviceCount() {
    // The +1 is index 0, the default device, which is not in the list.
    return static_cast<int>(LListOutputDevices().size()) + 1;
}

std::string LGetPlayDeviceName(int n) {
    if (n == 0) return kDefaultPlaybackDeviceName;
    const LAudioDeviceList list = LListOutputDevices();
    return n >= 1 && n <= static_cast<int>(list.size()) ? list[static_cast<size_t>(n - 1)].name : std::string();
}

int LGetPlayDeviceIndexByName(const char* name) {
    // Unknown names also give 0, so a stored device that has vanished falls back to the default.
    if (!name || !*name || strcasecmp(name, kDefaultPlaybackDeviceName) == 0) return 0;
    const LAudioDeviceList list = LListOutputDevices();
    for (size_t i = 0; i < list.size(); ++i) {
        if (strcasecmp(list[i].name.c_str(), name) == 0) return static_cast<int>(i + 1);
    }
    return 0;
}

std::string LGetPlayDeviceAlsaName(int n) {
    if (n >= 1) {
        const LAudioDeviceList list = LListOutputDevices();
        if (n <= static_cast<int>(list.size())) return list[static_cast<size_t>(n - 1)].alsaName;
    }
    // Index 0, negative indexes and indexes past the list all open "default".
    return "default";
}

int64_t LGetPlayDeviceId(int n) {
    const LAudioDeviceList list = LListOutputDevices();
    // Here 0 means ALSA listed no "default" hint; this is distinct from -1 for a bad index.
    if (n == 0) {
        for (const LAudioDeviceEntry& e : list)
            if (e.alsaName == "default") return e.id;
        return 0;
    }
    if (n < 1 || n > static_cast<int>(list.size())) return -1;
    return list[static_cast<size_t>(n - 1)].id;
}

int LGetPlayDeviceIndexById(int64_t id) {
    const LAudioDeviceList list = LListOutputDevices();
    // Ids are hint positions, so after the hints change, a stored id may match another device or
    // none; no match gives 0, the default.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return static_cast<int>(i + 1);
    return 0;
}

// ---- Input devices

int LListInputDevices(LAudioDeviceList* list) {
    *list = BuildList(true);
    return static_cast<int>(list->size());
}

int LGetAudioDeviceCount() {
    LAudioDeviceList list;
    return LListInputDevices(&list);
}

bool LGetRecordDeviceByIndex(int n, LAudioDeviceEntry* entry) {
    LAudioDeviceList list;
    LListInputDevices(&list);
    // Input indexes are 0-based here, so -1 (the default device) is refused.
    if (n < 0 || n >= static_cast<int>(list.size())) return false;
    *entry = list[static_cast<size_t>(n)];
    return true;
}

std::string LGetRecordDeviceName(int n) {
    LAudioDeviceEntry entry;
    return LGetRecordDeviceByIndex(n, &entry) ? entry.name : std::string();
}

int LFindRecordDeviceByName(const char* name) {
    if (!name || !*name) return -1;
    LAudioDeviceList list;
    LListInputDevices(&list);
    for (size_t i = 0; i < list.size(); ++i) {
        // Compares the exact, case-sensitive ALSA name, not the display name.
        if (list[i].alsaName == name) return static_cast<int>(i);
    }
    return -1;
}

void LGetDefaultRecordDevice(int* index, std::string* alsaName) {
    LAudioDeviceList list;
    LListInputDevices(&list);
    *index = -1;
    alsaName->clear();
    for (size_t i = 0; i < list.size(); ++i) {
        // The loop does not stop at a match, so if several entries are named "default", the last
        // one wins.
        if (list[i].alsaName == "default") *index = static_cast<int>(i);
    }
    if (*index < 0 && !list.empty()) *index = 0;
    if (*index >= 0) *alsaName = list[static_cast<size_t>(*index)].alsaName;
}

std::vector<std::string> LListRecordDeviceNames() {
    LAudioDeviceList list;
    LListInputDevices(&list);
    std::vector<std::string> names;
    for (const LAudioDeviceEntry& e : list)
        names.push_back(e.name);
    return names;
}

std::vector<LAudioChannelEntry> LListInputChannels(int n) {
    std::vector<LAudioChannelEntry> channels;
    LAudioDeviceEntry entry;
    if (!LGetRecordDeviceByIndex(n, &entry)) return channels;
    LAlsaCapabilities caps;
    unsigned count = 1;
    // The hw view is asked first because a plughw device converts to any count; the device itself
    // is asked only when that query fails.
    if (LAlsaQueryCapabilities(ChannelQueryName(entry.alsaName).c_str(), LAlsaStream::kCapture, &caps, nullptr) ||
        LAlsaQueryCapabilities(entry.alsaName.c_str(), LAlsaStream::kCapture, &caps, nullptr)) {
        // A plug-in that converts to any count carries stereo.
        count = caps.maxChannels > 32 ? 2 : std::max(caps.maxChannels, 1u);
    }
    // Example: a hw view reporting 4 channels gives Channel 1 to Channel 4, with channel 0 to 3; a
    // failed query leaves one entry, Default.
    for (unsigned j = 1; j <= count; ++j) {
        LAudioChannelEntry c;
        c.channel = j - 1;
        c.name = count == 1 ? "Default" : "Channel " + std::to_string(j);
        channels.push_back(std::move(c));
    }
    return channels;
}

int LGetRecordDeviceChannelCount(int n) {
    return static_cast<int>(LListInputChannels(n).size());
}

LSoundRecordDevice LMakeRecordDevice(const char* alsaName, int channel) {
    LSoundRecordDevice device;
    // An empty or unknown name gives index -1 and an empty alsaName, so the count is 0 and the
    // channel is 0.
    device.index = LFindRecordDeviceByName(alsaName);
    if (device.index >= 0) device.alsaName = alsaName;
    const int count = device.index >= 0 ? LGetRecordDeviceChannelCount(device.index) : 0;
    // Example: a 2-channel device asked for channel 5 gets channel 0 and multiChannel 1.
    device.channel = channel >= 0 && channel < count ? channel : 0;
    device.multiChannel = device.channel == 0 && count > 1 ? 1 : 0;
    return device;
}

LSoundRecordDevice LResolveRecordDevice(const LSoundRecordDevice& stored) {
    if (stored.index >= 0) {
        LAudioDeviceEntry entry;
        // The name check catches shifted indexes: after an unplug, the stored index may name
        // another device, and that case gives the default.
        if (LGetRecordDeviceByIndex(stored.index, &entry) &&
            (stored.alsaName.empty() || entry.alsaName == stored.alsaName)) {
            LSoundRecordDevice device = stored;
            device.alsaName = entry.alsaName;
            return device;
        }
    }
    return LMakeRecordDevice("", 0);
}

std::vector<std::string> LRecordDeviceCandidates(const LSoundRecordDevice& device) {
    std::vector<std::string> names;
    // A named device is tried alone; for the default, listed devices follow "default", with
    // duplicates dropped.
    if (device.index >= 0 && !device.alsaName.empty()) {
        names.push_back(device.alsaName);
        return names;
    }
    names.push_back("default");
    LAudioDeviceList list;
    LListInputDevices(&list);
    for (const LAudioDeviceEntry& e : list) {
        if (std::find(names.begin(), names.end(), e.alsaName) == names.end()) names.push_back(e.alsaName);
    }
    return names;
}

LdB<signed char> LGetRecordDeviceVolume(const LSoundRecordDevice& device) {
    // Lookup and update both hold g_volumeMutex, because callers run on different threads.
    std::lock_guard<std::mutex> lock(g_volumeMutex);
    for (const RememberedVolume& v : g_volumes) {
        if (v.device == device.alsaName && v.channel == device.channel) return v.volume;
    }
    return 0;
}

void LSetRecordDeviceVolume(const LSoundRecordDevice& device, int volume) {
    // Example: 300 is stored as 127, and -200 as -127.
    const signed char v = static_cast<signed char>(std::clamp(volume, -127, 127));
    std::lock_guard<std::mutex> lock(g_volumeMutex);
    for (RememberedVolume& r : g_volumes) {
        if (r.device == device.alsaName && r.channel == device.channel) {
            r.volume = v;
            return;
        }
    }
    g_volumes.push_back({device.alsaName, device.channel, v});
}

int LGetRecordSampleRate(const LSoundRecordDevice& device) {
    LAlsaCapabilities caps;
    if (!LAlsaQueryCapabilities(OpenName(device).c_str(), LAlsaStream::kCapture, &caps, nullptr) || caps.rates.empty())
        return 0;
    // A device with one rate runs at it; others take the rate the recording asks.
    return caps.rates.size() == 1 ? static_cast<int>(caps.rates.front()) : 0;
}

int LGetNearestRecordSampleRate(const LSoundRecordDevice& device, int requested) {
    LAlsaCapabilities caps;
    if (!LAlsaQueryCapabilities(OpenName(device).c_str(), LAlsaStream::kCapture, &caps, nullptr) || caps.rates.empty())
        return requested;
    for (unsigned rate : caps.rates) {
        // An exact match is taken even on a device that lists many rates.
        if (static_cast<int>(rate) == requested) return requested;
    }
    // Every common rate: a converting device; it takes the requested one too.
    if (caps.rates.size() == 11) return requested;
    // The first listed rate at or above requested. Example: rates 8000, 16000 and 48000 with
    // requested 44100 give 48000; with 96000 none qualifies, so the last rate, 48000, is returned.
    for (unsigned rate : caps.rates) {
        if (static_cast<int>(rate) >= requested) return static_cast<int>(rate);
    }
    return static_cast<int>(caps.rates.back());
}

int LSetRecordSampleRate(const LSoundRecordDevice& device, int rate) {
    // Nothing is set on the device; the call only predicts the rate.
    return LGetNearestRecordSampleRate(device, rate);
}

// ---- Settings

LSoundPlayDevice LReadPlayDeviceSetting() {
    char name[kLSettingsTextSize];
    kLPlayDevice.Read(name);
    LSoundPlayDevice device;
    // Other values, including empty or unknown names, go through LGetPlayDeviceIndexByName, which
    // gives 0 for them; secondChannel keeps its default of 1.
    device.index = std::string(name) == "[Default Sound Out]" ? 0 : LGetPlayDeviceIndexByName(name);
    device.firstChannel = 0;
    return device;
}

LSoundRecordDevice LReadRecordDeviceSetting() {
    int defaultIndex = -1;
    std::string defaultName;
    LGetDefaultRecordDevice(&defaultIndex, &defaultName);
    char name[kLSettingsTextSize];
    // The default value is the current default input device's name, read fresh on each call.
    LTextSetting{kLRecordDevice.section, kLRecordDevice.name, defaultName.c_str()}.Read(name);
    const int channel = kLRecordDeviceChannel.Read();
    return LMakeRecordDevice(name, channel);
}

bool LWriteRecordDeviceSetting(const LSoundRecordDevice& device) {
    LAudioDeviceEntry entry;
    // An index that names no input device, such as -1, stores an empty name.
    const std::string name = LGetRecordDeviceByIndex(device.index, &entry) ? entry.alsaName : std::string();
    const bool ok = kLRecordDevice.Write(name.c_str());
    // The channel is still written when the name write failed, since that Write is the left
    // operand of &&.
    return kLRecordDeviceChannel.Write(device.channel) && ok;
}
