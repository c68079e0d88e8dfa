// Which controller a connected HID device becomes: the factories' match
// rules over a scripted HID back end (ids, product name, version, the
// Calvoren hub, a SpeechMike's model reply), the devices never opened, and
// the default command maps.
#include "devices/input_device_factories.h"

#include <gtest/gtest.h>

#include "devices/input_device_models.h"
#include "tests/devices/fake_hid_backend.h"

namespace {

using vd::test::Bytes;
using vd::test::FakeHidBackend;

// The core app is started and the model table registered once for the whole suite, because the
// factories look models up by key.
class Factories : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vd::test::CoreApp();
        LInitInputDeviceModels();
    }
};

// Answers a model request (first byte 0x87) with the model number in bytes 7
// and 8; -1 never answers.
std::function<Bytes(const Bytes&)> AnswerModel(int model) {
    // The reply echoes 0x87 and puts the model's high byte at index 7 and its low byte at index 8.
    // For example, 5262 gives 0x14 and 0x8E. Requests that are empty or start with another byte
    // get an empty reply, and so does every request when model is negative.
    return [model](const Bytes& request) -> Bytes {
        if (model < 0 || request.empty() || request[0] != 0x87) return {};
        return {0x87, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(model / 256), static_cast<uint8_t>(model % 256)};
    };
}

// One plugged HID device and what enumerating it must give. usagePage picks the interface, and hub
// says whether a second USB device is present beside it.
struct MatchCase {
    uint16_t vendor;
    uint16_t product;
    uint16_t version;
    uint16_t usagePage;
    const char* productName;
    bool hub;
    int model;           // the SpeechMike's reply, -1 none
    const char* listed;  // model key, null: not listed
    bool opened;         // the device was opened at all
};

// Equal ids can still give different results. The product name splits one id pair into two models.
// The version decides between listed and not listed. The hub's presence rejects one id pair and
// changes another into a different model. On usage page 0xFFA0 the model reply picks the exact
// model, and an unknown reply or none falls back to the generic key.
TEST_F(Factories, connected_devices_become_the_models_their_rules_name) {
    const MatchCase cases[] = {
        {0x05F3, 0x00FF, 0x0100, 1, "Brenmore USB Footpedal", false, -1, "BrenmoreUSBFootPedalFPBRUSB2", true},
        {0x05F3, 0x00FF, 0x0100, 1, "Infinity USB", false, -1, "VECInfinityINUSB", true},
        {0x05F3, 0x00F6, 0x0100, 1, "", false, -1, "BrenmoreUSBFootPedalFPBRUSB2", true},
        {0x07B4, 0x0216, 0x0100, 1, "", false, -1, "OlympusDirectrecDR1000", true},
        {0x07B4, 0x0218, 0x0100, 1, "", false, -1, "OlympusFootSwitchRS27USB", true},
        {0x0911, 0x1844, 0x0100, 1, "", false, -1, "PhilipsFootControl2320", true},
        {0x05F3, 0x00FD, 0x1010, 1, "", false, -1, "VECVIS200", true},
        {0x05F3, 0x00FD, 0x1011, 1, "", false, -1, nullptr, false},
        {0x074D, 0x3556, 0x0100, 1, "", false, -1, "CalvorenMkII", true},
        {0x074D, 0x3556, 0x0100, 1, "", true, -1, nullptr, false},  // the hub's own interface
        {0x04B4, 0x5555, 0x0100, 1, "", true, -1, "CalvorenMkI", true},
        {0x04B4, 0x5555, 0x0100, 1, "", false, -1, "VPedalVP1USB", true},
        {0x0911, 0x0C1C, 0x0100, 0xFFA0, "", false, 5262, "PhilipsSpeechMikeClassic5262", true},
        {0x0911, 0x149A, 0x0100, 0xFFA0, "", false, 3200, "PhilipsSpeechMikePro3200", true},
        {0x0911, 0x149A, 0x0100, 0xFFA0, "", false, 5276, "PhilipsSpeechMikeProPlus5276", true},
        {0x0911, 0x0C1C, 0x0100, 0xFFA0, "", false, 9999, "PhilipsSpeechMikeGenericUSB", true},
        {0x0911, 0x0C1C, 0x0100, 0xFFA0, "", false, -1, "PhilipsSpeechMikeGenericUSB", true},
        {0x0911, 0x0C1C, 0x0100, 0x0001, "", false, 5262, nullptr, false},  // not the microphone's interface
        {0x0911, 0x0BB8, 0x0100, 0xFFA0, "", false, 3000, nullptr, false},  // an Air: no factory takes it
        {0x046D, 0xC52B, 0x1201, 1, "USB Receiver", false, -1, nullptr, false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << "/" << c.product << " " << c.productName);
        // A fresh back end per case means opened paths and writes from earlier cases do not count
        // against this one.
        FakeHidBackend backend;
        auto hid = backend.Plug("/dev/hidraw2", c.vendor, c.product, c.version, c.usagePage, c.productName);
        hid->answer = AnswerModel(c.model);
        // The hub is a separate USB device with fixed ids, present or absent per case next to the
        // plugged HID device.
        backend.SetUsbDevicePresent(0x058F, 0x9254, c.hub);
        LInpDevModelFactoryList factories;
        std::vector<std::unique_ptr<LInpDevDevice>> listed;
        // Enumeration fills listed with the devices some factory accepted. Here at most one is
        // expected, since one device is plugged.
        LInpDevEnumerateControllers(factories, listed);
        if (c.listed) {
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_STREQ(listed[0]->ModelKey(), c.listed);
            EXPECT_EQ(listed[0]->GetPath(), "/dev/hidraw2");
        } else {
            EXPECT_TRUE(listed.empty());
        }
        // Devices rejected by their ids alone are never opened, including the hub's own interface
        // and the wrong usage page.
        EXPECT_EQ(!backend.Opened().empty(), c.opened);
        const bool asked = !hid->Writes().empty();
        // Only opened devices on usage page 0xFFA0 get a write, the model request that AnswerModel
        // replies to. Every other device is matched without being asked.
        EXPECT_EQ(asked, c.usagePage == 0xFFA0 && c.opened);
    }
}

// listed follows the order the devices were plugged in. A version of 0 reads as "N/A", and a
// controller that was only listed has status not open.
TEST_F(Factories, a_listed_controller_shows_its_model_and_ids) {
    FakeHidBackend backend;
    backend.Plug("/dev/hidraw4", 0x0911, 0x1844, 0x0203, 1, "Foot Control");
    backend.Plug("/dev/hidraw5", 0x07B4, 0x0218, 0x0000, 1, "RS27");
    LInpDevModelFactoryList factories;
    std::vector<std::unique_ptr<LInpDevDevice>> listed;
    LInpDevEnumerateControllers(factories, listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_STREQ(listed[0]->Model()->displayName, "Philips Foot Control 2320 (USB)");
    EXPECT_EQ(listed[0]->GetVendorIdText(), "0x0911");
    EXPECT_EQ(listed[0]->GetProductIdText(), "0x1844");
    EXPECT_EQ(listed[0]->GetVersionNumberText(), "0x0203");
    EXPECT_EQ(listed[0]->GetProductName(), "Foot Control");
    EXPECT_STREQ(listed[0]->GetInterfaceText(), "USB");
    EXPECT_EQ(listed[1]->GetVersionNumberText(), "N/A");
    EXPECT_EQ(listed[1]->CurrentStatus().code, kLInpDevStatusNotOpen);
}

// The list holds 18 factories. CreateForKey matches the key exactly: the lower-case key, the empty
// key and keys without a factory each yield a placeholder with interface -1 and status not
// configured. The exact key builds the real model with its 15 buttons.
TEST_F(Factories, keys_without_a_factory_give_the_placeholder) {
    LInpDevModelFactoryList factories;
    EXPECT_EQ(factories.Count(), 18u);
    const char* placeholders[] = {"", "GenericUSB", "PhilipsSpeechMikeAir3000", "VPedalVP4MKIIUSB", "vecvis200"};
    for (const char* key : placeholders) {
        auto device = factories.CreateForKey(key);
        EXPECT_EQ(device->Model()->interface, -1) << key;
        EXPECT_EQ(device->CurrentStatus().code, kLInpDevStatusNotConfigured) << key;
    }
    auto vis = factories.CreateForKey("VECVIS200");
    EXPECT_STREQ(vis->ModelKey(), "VECVIS200");
    EXPECT_EQ(vis->GetButtonCount(), 15u);
}

struct DefaultsCase {
    const char* key;
    std::vector<std::string> commands;
};

// The map is cleared before Apply, so each expected vector is what Apply alone produces. There is
// one entry per model button, empty where a button has no default, and a model without defaults
// gets all empty entries.
TEST_F(Factories, default_command_maps_fill_each_models_buttons) {
    const DefaultsCase cases[] = {
        {"BrenmoreUSBFootPedalFPBRUSB2", {"Rec", "Play", "Rew"}},
        {"OlympusDirectrecDR1000", {"New", "Play", "", "Rew", "Rec", "FF", ""}},
        {"PhilipsSpeechMikePro5274", {"SendDef", "Rec", "RecMode", "Rew", "Play", "FF", ""}},
        {"VECVIS200", {"SendDef", "RecMode", "FF", "Rec", "Stop", "Play", "Rew", "", "", "", "", "", "", "", ""}},
        {"VPedalVP1USB", {"Rew", "Play", "Rec"}},
        {"VPedalVP4MKIIUSB", {"", "", ""}},
    };
    for (const DefaultsCase& c : cases) {
        LInpDevHIDDevice device(LFindInputDeviceModel(c.key));
        device.ClearCommandMap(2);
        LInpDevDefaultCommandMaps::Apply(device);
        EXPECT_EQ(device.CommandMap(), c.commands) << c.key;
    }
    // Find looks up the default map by key and returns null when the key has none.
    EXPECT_NE(LInpDevDefaultCommandMaps::Find("GenericSerial"), nullptr);
    EXPECT_EQ(LInpDevDefaultCommandMaps::Find("Nothing"), nullptr);
}

}  // namespace
