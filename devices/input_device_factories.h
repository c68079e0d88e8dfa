// Which controller a connected HID device is: the ordered list of model
// factories, each matching a device by its ids (and, for SpeechMikes, the
// model number of its query reply) and making the device of its model; the
// default command map of each model; and the enumeration of the connected
// controllers that the controller manager lists.
//
// Main thread. The factory list is made by the controller manager; the
// catalogue (input_device_models.h) must be filled first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/input_device_hid.h"

struct LInpDevModelInfo;

// A vendor and product id pair.
struct LInpDevUsbIds {
    uint16_t vendor;
    uint16_t product;
    bool operator==(const LInpDevUsbIds&) const = default;
};

class LInpDevModelFactory {
public:
    virtual ~LInpDevModelFactory() = default;
    virtual const LInpDevModelInfo* GetModelInfo() = 0;
    // The probed device is a USB HID device of this model.
    virtual bool Matches(LInpDevDevice& probe) = 0;
    // A new, unopened device of the model.
    virtual std::unique_ptr<LInpDevDevice> Create() = 0;
};

class LInpDevModelFactoryList {
public:
    LInpDevModelFactoryList();
    ~LInpDevModelFactoryList();
    LInpDevModelFactoryList(const LInpDevModelFactoryList&) = delete;
    LInpDevModelFactoryList& operator=(const LInpDevModelFactoryList&) = delete;

    // The device of a model key; the placeholder for "" or a key no factory
    // makes.
    std::unique_ptr<LInpDevDevice> CreateForKey(const char* key);
    // The first factory matching the probe makes the device and copies the
    // probe into it; null when none matches, the match is a hidden model
    // (unless includeHidden) or the copy fails.
    std::unique_ptr<LInpDevDevice> CreateForDevice(LInpDevDevice& probe, bool includeHidden);
    // Every vendor and product id pair some factory may take (the udev rules
    // give the user access to exactly these).
    static std::vector<LInpDevUsbIds> MatchedIds();
    // The first factory matching the probe, or null.
    LInpDevModelFactory* FindMatch(LInpDevDevice& probe);

    std::size_t Count() const { return m_factories.size(); }
    LInpDevModelFactory& At(std::size_t i) { return *m_factories[i]; }

private:
    std::vector<std::unique_ptr<LInpDevModelFactory>> m_factories;
};

// A probe device: the "GenericUSB" model on an enumerated device, no decoding.
std::unique_ptr<LInpDevHIDDevice> LInpDevCreateProbeDevice(const LHIDDeviceInfo& info);

// The connected controllers, in the system's order. Only devices that some
// factory would take are opened (to ask a SpeechMike for its model); nothing
// else (keyboards, mice) is ever touched.
void LInpDevEnumerateControllers(LInpDevModelFactoryList& factories, std::vector<std::unique_ptr<LInpDevDevice>>& out);

// The default command keys of each model.
class LInpDevDefaultCommandMaps {
public:
    // Sets the device's command map from its model's defaults (buttons past
    // the defaults stay unassigned); a model without defaults gets
    // GetButtonCount unassigned buttons.
    static void Apply(LInpDevDevice& device);
    // The defaults of a model key; null when it has none. The list ends with
    // a null key; "" leaves a button unassigned.
    static const char* const* Find(const char* modelKey);
};
