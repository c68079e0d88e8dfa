// The catalogue of input-device models the program knows: dictation
// microphones and foot pedals with their company, model, display name and
// button count. The first record is "None" (interface -1); two hidden
// records stand for placeholders that the device list never shows.
//
// The catalogue is empty until LInitInputDeviceModels fills it; the
// program's start-up does that once on the main thread before any other
// thread exists, and it is read-only afterwards.
#pragma once

#include <cstdint>

struct LInpDevModelInfo {
    char key[260] = {};
    char company[260] = {};
    char model[260] = {};
    char displayName[260] = {};
    int32_t interface = 0;  // -1 for "None"
    uint8_t modelFlag = 0;
    uint8_t hidden = 0;
    uint64_t buttons = 0;

    // Stores the numbers and copies the texts, each cut to 259 bytes.
    static void Init(LInpDevModelInfo& record, const char* key, const char* company, const char* model,
                     const char* displayName, int32_t interface, uint8_t modelFlag, uint8_t hidden, uint64_t buttons);
};

inline constexpr int kLInpDevModelCount = 25;

void LInitInputDeviceModels();
// The record of index 0..24, or null.
const LInpDevModelInfo* LGetInputDeviceModel(int index);
// The record whose key is key exactly (case-sensitive), or null; "" finds
// the "None" record.
const LInpDevModelInfo* LFindInputDeviceModel(const char* key);
