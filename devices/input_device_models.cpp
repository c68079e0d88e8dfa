/*
 * Holds the fixed table of known input-device models and copies it into a global array of records,
 * which lookups by index or by key then read. LInitInputDeviceModels must run before the lookups
 * return real data: until then every record is zero-filled, so every key is empty. Records keep
 * the table's order, so an index names the same model as its row in kModels.
 */
#include "devices/input_device_models.h"

#include <cstring>

#include "foundation/formatter.h"

namespace {

// Zero-filled until LInitInputDeviceModels fills it; the lookups return pointers into this static
// array, so they stay valid for the program's life.
LInpDevModelInfo g_models[kLInpDevModelCount];

struct ModelRow {
    const char* key;
    const char* company;
    const char* model;
    const char* displayName;
    int32_t interface;
    uint8_t modelFlag;
    uint8_t hidden;
    uint64_t buttons;
};

// One row per catalogue index: row 0 is "None" with interface -1, and the two rows with hidden set
// to 1 are the placeholders. buttons is the count the record reports; "None" and both placeholders
// have 0.
constexpr ModelRow kModels[kLInpDevModelCount] = {
    {"", "", "", "None", -1, 0, 0, 0},
    {"GenericUSB", "", "", "", 0, 0, 1, 0},
    {"OlympusDirectrecDR1000", "Olympus", "Directrec DR-1000", "Olympus Directrec DR-1000", 0, 0, 0, 7},
    {"OlympusFootSwitchRS27USB", "Olympus", "Foot Switch RS-27", "Olympus Foot Switch RS-27 (USB)", 0, 0, 0, 3},
    {"PhilipsFootControl2320", "Philips", "Foot Control 2320", "Philips Foot Control 2320 (USB)", 0, 0, 0, 3},
    {"PhilipsSpeechMikeAir3000", "Philips", "SpeechMike Air 3000", "Philips SpeechMike Air 3000", 0, 0, 0, 9},
    {"PhilipsSpeechMikeAir3010", "Philips", "SpeechMike Air 3010", "Philips SpeechMike Air 3010", 0, 0, 0, 11},
    {"PhilipsSpeechMikeAir3020", "Philips", "SpeechMike Air 3020", "Philips SpeechMike Air 3020", 0, 0, 0, 11},
    {"PhilipsSpeechMikeAirGeneric", "Philips", "Generic SpeechMike Air", "Generic Philips SpeechMike Air", 0, 0, 0, 11},
    {"PhilipsSpeechMikePro3200", "Philips", "SpeechMike Pro 3200", "Philips SpeechMike Pro 3200 (USB)", 0, 0, 0, 9},
    {"PhilipsSpeechMikeClassic3210", "Philips", "SpeechMike Classic 3210", "Philips SpeechMike Classic 3210 (USB)", 0,
     0, 0, 11},
    {"PhilipsSpeechMikeClassic5260", "Philips", "SpeechMike Classic 5260", "Philips SpeechMike Classic 5260 (USB)", 0,
     0, 0, 9},
    {"PhilipsSpeechMikeClassic5262", "Philips", "SpeechMike Classic 5262", "Philips SpeechMike Classic 5262 (USB)", 0,
     0, 0, 9},
    {"PhilipsSpeechMikeClassicPlus5272", "Philips", "SpeechMike Classic Plus 5272",
     "Philips SpeechMike Classic Plus 5272 (USB)", 0, 0, 0, 13},
    {"PhilipsSpeechMikePro5274", "Philips", "SpeechMike Pro 5274", "Philips SpeechMike Pro 5274 (USB)", 0, 0, 0, 7},
    {"PhilipsSpeechMikeProPlus5276", "Philips", "SpeechMike Pro Plus 5276", "Philips SpeechMike Pro Plus 5276 (USB)", 0,
     0, 0, 11},
    {"PhilipsSpeechMikeGenericUSB", "Philips", "Generic SpeechMike (USB)", "Generic Philips SpeechMike (USB)", 0, 0, 0,
     13},
    {"CalvorenMkIDummy", "", "", "", 0, 0, 1, 0},
    {"CalvorenMkI", "Calvoren", "Mk I", "Calvoren Mk I (USB)", 0, 0, 0, 4},
    {"CalvorenMkII", "Calvoren", "Mk II", "Calvoren Mk II (USB)", 0, 0, 0, 4},
    {"VECInfinityINUSB", "VEC", "Infinity IN-USB-1 / IN-USB-2", "VEC Infinity IN-USB-1 / IN-USB-2 (USB)", 0, 0, 0, 3},
    {"BrenmoreUSBFootPedalFPBRUSB2", "Brenmore", "USB Foot Pedal", "Brenmore USB Foot Pedal", 0, 1, 0, 3},
    {"VECVIS200", "VEC", "VIS-200", "VEC VIS-200 (USB)", 0, 0, 0, 15},
    {"VPedalVP1USB", "vPedal", "vP-1", "vPedal vP-1 (USB)", 0, 0, 0, 3},
    {"VPedalVP4MKIIUSB", "vPedal", "vP-4 MKII", "vPedal vP-4 MKII (USB)", 0, 0, 0, 3},
};

}  // namespace

void LInpDevModelInfo::Init(LInpDevModelInfo& record, const char* key, const char* company, const char* model,
                            const char* displayName, int32_t interface, uint8_t modelFlag, uint8_t hidden,
                            uint64_t buttons) {
    // Each text is copied with its field's full size as the limit, so a longer text is cut rather
    // than overflowing the 260-byte array.
    LCopyToBufferN(record.key, sizeof record.key, key);
    LCopyToBufferN(record.company, sizeof record.company, company);
    LCopyToBufferN(record.model, sizeof record.model, model);
    LCopyToBufferN(record.displayName, sizeof record.displayName, displayName);
    record.interface = interface;
    record.modelFlag = modelFlag;
    record.hidden = hidden;
    record.buttons = buttons;
}

void LInitInputDeviceModels() {
    // Row i goes into record i, so indexes match the table; calling this again rewrites the same
    // values.
    for (int i = 0; i < kLInpDevModelCount; ++i) {
        const ModelRow& r = kModels[i];
        LInpDevModelInfo::Init(g_models[i], r.key, r.company, r.model, r.displayName, r.interface, r.modelFlag,
                               r.hidden, r.buttons);
    }
}

const LInpDevModelInfo* LGetInputDeviceModel(int index) {
    // Range-checked, so -1 or 25 give null rather than a read outside the array.
    return index >= 0 && index < kLInpDevModelCount ? &g_models[index] : nullptr;
}

const LInpDevModelInfo* LFindInputDeviceModel(const char* key) {
    // A null key finds nothing; otherwise a linear, case-sensitive scan returns the first match,
    // so "" returns the "None" record at index 0.
    if (!key) return nullptr;
    for (LInpDevModelInfo& record : g_models) {
        if (std::strcmp(record.key, key) == 0) return &record;
    }
    return nullptr;
}
