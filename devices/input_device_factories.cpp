/*
 * Matches listed HID devices to controller models through an ordered table of rows. Each row names
 * a model key, a vendor id, up to two product ids and an optional extra rule. A TableFactory wraps
 * each row, and the factory list keeps them in table order, so the first matching row wins.
 * Enumeration makes a probe for each listed device and checks it against the table before opening
 * it. It then opens and closes the probe and matches again to create and fill the model's device.
 * A second table gives model keys their default command keys.
 */
#include "devices/input_device_factories.h"

#include <algorithm>
#include <cstring>

#include "devices/input_device_model_classes.h"
#include "devices/input_device_models.h"
#include "platform/hid/hid_device.h"

namespace {

// A further condition beyond the ids; null: the ids alone.
using MatchRule = bool (*)(LInpDevHIDDevice& d);

// The hub that Calvoren Mk I pedals sit behind: with it present the
// 0x074D/0x3556 interface is the hub's own and 0x04B4/0x5555 is the pedal.
bool HubPresent() {
    // The hub is looked for anew on every match, so plugging in or removing it changes which row
    // of each hub-split pair a later match picks.
    return LHIDCurrentBackend().IsUsbDevicePresent(0x058F, 0x9254);
}

bool NoHub(LInpDevHIDDevice&) {
    return !HubPresent();
}

bool Hub(LInpDevHIDDevice&) {
    return HubPresent();
}

bool SpeechMikeInterface(LInpDevHIDDevice& d) {
    return d.GetUsagePage() == 0xFFA0;
}

// The model number of a SpeechMike's query reply, most significant byte first.
template <int Model> bool SpeechMikeModel(LInpDevHIDDevice& d) {
    // The usage page is checked first, so a device on another page never has its reply read.
    if (!SpeechMikeInterface(d)) return false;
    std::vector<uint8_t> reply = d.ReplyData();
    // The reply must hold at least 9 bytes. For Model 3200, byte 7 must be 12 (3200 / 256) and
    // byte 8 must be 128 (3200 % 256).
    return reply.size() >= 9 && reply[0] == 0x87 && reply[7] == Model / 256 && reply[8] == Model % 256;
}

struct FactoryRow {
    const char* key;
    uint16_t vendor;
    uint16_t products[2];  // a second product id of 0: none
    // Runs only after the vendor and product ids have matched.
    MatchRule also;
};

// Order decides ties, since FindMatch takes the first matching row. Each reply-based model row
// sits before the row that checks the usage page alone. The 0x05F3/0x00FF row with a product-name
// rule sits before the row that takes those ids with no rule. The 0x074D/0x3556 and 0x04B4/0x5555
// ids each appear in two rows split by hub presence, so only one row of each pair can match at a
// time.
const FactoryRow kFactoryRows[] = {
    {"BrenmoreUSBFootPedalFPBRUSB2",
     0x05F3,
     {0x00FF, 0x00F6},
     [](LInpDevHIDDevice& d) { return d.GetProductId() == 0x00F6 || d.GetProductName() == "Brenmore USB Footpedal"; }},
    {"OlympusDirectrecDR1000", 0x07B4, {0x0216, 0}, nullptr},
    {"OlympusFootSwitchRS27USB", 0x07B4, {0x0218, 0}, nullptr},
    {"PhilipsFootControl2320", 0x0911, {0x1844, 0}, nullptr},
    {"PhilipsSpeechMikePro3200", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<3200>},
    {"PhilipsSpeechMikeClassic3210", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<3210>},
    {"PhilipsSpeechMikeClassic5260", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<5260>},
    {"PhilipsSpeechMikeClassic5262", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<5262>},
    {"PhilipsSpeechMikeClassicPlus5272", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<5272>},
    {"PhilipsSpeechMikePro5274", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<5274>},
    {"PhilipsSpeechMikeProPlus5276", 0x0911, {0x0C1C, 0x149A}, SpeechMikeModel<5276>},
    {"PhilipsSpeechMikeGenericUSB", 0x0911, {0x0C1C, 0x149A}, SpeechMikeInterface},
    {"CalvorenMkIDummy", 0x074D, {0x3556, 0}, Hub},
    {"CalvorenMkI", 0x04B4, {0x5555, 0}, Hub},
    {"CalvorenMkII", 0x074D, {0x3556, 0}, NoHub},
    {"VECInfinityINUSB", 0x05F3, {0x00FF, 0}, nullptr},
    {"VECVIS200", 0x05F3, {0x00FD, 0}, [](LInpDevHIDDevice& d) { return d.GetVersionNumber() == 0x1010; }},
    {"VPedalVP1USB", 0x04B4, {0x5555, 0}, NoHub},
};

bool RowMatches(const FactoryRow& row, LInpDevHIDDevice& d) {
    if (d.GetVendorId() != row.vendor) return false;
    const uint16_t product = d.GetProductId();
    // A device passes with either product id. With products {0x5555, 0}, the 0 means no second id,
    // so only 0x5555 passes.
    if (product != row.products[0] && (row.products[1] == 0 || product != row.products[1])) return false;
    return !row.also || row.also(d);
}

class TableFactory : public LInpDevModelFactory {
public:
    // The model is looked up once, here. A key missing from the catalogue at this moment leaves it
    // null, and CreateForKey and CreateForDevice treat that as no model.
    explicit TableFactory(const FactoryRow& row)
        : m_row(row),
          m_model(LFindInputDeviceModel(row.key)) {}

    const LInpDevModelInfo* GetModelInfo() override { return m_model; }

    bool Matches(LInpDevDevice& probe) override {
        auto* hid = dynamic_cast<LInpDevHIDDevice*>(&probe);
        // Probes that are not HID devices, or whose own model is not a USB HID one, never match.
        return hid && probe.IsUsbHidModel() && RowMatches(m_row, *hid);
    }

    std::unique_ptr<LInpDevDevice> Create() override { return LInpDevCreateModelDevice(m_row.key); }

private:
    // Refers into kFactoryRows, which lives for the whole program.
    const FactoryRow& m_row;
    const LInpDevModelInfo* m_model;
};

struct DefaultMap {
    const char* const* modelKeys;
    const char* const* commands;
};

// Several key lists share one command list: this three-command foot list serves three entries of
// kDefaultMaps.
constexpr const char* kFootThree[] = {"Rec", "Play", "Rew", nullptr};
constexpr const char* kFourButtons[] = {"Rec", "Rew", "Play", "FF", nullptr};
constexpr const char* kCalvoren[] = {"Rec", "Play", "Rew", "FF", nullptr};
constexpr const char* kRewPlayRec[] = {"Rew", "Play", "Rec", nullptr};
constexpr const char* kDr1000[] = {"New", "Play", "", "Rew", "Rec", "FF", "", nullptr};
constexpr const char* kAir3000[] = {"SendDef", "RecMode", "Rew", "Rec", "Play", "FF", "", "", "", nullptr};
constexpr const char* kAir3010[] = {"SendDef", "RecMode", "", "Rec", "Stop", "Play", "Rew", "FF", "", "", "", nullptr};
constexpr const char* kAir3020[] = {"SendDef", "RecMode", "", "FF", "Play", "Stop", "Rew", "Rec", "", "", "", nullptr};
constexpr const char* k5260[] = {"FF", "Play", "Stop", "Rew", "", "SendDef", "RecMode", "Rec", "", nullptr};
constexpr const char* k5262[] = {"Rec", "Stop", "Play", "Rew", "", "SendDef", "RecMode", "FF", "", nullptr};
constexpr const char* k5272[] = {"Rec", "Stop", "Play", "Rew", "", "SendDef", "RecMode",
                                 "FF",  "",     "",     "",    "", "",        nullptr};
constexpr const char* k5274[] = {"SendDef", "Rec", "RecMode", "Rew", "Play", "FF", "", nullptr};
constexpr const char* k5276[] = {"SendDef", "Rec", "RecMode", "Rew", "Play", "FF", "", "", "", "", "", nullptr};
constexpr const char* kGenericMike[] = {"FF",  "Play", "Stop", "Rew", "", "SendDef", "RecMode",
                                        "Rec", "",     "",     "",    "", "",        nullptr};
constexpr const char* kVis200[] = {"SendDef", "RecMode", "FF", "Rec", "Stop", "Play", "Rew", "",
                                   "",        "",        "",   "",    "",     "",     "",    nullptr};

// The Brenmore pedal's catalogue key is "...FPBRUSB2"; "...FPBMUSB2" is kept
// beside it so either spelling finds its defaults.
constexpr const char* kBrenmoreKeys[] = {"BrenmoreUSBFootPedalFPBMUSB2", "BrenmoreUSBFootPedalFPBRUSB2", nullptr};
constexpr const char* kGenericKeys[] = {"Custom", "GenericGame", "GenericSerial", nullptr};
constexpr const char* kRs27Keys[] = {"OlympusFootSwitchRS27USB", nullptr};
constexpr const char* kDr1000Keys[] = {"OlympusDirectrecDR1000", nullptr};
constexpr const char* k2320Keys[] = {"PhilipsFootControl2320", nullptr};
constexpr const char* kAir3000Keys[] = {"PhilipsSpeechMikeAir3000", "PhilipsSpeechMikePro3200", nullptr};
constexpr const char* kAir3010Keys[] = {"PhilipsSpeechMikeAir3010", "PhilipsSpeechMikeAirGeneric",
                                        "PhilipsSpeechMikeClassic3210", nullptr};
constexpr const char* kAir3020Keys[] = {"PhilipsSpeechMikeAir3020", nullptr};
constexpr const char* k5260Keys[] = {"PhilipsSpeechMikeClassic5260", nullptr};
constexpr const char* k5262Keys[] = {"PhilipsSpeechMikeClassic5262", nullptr};
constexpr const char* k5272Keys[] = {"PhilipsSpeechMikeClassicPlus5272", nullptr};
constexpr const char* k5274Keys[] = {"PhilipsSpeechMikePro5274", nullptr};
constexpr const char* k5276Keys[] = {"PhilipsSpeechMikeProPlus5276", nullptr};
constexpr const char* kGenericMikeKeys[] = {"PhilipsSpeechMikeGenericUSB", nullptr};
constexpr const char* kCalvorenKeys[] = {"CalvorenMkI", "CalvorenMkII", nullptr};
constexpr const char* kInfinityKeys[] = {"VECInfinityINDB9", "VECInfinityINUSB", nullptr};
constexpr const char* kVis200Keys[] = {"VECVIS200", nullptr};
constexpr const char* kVPedalKeys[] = {"VPedalVP1Serial", "VPedalVP1USB", nullptr};

// Find scans these entries in order and returns the first whose key list holds the key, so a key
// listed twice would get the earlier entry's commands.
constexpr DefaultMap kDefaultMaps[] = {
    {kBrenmoreKeys, kFootThree}, {kGenericKeys, kFourButtons},
    {kRs27Keys, kRewPlayRec},    {kDr1000Keys, kDr1000},
    {k2320Keys, kFootThree},     {kAir3000Keys, kAir3000},
    {kAir3010Keys, kAir3010},    {kAir3020Keys, kAir3020},
    {k5260Keys, k5260},          {k5262Keys, k5262},
    {k5272Keys, k5272},          {k5274Keys, k5274},
    {k5276Keys, k5276},          {kGenericMikeKeys, kGenericMike},
    {kCalvorenKeys, kCalvoren},  {kInfinityKeys, kFootThree},
    {kVis200Keys, kVis200},      {kVPedalKeys, kRewPlayRec},
};

}  // namespace

LInpDevModelFactoryList::LInpDevModelFactoryList() {
    // The factories follow table order, which FindMatch relies on.
    for (const FactoryRow& row : kFactoryRows)
        m_factories.push_back(std::make_unique<TableFactory>(row));
}

LInpDevModelFactoryList::~LInpDevModelFactoryList() = default;

std::unique_ptr<LInpDevDevice> LInpDevModelFactoryList::CreateForKey(const char* key) {
    // Null and empty keys skip the search and get the placeholder.
    if (key && *key) {
        for (auto& factory : m_factories) {
            const LInpDevModelInfo* model = factory->GetModelInfo();
            if (model && std::strcmp(model->key, key) == 0) {
                // A factory whose Create yields null does not end the search. Later factories with
                // the same key are still tried, then the placeholder.
                if (std::unique_ptr<LInpDevDevice> device = factory->Create()) return device;
            }
        }
    }
    return std::make_unique<LInpDevPlaceholderDevice>();
}

LInpDevModelFactory* LInpDevModelFactoryList::FindMatch(LInpDevDevice& probe) {
    for (auto& factory : m_factories) {
        if (factory->Matches(probe)) return factory.get();
    }
    return nullptr;
}

std::unique_ptr<LInpDevDevice> LInpDevModelFactoryList::CreateForDevice(LInpDevDevice& probe, bool includeHidden) {
    LInpDevModelFactory* factory = FindMatch(probe);
    if (!factory) return nullptr;
    const LInpDevModelInfo* model = factory->GetModelInfo();
    // Hidden models are refused here unless asked for, so enumeration never lists them.
    if (!model || (model->hidden && !includeHidden)) return nullptr;
    std::unique_ptr<LInpDevDevice> device = factory->Create();
    // The probe's identity reaches the new device through CopyFrom. If that fails, the new device
    // is dropped.
    if (!device || !device->CopyFrom(probe)) return nullptr;
    return device;
}

std::vector<LInpDevUsbIds> LInpDevModelFactoryList::MatchedIds() {
    std::vector<LInpDevUsbIds> ids;
    for (const FactoryRow& row : kFactoryRows) {
        // Pairs are kept in first-seen order without repeats, and a second product id of 0 is
        // skipped. The pair shared by the eight usage-page rows appears once. Hub-split rows add
        // their ids whether or not the hub is present.
        for (uint16_t product : row.products) {
            LInpDevUsbIds pair{row.vendor, product};
            if (product && std::find(ids.begin(), ids.end(), pair) == ids.end()) ids.push_back(pair);
        }
    }
    return ids;
}

std::unique_ptr<LInpDevHIDDevice> LInpDevCreateProbeDevice(const LHIDDeviceInfo& info) {
    // The probe is returned unopened.
    auto probe = std::make_unique<LInpDevHIDDevice>(LFindInputDeviceModel("GenericUSB"));
    probe->SetIdentity(info);
    return probe;
}

void LInpDevEnumerateControllers(LInpDevModelFactoryList& factories, std::vector<std::unique_ptr<LInpDevDevice>>& out) {
    // Earlier results are discarded, so out holds only this enumeration's controllers.
    out.clear();
    for (const LHIDDeviceInfo& info : LHIDCurrentBackend().Enumerate()) {
        std::unique_ptr<LInpDevHIDDevice> probe = LInpDevCreateProbeDevice(info);
        // What the listing says decides whether the device is ours; the ids
        // and product name do not change by opening it.
        LInpDevModelFactory* first = factories.FindMatch(*probe);
        if (!first || (first->GetModelInfo() && first->GetModelInfo()->hidden)) continue;
        // Devices that fail to open are left out. The probe is closed before the second match,
        // which, unlike the first, can use what opening learned, such as a query reply.
        if (probe->Open(true) != 1) continue;
        probe->Close();
        // This match may pick a different row than the first one did, for example a reply-based
        // model row instead of the usage-page row.
        if (std::unique_ptr<LInpDevDevice> device = factories.CreateForDevice(*probe, false))
            out.push_back(std::move(device));
    }
}

void LInpDevDefaultCommandMaps::Apply(LInpDevDevice& device) {
    const uint64_t n = device.GetButtonCount();
    // Every call starts from a cleared map, so no earlier assignment survives.
    device.ClearCommandMap(n);
    const char* const* commands = Find(device.ModelKey());
    if (!commands) return;
    // Stops at the button count or the end of the list, whichever comes first. A device with 3
    // buttons takes only Rec, Play and Rew from {Rec, Play, Rew, FF}. The indexing relies on the
    // map holding n entries after ClearCommandMap.
    for (uint64_t b = 0; b < n && commands[b]; ++b)
        device.CommandMap()[b] = commands[b];
}

const char* const* LInpDevDefaultCommandMaps::Find(const char* modelKey) {
    // A null key has no defaults.
    if (!modelKey) return nullptr;
    for (const DefaultMap& entry : kDefaultMaps) {
        for (const char* const* key = entry.modelKeys; *key; ++key) {
            if (std::strcmp(*key, modelKey) == 0) return entry.commands;
        }
    }
    return nullptr;
}
