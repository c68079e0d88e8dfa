// Each model class: input reports to button masks, button names, switch
// positions and the recorder-state output reports, from the models' report
// layouts.
#include "devices/input_device_model_classes.h"

#include <gtest/gtest.h>

#include "devices/input_device_models.h"
#include "tests/devices/fake_hid_backend.h"

namespace {

using vd::test::Bytes;

class ModelClasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vd::test::CoreApp();
        LInitInputDeviceModels();
    }
    // EXPECT is used because ASSERT can only appear in functions returning void. The key is
    // printed when the model is unknown.
    static std::unique_ptr<LInpDevHIDDevice> Make(const char* key) {
        auto device = LInpDevCreateModelDevice(key);
        EXPECT_NE(device, nullptr) << key;
        return device;
    }
};

struct DecodeCase {
    const char* key;
    Bytes report;
    uint64_t mask;
};

// Report bits map to buttons per model, and their order need not match. For example, byte 0 value
// 0x02 with byte 1 value 0x04 sets buttons 0 and 1 (0x3). Pressing both outer pedals together
// reads as the middle one alone, and bits outside a model's buttons, such as 0xFC or bit 0 of byte
// 0, give nothing. The microphone reports that set buttons begin with 0x80.
TEST_F(ModelClasses, reports_decode_to_the_buttons_of_each_model) {
    const DecodeCase cases[] = {
        {"BrenmoreUSBFootPedalFPBRUSB2", {0x05}, 0x5},
        {"VECInfinityINUSB", {0x02, 0xFF}, 0x2},
        {"OlympusDirectrecDR1000", {0x02, 0x04}, 0x3},   // Play (byte 0 bit 1), New (byte 1 bit 2)
        {"OlympusDirectrecDR1000", {0x10, 0x80}, 0x50},  // Record, Trigger
        {"OlympusDirectrecDR1000", {0x0C, 0x40}, 0x2C},  // Rewind, Fast forward, A
        {"OlympusFootSwitchRS27USB", {0, 0, 0x04}, 0x1},
        {"OlympusFootSwitchRS27USB", {0, 0, 0x03}, 0x6},
        {"PhilipsFootControl2320", {0x04}, 0x1},
        {"PhilipsFootControl2320", {0x01}, 0x4},
        {"CalvorenMkI", {0, 0, 0, 0, 0xFF}, 0xF},
        {"CalvorenMkII", {0x80}, 0x1},
        {"CalvorenMkII", {0x1F}, 0x8},
        {"VPedalVP1USB", {0, 0, 0, 0, 0x03}, 0x2},  // both outer pedals: the middle one alone
        {"VPedalVP1USB", {0, 0, 0, 0, 0x01}, 0x1},
        {"VPedalVP1USB", {0, 0, 0, 0, 0x02}, 0x4},
        {"VPedalVP1USB", {0, 0, 0, 0, 0xFC}, 0x0},
        {"VECVIS200", {0x80}, 0x1},
        {"VECVIS200", {0x02}, 0x40},                // Switch: Rewind
        {"VECVIS200", {0x00, 0x00, 0x01}, 0x80},    // Programmable button 1
        {"VECVIS200", {0x00, 0x00, 0x80}, 0x4000},  // Programmable button 8
        {"VECVIS200", {0x01, 0x00, 0x00}, 0x0},     // bit 0 of byte 0 is no button
        {"CalvorenMkIDummy", {0xFF, 0xFF}, 0x0},
        {"PhilipsSpeechMikeGenericUSB", {0x80, 0, 0, 0, 0, 0, 0, 0x20, 0x08}, 0x101},  // Trigger, Fast forward
        {"PhilipsSpeechMikeClassic5260", {0x80, 0, 0, 0, 0, 0, 0, 0, 0x81}, 0x90},     // Instruction, Record
        {"PhilipsSpeechMikePro3200", {0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x01}, 0x48},      // Function 1, Record
        {"PhilipsSpeechMikeClassicPlus5272", {0x80, 0, 0, 0, 0, 0, 0, 0x10, 0}, 0x1000},
        {"PhilipsSpeechMikePro5274", {0x80, 0, 0, 0, 0, 0, 0, 0x20, 0x20}, 0x41},  // Trigger, EOL
        {"PhilipsSpeechMikeAirGeneric", {0x80, 0x02, 0x01}, 0x108},                // Function 1, Record
        {"PhilipsSpeechMikeAirGeneric", {0x80, 0x00, 0x60}, 0x3},                  // EOL, Insert
    };
    for (const DecodeCase& c : cases) {
        auto device = Make(c.key);
        LInpDevStatus status;
        status.SetCode(kLInpDevStatusOK);
        // Each case decodes one report into a status already set to OK, and DecodeReport fills in
        // status.mask.
        device->DecodeReport(status, c.report.data(), c.report.size());
        EXPECT_EQ(status.mask, c.mask) << c.key << " report of " << c.report.size() << " bytes";
    }
}

// Only reports starting with 0x80 change the mask. A 0x81 report leaves both the mask and the
// reply untouched, while a 0x87 report is kept as the model reply and shown as hex bytes separated
// by spaces.
TEST_F(ModelClasses, a_speechmike_keeps_its_mask_on_other_reports_and_stores_a_model_reply) {
    auto device = Make("PhilipsSpeechMikeGenericUSB");
    LInpDevStatus status;
    status.SetCode(kLInpDevStatusOK);
    status.mask = 0x5;
    const Bytes other = {0x81, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    device->DecodeReport(status, other.data(), other.size());
    EXPECT_EQ(status.mask, 0x5u);
    EXPECT_FALSE(device->HasReplyData());

    const Bytes reply = {0x87, 0, 0, 0, 0, 0, 0, 0x14, 0x92};
    device->DecodeReport(status, reply.data(), reply.size());
    EXPECT_EQ(status.mask, 0x5u);
    EXPECT_EQ(device->GetReplyDataText(), "87 00 00 00 00 00 00 14 92");
}

struct NameCase {
    const char* key;
    uint64_t button;
    const char* name;
    bool isSwitch;
};

// Switch positions carry names beginning "Switch:" and IsSwitchButton true. A button index past
// the model's count gives an empty name and false.
TEST_F(ModelClasses, buttons_have_their_models_names_and_switch_positions) {
    const NameCase cases[] = {
        {"BrenmoreUSBFootPedalFPBRUSB2", 2, "Right pedal", false},
        {"OlympusDirectrecDR1000", 6, "Trigger", false},
        {"OlympusFootSwitchRS27USB", 0, "Rewind", false},
        {"CalvorenMkII", 3, "Fast forward", false},
        {"CalvorenMkIDummy", 0, "Button / pedal 1", false},
        {"VECVIS200", 2, "Fast forward", false},
        {"VECVIS200", 3, "Switch: Record", true},
        {"VECVIS200", 5, "Switch: Listen", true},
        {"VECVIS200", 6, "Switch: Rewind", true},
        {"VECVIS200", 7, "Programmable button 1", false},
        {"VECVIS200", 14, "Programmable button 8", false},
        {"PhilipsSpeechMikeAirGeneric", 0, "EOL / Priority", false},
        {"PhilipsSpeechMikeClassic5260", 0, "Switch: Fast forward", true},
        {"PhilipsSpeechMikeClassic5260", 4, "Instruction", false},
        {"PhilipsSpeechMikeClassic5262", 0, "Switch: Record", true},
        {"PhilipsSpeechMikeClassic5262", 1, "Switch: Stop", true},
        {"PhilipsSpeechMikeClassic5262", 7, "Fast forward", false},
        {"PhilipsSpeechMikeClassicPlus5272", 12, "Function 4", false},
        {"PhilipsSpeechMikePro5274", 6, "Trigger", false},
        {"PhilipsSpeechMikePro5274", 7, "", false},  // past the button count
        {"PhilipsSpeechMikeGenericUSB", 8, "Trigger", false},
    };
    for (const NameCase& c : cases) {
        auto device = Make(c.key);
        EXPECT_EQ(device->GetButtonName(c.button), c.name) << c.key << " button " << c.button;
        EXPECT_EQ(device->IsSwitchButton(c.button), c.isSwitch) << c.key << " button " << c.button;
    }
}

struct LightCase {
    const char* key;
    int state;
    Bytes report;  // empty: nothing is sent and the result is 0
};

// A state with a light sends exactly one output report and returns 1. A state the model has no
// light for sends nothing and returns 0. Reports are 8 or 9 bytes long except the last microphone
// model's, which are 64 bytes.
TEST_F(ModelClasses, recorder_states_send_each_models_indicator_report) {
    Bytes air1(64, 0), air2(64, 0), air0(64, 0);
    air1[0] = 0x02, air1[1] = 0x04;
    air2[0] = 0x02, air2[1] = 0x0C;
    air0[0] = 0x87;
    const LightCase cases[] = {
        {"VECVIS200", 1, {0x02, 0x29, 0x22, 0, 0, 0, 0, 0}},
        {"VECVIS200", 2, {0x02, 0x29, 0x11, 0, 0, 0, 0, 0}},
        {"VECVIS200", 3, {0x02, 0x29, 0x00, 0, 0, 0, 0, 0}},
        {"VECVIS200", 0, {}},
        {"PhilipsSpeechMikeGenericUSB", 0, {0x87, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PhilipsSpeechMikeGenericUSB", 1, {0x02, 0, 0, 0, 0, 0, 0x04, 0, 0}},
        {"PhilipsSpeechMikeProPlus5276", 2, {0x02, 0, 0, 0, 0, 0, 0x0C, 0, 0}},
        {"PhilipsSpeechMikeClassic5262", 3, {0x02, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PhilipsSpeechMikeClassic5262", 4, {}},
        {"PhilipsSpeechMikeAirGeneric", 0, air0},
        {"PhilipsSpeechMikeAirGeneric", 1, air1},
        {"PhilipsSpeechMikeAirGeneric", 2, air2},
        {"PhilipsFootControl2320", 1, {}},
    };
    // Every model opens this same path. Open returns 1 for each of them here, although the plugged
    // ids belong to one model.
    vd::test::FakeHidBackend backend;
    auto hid = backend.Plug("/dev/hidraw7", 0x0911, 0x1844);
    for (const LightCase& c : cases) {
        auto device = Make(c.key);
        device->SetPath("/dev/hidraw7");
        ASSERT_EQ(device->Open(false), 1);
        // The device records the writes of every case, and Open or earlier cases may already have
        // written. Counting before the call isolates this case's write.
        size_t before = hid->Writes().size();
        EXPECT_EQ(device->SetRecorderState(c.state), c.report.empty() ? 0 : 1) << c.key << " state " << c.state;
        std::vector<Bytes> writes = hid->Writes();
        if (c.report.empty()) {
            EXPECT_EQ(writes.size(), before) << c.key << " state " << c.state;
        } else {
            ASSERT_EQ(writes.size(), before + 1) << c.key << " state " << c.state;
            EXPECT_EQ(writes.back(), c.report) << c.key << " state " << c.state;
        }
        // Closing after each case lets the next model open the same path.
        device->Close();
    }
}

}  // namespace
