/*
 * Supplies the model classes of USB HID controllers: foot pedals and similar devices driven by a
 * pedal layout, and SpeechMike microphones driven by a SpeechMike layout. A pedal layout gives
 * button names, a way to decode a report (whole byte, bit table, V-pedal rule or nothing), a mask
 * of switch buttons and whether recorder lights can be set. A SpeechMike layout maps each button
 * index to a row of the Air or wired row table, and each row names a report byte and the bits that
 * must all be set. LInpDevCreateModelDevice looks up the model by key and then the layout with the
 * same key, pedal layouts first.
 */
#include "devices/input_device_model_classes.h"

#include <cstring>

#include "devices/input_device_models.h"
#include "foundation/formatter.h"

namespace {

// Names by button index; GetButtonName uses them only below the button count.
constexpr const char* kThreePedals[] = {"Left pedal", "Middle pedal", "Right pedal"};
constexpr const char* kDr1000Names[] = {"New", "Play", "A", "Rewind", "Record", "Fast forward", "Trigger"};
constexpr const char* kRs27Names[] = {"Rewind", "Play", "Fast forward"};
constexpr const char* kCalvorenNames[] = {"Record", "Play", "Rewind", "Fast forward"};
constexpr const char* kVis200Names[] = {"EOL / Priority",        "Insert / Overwrite",    "Fast forward",
                                        "Switch: Record",        "Switch: Stop",          "Switch: Listen",
                                        "Switch: Rewind",        "Programmable button 1", "Programmable button 2",
                                        "Programmable button 3", "Programmable button 4", "Programmable button 5",
                                        "Programmable button 6", "Programmable button 7", "Programmable button 8"};

// Each pair is a byte index and a bit number in the report; button b is set when that bit of that
// byte is 1, as read in DecodeBits.
constexpr LInpDevReportBit kDr1000Bits[] = {{1, 2}, {0, 1}, {1, 6}, {0, 2}, {0, 4}, {0, 3}, {1, 7}};
constexpr LInpDevReportBit kRs27Bits[] = {{2, 2}, {2, 1}, {2, 0}};
constexpr LInpDevReportBit kFoot2320Bits[] = {{0, 2}, {0, 1}, {0, 0}};
constexpr LInpDevReportBit kCalvorenMkIBits[] = {{4, 0}, {4, 1}, {4, 2}, {4, 3}};
constexpr LInpDevReportBit kCalvorenMkIIBits[] = {{0, 7}, {0, 6}, {0, 5}, {0, 4}};
constexpr LInpDevReportBit kVis200Bits[] = {{0, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {2, 0},
                                            {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}};

// Each row: model key, names, decode kind, bit table, mask of switch buttons (bit n for button n)
// and whether recorder lights exist. For "VECVIS200", 0x78 sets bits 3 to 6, the buttons named
// "Switch: ...".
constexpr LInpDevPedalLayout kPedalLayouts[] = {
    {"BrenmoreUSBFootPedalFPBRUSB2", kThreePedals, LInpDevDecodeKind::kWholeByte, nullptr, 0, false},
    {"VECInfinityINUSB", kThreePedals, LInpDevDecodeKind::kWholeByte, nullptr, 0, false},
    {"OlympusDirectrecDR1000", kDr1000Names, LInpDevDecodeKind::kBits, kDr1000Bits, 0, false},
    {"OlympusFootSwitchRS27USB", kRs27Names, LInpDevDecodeKind::kBits, kRs27Bits, 0, false},
    {"PhilipsFootControl2320", kThreePedals, LInpDevDecodeKind::kBits, kFoot2320Bits, 0, false},
    {"CalvorenMkI", kCalvorenNames, LInpDevDecodeKind::kBits, kCalvorenMkIBits, 0, false},
    {"CalvorenMkII", kCalvorenNames, LInpDevDecodeKind::kBits, kCalvorenMkIIBits, 0, false},
    {"VPedalVP1USB", kThreePedals, LInpDevDecodeKind::kVPedal, nullptr, 0, false},
    {"VECVIS200", kVis200Names, LInpDevDecodeKind::kBits, kVis200Bits, 0x78, true},
    {"CalvorenMkIDummy", nullptr, LInpDevDecodeKind::kNone, nullptr, 0, false},
};

// Rows of the Air table and of the wired SpeechMike table; rows 8 and 12 of
// the Air table are unused (byte 0 never reads 0xFF in a button report).
constexpr LInpDevSpeechMikeRow kAirRows[kLInpDevSpeechMikeRows] = {{2, 0x08, "Fast forward"},
                                                                   {2, 0x04, "Play"},
                                                                   {2, 0x02, "Stop"},
                                                                   {2, 0x10, "Rewind"},
                                                                   {2, 0x80, "Instruction"},
                                                                   {2, 0x20, "EOL / Priority"},
                                                                   {2, 0x40, "Insert / Overwrite"},
                                                                   {2, 0x01, "Record"},
                                                                   {0, 0xFF, ""},
                                                                   {1, 0x02, "Function 1"},
                                                                   {1, 0x04, "Function 2"},
                                                                   {1, 0x08, "Function 3"},
                                                                   {0, 0xFF, ""}};
// A row counts as pressed only when every bit of its mask is set in that byte of a button report.
constexpr LInpDevSpeechMikeRow kWiredRows[kLInpDevSpeechMikeRows] = {{8, 0x08, "Fast forward"},
                                                                     {8, 0x04, "Play"},
                                                                     {8, 0x02, "Stop"},
                                                                     {8, 0x10, "Rewind"},
                                                                     {8, 0x80, "Instruction"},
                                                                     {8, 0x20, "EOL / Priority"},
                                                                     {8, 0x40, "Insert / Overwrite"},
                                                                     {8, 0x01, "Record"},
                                                                     {7, 0x20, "Trigger"},
                                                                     {7, 0x02, "Function 1"},
                                                                     {7, 0x04, "Function 2"},
                                                                     {7, 0x08, "Function 3"},
                                                                     {7, 0x10, "Function 4"}};

// Button index to row index of the Air or wired table; the map's length caps the buttons RowOf
// accepts, e.g. button 0 of kPro5274Map reads row 5.
constexpr int8_t kAirQueryMap[] = {5, 6, 4, 7, 2, 1, 3, 0, 9, 10, 11};
constexpr int8_t kPro3200Map[] = {5, 6, 3, 7, 1, 0, 9, 10, 11};
constexpr int8_t kClassic3210Map[] = {5, 6, 4, 7, 2, 1, 3, 0, 9, 10, 11};
constexpr int8_t kClassic5260Map[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr int8_t kClassic5262Map[] = {7, 2, 1, 3, 4, 5, 6, 0, 8};
constexpr int8_t kClassicPlus5272Map[] = {7, 2, 1, 3, 4, 5, 6, 0, 8, 9, 10, 11, 12};
constexpr int8_t kPro5274Map[] = {5, 7, 6, 3, 1, 0, 8};
constexpr int8_t kProPlus5276Map[] = {5, 7, 6, 3, 1, 0, 8, 9, 10, 11, 12};
constexpr int8_t kGenericMap[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// One bit per row, e.g. Rows({1, 2, 3, 7}) is 0x8E.
constexpr uint16_t Rows(std::initializer_list<int> rows) {
    uint16_t bits = 0;
    for (int r : rows)
        bits = static_cast<uint16_t>(bits | (1u << r));
    return bits;
}

// sizeof equals the element count here because the maps hold one-byte values.
#define VD_MAP(m) m, sizeof m
constexpr LInpDevSpeechMikeLayout kSpeechMikeLayouts[] = {
    {"PhilipsSpeechMikeAirGeneric", true, VD_MAP(kAirQueryMap), 0},
    {"PhilipsSpeechMikePro3200", false, VD_MAP(kPro3200Map), 0},
    {"PhilipsSpeechMikeClassic3210", false, VD_MAP(kClassic3210Map), 0},
    {"PhilipsSpeechMikeClassic5260", false, VD_MAP(kClassic5260Map), Rows({0, 1, 2, 3})},
    {"PhilipsSpeechMikeClassic5262", false, VD_MAP(kClassic5262Map), Rows({1, 2, 3, 7})},
    {"PhilipsSpeechMikeClassicPlus5272", false, VD_MAP(kClassicPlus5272Map), Rows({1, 2, 3, 7})},
    {"PhilipsSpeechMikePro5274", false, VD_MAP(kPro5274Map), 0},
    {"PhilipsSpeechMikeProPlus5276", false, VD_MAP(kProPlus5276Map), 0},
    {"PhilipsSpeechMikeGenericUSB", false, VD_MAP(kGenericMap), 0},
};
#undef VD_MAP

// The bit table must have at least count entries, and count stays below 64; bytes past the
// report's end read 0.
uint64_t DecodeBits(const LInpDevReportBit* bits, uint64_t count, const uint8_t* report, std::size_t size) {
    uint64_t mask = 0;
    for (uint64_t b = 0; b < count; ++b) {
        if (LInpDevReportByte(report, size, bits[b].byte) & (1u << bits[b].bit)) mask |= uint64_t{1} << b;
    }
    return mask;
}

}  // namespace

LInpDevPedalDevice::LInpDevPedalDevice(const LInpDevModelInfo* model, const LInpDevPedalLayout* layout)
    : LInpDevHIDDevice(model),
      m_layout(layout) {}

LInpDevPedalDevice::~LInpDevPedalDevice() {
    Close();
}

std::string LInpDevPedalDevice::GetButtonName(uint64_t n) {
    // Past the button count, or with no names, the base class's name is used.
    if (!m_layout->names || n >= GetButtonCount()) return LInpDevHIDDevice::GetButtonName(n);
    return m_layout->names[n];
}

bool LInpDevPedalDevice::IsSwitchButton(uint64_t n) {
    // The n < 64 test keeps the shift within the 64-bit mask.
    return n < 64 && (m_layout->switchButtons >> n) & 1;
}

void LInpDevPedalDevice::DecodeReport(LInpDevStatus& status, const uint8_t* report, std::size_t size) {
    switch (m_layout->decode) {
    case LInpDevDecodeKind::kNone: break;
    // Byte 0 is the mask as it is, so bit n is button n.
    case LInpDevDecodeKind::kWholeByte: status.mask = LInpDevReportByte(report, size, 0); break;
    case LInpDevDecodeKind::kBits: status.mask = DecodeBits(m_layout->bits, GetButtonCount(), report, size); break;
    case LInpDevDecodeKind::kVPedal: {
        // Both outer pedals pressed together read as the middle pedal.
        uint8_t r = LInpDevReportByte(report, size, 4);
        // Button masks: bit 0 of byte 4 alone gives button 0 (mask 1), bit 1 alone gives button 2
        // (mask 4), both give button 1 (mask 2).
        if ((r & 3) == 3)
            status.mask = 2;
        else if (r & 1)
            status.mask = 1;
        else if (r & 2)
            status.mask = 4;
        else
            status.mask = 0;
        break;
    }
    }
}

int LInpDevPedalDevice::SetRecorderState(int state) {
    // Returns 0 for layouts without lights and for states outside the waiting-to-stopped range.
    if (!m_layout->recorderLights || state < kLInpDevRecorderWaiting || state > kLInpDevRecorderStopped) return 0;
    static constexpr uint8_t kLight[] = {0x22, 0x11, 0x00};
    // An 8-byte output report whose third byte is the light value picked by state - 1; the result
    // is 1 only when the report went out.
    const uint8_t report[8] = {0x02, 0x29, kLight[state - 1], 0, 0, 0, 0, 0};
    return WriteOutputReport(report, sizeof report) ? 1 : 0;
}

LInpDevSpeechMikeDevice::LInpDevSpeechMikeDevice(const LInpDevModelInfo* model, const LInpDevSpeechMikeLayout* layout)
    : LInpDevHIDDevice(model),
      m_layout(layout) {}

LInpDevSpeechMikeDevice::~LInpDevSpeechMikeDevice() {
    Close();
}

int LInpDevSpeechMikeDevice::RowOf(uint64_t n) {
    // -1 past the button count or the map's length.
    if (n >= GetButtonCount() || n >= m_layout->buttonMapSize) return -1;
    return m_layout->buttonMap[n];
}

const LInpDevSpeechMikeRow& LInpDevSpeechMikeDevice::Row(int row) const {
    // The row index must already be within 0 to kLInpDevSpeechMikeRows - 1.
    return m_layout->air ? kAirRows[row] : kWiredRows[row];
}

bool LInpDevSpeechMikeDevice::IsSwitchControl(int row) {
    // Bit row of switchRows marks a switch; negative or out-of-range rows are never switches.
    return row >= 0 && row < kLInpDevSpeechMikeRows && (m_layout->switchRows >> row) & 1;
}

bool LInpDevSpeechMikeDevice::IsSwitchButton(uint64_t n) {
    return IsSwitchControl(RowOf(n));
}

std::string LInpDevSpeechMikeDevice::GetButtonName(uint64_t n) {
    int row = RowOf(n);
    // An unmapped button has an empty name; switch rows get the prefix "Switch: ".
    if (row < 0 || row >= kLInpDevSpeechMikeRows) return {};
    if (!IsSwitchButton(n)) return Row(row).name;
    return std::string("Switch: ") + Row(row).name;
}

void LInpDevSpeechMikeDevice::DecodeReport(LInpDevStatus& status, const uint8_t* report, std::size_t size) {
    // A model reply is stored and never decoded as buttons.
    if (KeepModelReply(report, size)) return;
    // Only reports whose byte 0 is 0x80 are button reports; any other leaves the mask as it was.
    if (LInpDevReportByte(report, size, 0) != 0x80) return;
    uint64_t mask = 0;
    for (uint64_t b = 0; b < GetButtonCount() && b < 64; ++b) {
        int row = RowOf(b);
        if (row < 0 || row >= kLInpDevSpeechMikeRows) continue;
        const LInpDevSpeechMikeRow& r = Row(row);
        // All mask bits must be set; the unused Air rows test byte 0 against 0xFF, which a 0x80
        // report never matches.
        if ((LInpDevReportByte(report, size, r.byte) & r.mask) == r.mask) mask |= uint64_t{1} << b;
    }
    status.mask = mask;
}

int LInpDevSpeechMikeDevice::SetRecorderState(int state) {
    // State "Off" sends a report starting with 0x87; the other states send 0x02 and the light
    // value at index 1 (Air) or 6 (wired). Air reports are 64 bytes, wired ones 9.
    if (state < kLInpDevRecorderOff || state > kLInpDevRecorderStopped) return 0;
    uint8_t report[64] = {};
    std::size_t size = m_layout->air ? 64 : 9;
    static constexpr uint8_t kLight[] = {0, 0x04, 0x0C, 0x00};
    if (state == kLInpDevRecorderOff) {
        report[0] = 0x87;
    } else {
        report[0] = 0x02;
        // The light byte is indexed by the state itself.
        report[m_layout->air ? 1 : 6] = kLight[state];
    }
    return WriteOutputReport(report, size) ? 1 : 0;
}

// Null when the model is unknown or no layout has that key; pedal layouts are searched before the
// SpeechMike ones.
std::unique_ptr<LInpDevHIDDevice> LInpDevCreateModelDevice(const char* key) {
    const LInpDevModelInfo* model = LFindInputDeviceModel(key);
    if (!model) return nullptr;
    for (const LInpDevPedalLayout& layout : kPedalLayouts) {
        if (std::strcmp(layout.key, key) == 0) return std::make_unique<LInpDevPedalDevice>(model, &layout);
    }
    for (const LInpDevSpeechMikeLayout& layout : kSpeechMikeLayouts) {
        if (std::strcmp(layout.key, key) == 0) return std::make_unique<LInpDevSpeechMikeDevice>(model, &layout);
    }
    return nullptr;
}
