// The model classes of the USB HID controllers: what each model calls its
// buttons, how its input reports become a button mask, which buttons are
// positions of a slide switch, and the output reports that light its
// recorder-state indicators.
//
// Foot pedals and the VEC VIS-200 share LInpDevPedalDevice, driven by a
// layout per model; the SpeechMike microphones share LInpDevSpeechMikeDevice,
// driven by a button table (Air or wired) and a button map per model.
// LInpDevCreateModelDevice makes the device of a catalogue key; it is what
// the factories (input_device_factories.h) create.
//
// Threads as LInpDevHIDDevice: DecodeReport runs on the polling thread and
// touches only the status record it is given and the reply data (locked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/input_device_hid.h"

// One bit of a report: byte index and bit number.
struct LInpDevReportBit {
    uint8_t byte;
    uint8_t bit;
};

enum class LInpDevDecodeKind {
    kNone,       // no decoding
    kWholeByte,  // mask = report byte 0
    kBits,       // button b = bits[b]
    kVPedal,     // the vPedal vP-1's byte 4
};

struct LInpDevPedalLayout {
    const char* key;           // catalogue key
    const char* const* names;  // button names, null: the base names
    LInpDevDecodeKind decode;
    const LInpDevReportBit* bits;  // for kBits, one per button
    uint64_t switchButtons;        // bit n: button n is a switch position
    bool recorderLights;           // the VIS-200's indicator report
};

class LInpDevPedalDevice : public LInpDevHIDDevice {
public:
    LInpDevPedalDevice(const LInpDevModelInfo* model, const LInpDevPedalLayout* layout);
    ~LInpDevPedalDevice() override;

    std::string GetButtonName(uint64_t n) override;
    bool IsSwitchButton(uint64_t n) override;
    void DecodeReport(LInpDevStatus& status, const uint8_t* report, std::size_t size) override;
    int SetRecorderState(int state) override;

private:
    const LInpDevPedalLayout* m_layout;
};

// One row of a SpeechMike button table: report byte, bit mask, name.
struct LInpDevSpeechMikeRow {
    uint8_t byte;
    uint8_t mask;
    const char* name;
};

inline constexpr int kLInpDevSpeechMikeRows = 13;

struct LInpDevSpeechMikeLayout {
    const char* key;
    bool air;                 // the Air table and 64-byte output reports
    const int8_t* buttonMap;  // button -> table row
    std::size_t buttonMapSize;
    uint16_t switchRows;  // bit r: row r is a switch position
};

class LInpDevSpeechMikeDevice : public LInpDevHIDDevice {
public:
    LInpDevSpeechMikeDevice(const LInpDevModelInfo* model, const LInpDevSpeechMikeLayout* layout);
    ~LInpDevSpeechMikeDevice() override;

    std::string GetButtonName(uint64_t n) override;
    bool IsSwitchButton(uint64_t n) override;
    // 0x87 first: a model-query reply, kept as reply data (the mask stays);
    // 0x80 first: the buttons; anything else changes nothing.
    void DecodeReport(LInpDevStatus& status, const uint8_t* report, std::size_t size) override;
    // States 0 (the model request), 1, 2, 3; others send nothing (0).
    int SetRecorderState(int state) override;
    virtual bool IsSwitchControl(int row);

private:
    // The table row of button n, -1 for none.
    int RowOf(uint64_t n);
    const LInpDevSpeechMikeRow& Row(int row) const;

    const LInpDevSpeechMikeLayout* m_layout;
};

// A new, unopened device of the model class of a catalogue key; null for a
// key without a class (the placeholders, the Air models, the vP-4).
std::unique_ptr<LInpDevHIDDevice> LInpDevCreateModelDevice(const char* key);
