// Audio device lists: the output devices (playback) and input devices
// (recording) of the system, named to the user by index, stored in the
// settings by name, and split into channels; the input volume remembered per
// device and channel; the sample rates a record device offers.
//
// The lists come from ALSA's name hints and card info (platform/alsa) and are
// built fresh on every call, so a device plugged in or out shows at once.
// A device keeps its setting when others come and go: "RecordDevice" stores
// the ALSA name ("default", "plughw:CARD=Mic,DEV=0"); the lists show its
// description with a prefix for its connection ("[USB 0] ", "[Bluetooth 0] ").
//
// Any thread may call these (the players, recorders and option pages do).
// The remembered volumes are the only shared state; one mutex guards them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/sound_levels.h"

struct LAudioDeviceEntry {
    uint32_t id = 0;       // position in ALSA's hint list, from 1
    std::string name;      // what the user sees (prefix and description)
    std::string alsaName;  // what ALSA opens
};
using LAudioDeviceList = std::vector<LAudioDeviceEntry>;

struct LAudioChannelEntry {
    uint32_t channel = 0;  // 0-based
    std::string name;
};

struct LSoundPlayDevice {
    int32_t index = 0;          // 0 = the system default, n >= 1 the n-th entry of the output list
    int32_t firstChannel = 0;   // output channel of the source's first channel
    int32_t secondChannel = 1;  // and of its second (channel_map.h)
};

struct LSoundRecordDevice {
    int32_t index = -1;        // among the input list's entries; -1 = the system default
    int32_t channel = 0;       // among the device's channel entries
    int32_t multiChannel = 0;  // 1 when the device has more than one input channel
    std::string alsaName;      // the device it names; empty for the system default
};

inline constexpr const char kDefaultPlaybackDeviceName[] = "Default Playback Device";
inline constexpr const char kNoInputDeviceMessage[] =
    "There is no input device. Connect a microphone or sound card to record.";

// ---- Device start --------------------------------------------------------------

// How long a recorder or a player waits for its device to start before it
// gives up: 5000 ms, the time the messages name. Tests that run on a loaded
// machine give the device more time; the messages stay the same.
int LDeviceStartWaitMs();
void LSetDeviceStartWaitForTesting(int ms);

// ---- Output devices ----------------------------------------------------------

LAudioDeviceList LListOutputDevices();
// Entries + 1 (index 0 is the default device).
int LGetPlayDeviceCount();
// 0: "Default Playback Device"; n: the n-th entry's name; empty when absent.
std::string LGetPlayDeviceName(int n);
// "Default Playback Device" (and an empty name) give 0; else the 1-based
// position of the first entry equal to name ignoring case; 0 when absent.
int LGetPlayDeviceIndexByName(const char* name);
// What ALSA opens for index n: "default" for 0 or a missing entry.
std::string LGetPlayDeviceAlsaName(int n);
// The device id of index n: for 0 the system default output device (the id
// of the listed "default" device, 0 when ALSA lists none), else the n-th
// entry's id; -1 when absent.
int64_t LGetPlayDeviceId(int n);
// The 1-based position of the entry with the id; 0 when absent.
int LGetPlayDeviceIndexById(int64_t id);

// ---- Input devices -----------------------------------------------------------

// Fills the list and returns the number of input devices of the system.
int LListInputDevices(LAudioDeviceList* list);
int LGetAudioDeviceCount();
bool LGetRecordDeviceByIndex(int n, LAudioDeviceEntry* entry);
std::string LGetRecordDeviceName(int n);
// Index of the entry whose ALSA name is name (exact); -1 when absent.
int LFindRecordDeviceByName(const char* name);
// The system default input device: the entry "default" when ALSA lists one,
// else the first input device; index -1 and an empty name when there is none.
void LGetDefaultRecordDevice(int* index, std::string* alsaName);
// Display names of the input devices (the record-device pull-downs).
std::vector<std::string> LListRecordDeviceNames();

// The channel entries of input device n ("Channel 1", "Channel 2", ...;
// "Default" for a mono device).
std::vector<LAudioChannelEntry> LListInputChannels(int n);
int LGetRecordDeviceChannelCount(int n);

// The device named by its ALSA name (-1 when absent) and channel (the given
// one when the device has it, else 0); multi-channel flag = channel 0 on a
// device with more than one channel.
LSoundRecordDevice LMakeRecordDevice(const char* alsaName, int channel);
// The stored device when it names an existing input device, else the
// default device (index -1, channel 0).
LSoundRecordDevice LResolveRecordDevice(const LSoundRecordDevice& stored);
// The ALSA names to try for a record device, best first: the device itself,
// or for the default device "default" followed by every input device, so
// that the default resolves to a device that really records.
std::vector<std::string> LRecordDeviceCandidates(const LSoundRecordDevice& device);

// The input volume remembered for the device's name and channel (0 dB when
// never set), clamped to -127..127 when stored.
LdB<signed char> LGetRecordDeviceVolume(const LSoundRecordDevice& device);
void LSetRecordDeviceVolume(const LSoundRecordDevice& device, int volume);

// ALSA devices have no nominal rate while nobody records from them; the
// rate is chosen when the capture unit opens. 0 when the device cannot be
// asked.
int LGetRecordSampleRate(const LSoundRecordDevice& device);
// The lowest common rate at or above requested that the device accepts,
// else the highest it accepts; requested when the device cannot be asked
// or accepts any rate (a converting plug-in).
int LGetNearestRecordSampleRate(const LSoundRecordDevice& device, int requested);
// The rate in force after asking for rate (ALSA sets it on open).
int LSetRecordSampleRate(const LSoundRecordDevice& device, int rate);

// ---- Settings (section "Settings") -----------------------------------------------

// "PlayDevice"; "[Default Sound Out]" and an empty value give index 0.
LSoundPlayDevice LReadPlayDeviceSetting();
// "RecordDevice" (default: the system default input device's ALSA name) and
// "RecordDeviceChannel" (default 0), combined by LMakeRecordDevice.
LSoundRecordDevice LReadRecordDeviceSetting();
// false when the settings could not be written.
bool LWriteRecordDeviceSetting(const LSoundRecordDevice& device);
