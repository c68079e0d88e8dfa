/*
 * Loads and saves the MP3 encoder's settings as text keys under one settings section, one key per
 * field. Load() reads each key into its field, keeping numbers within the range their field can
 * hold, and then applies one rule between fields. Save() writes each field back and reports
 * whether every write succeeded.
 */
#include "audio/formats/mp3_encoder_sink.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/settings_store.h"

// The MP3 encoder's record: section "MP3Encoder", one key a field.

namespace {

constexpr const char* kSection = "MP3Encoder";

// Missing or any text but one starting with '0' (the empty one included).
bool ReadDefaultTrue(const char* name) {
    return LSettingsFlagOnUnlessZero(kSection, name);
}

// Only a non-empty text not starting with '0'.
bool ReadDefaultFalse(const char* name) {
    return LSettingsFlagOnWhenSet(kSection, name);
}

// Clamps to the field type's range before narrowing, so a stored 300 gives 255 for a uint8_t field
// and a stored -3 gives 0, instead of wrapping.
template <class T> T ReadNumber(const char* name, T fallback) {
    const int32_t v = LSettingsReadInt(kSection, name, fallback);
    return static_cast<T>(std::clamp<int32_t>(v, 0, std::numeric_limits<T>::max()));
}

bool WriteNumber(const char* name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return LSettingsWrite(kSection, name, text);
}

}  // namespace

void LMp3EncoderSettings::Load() {
    constantBitRate = ReadDefaultTrue("ConstantBitRate");
    cbrBitRate = ReadNumber<uint16_t>("CBRBitRate", 192);
    highQuality = ReadDefaultTrue("HighQuality");
    vbrMinBitRate = ReadNumber<uint16_t>("VBRMinBitRate", 32);
    vbrMaxBitRate = ReadNumber<uint16_t>("VBRMaxBitRate", 320);
    vbrQuality = ReadNumber<uint8_t>("VBRQuality", 4);
    errorProtection = ReadDefaultFalse("ErrorProtection");
    channelMode = ReadNumber<uint8_t>("ChannelMode", 0);
    char version[kLSettingsTextSize];
    LSettingsRead(kSection, "VersionStr", "", version);
    // Keeps at most nine characters, which with the terminator fills the ten-byte versionText;
    // longer stored text is cut.
    std::snprintf(versionText, sizeof versionText, "%.9s", version);
    quality = ReadNumber<uint8_t>("Quality", 3);
    bitRateControlMethod = ReadNumber<uint8_t>("BitRateControlMethod", 1);
    lowpass = ReadNumber<uint8_t>("Lowpass", 0);
    abrBitRate = ReadNumber<uint8_t>("ABRBitRate", 0);
    // With a high maximum (161 and up), a minimum below 32 is raised to 32. For example, max 320
    // and min 8 load as min 32, while max 160 keeps min 8.
    if (vbrMaxBitRate >= 161 && vbrMinBitRate < 32) vbrMinBitRate = 32;
}

bool LMp3EncoderSettings::Save() const {
    // Booleans are stored as "1" or "0", which the flag readers above take back as on or off.
    bool ok = LSettingsWrite(kSection, "ConstantBitRate", constantBitRate ? "1" : "0");
    // The &= keeps trying every key after a failed write, so one bad key does not stop the rest
    // being saved, and the result is false if any write failed.
    ok &= WriteNumber("CBRBitRate", cbrBitRate);
    ok &= LSettingsWrite(kSection, "HighQuality", highQuality ? "1" : "0");
    ok &= WriteNumber("VBRMinBitRate", vbrMinBitRate);
    ok &= WriteNumber("VBRMaxBitRate", vbrMaxBitRate);
    ok &= WriteNumber("VBRQuality", vbrQuality);
    ok &= LSettingsWrite(kSection, "ErrorProtection", errorProtection ? "1" : "0");
    ok &= WriteNumber("ChannelMode", channelMode);
    char version[sizeof versionText];
    std::snprintf(version, sizeof version, "%.9s", versionText);
    ok &= LSettingsWrite(kSection, "VersionStr", version);
    ok &= WriteNumber("Quality", quality);
    ok &= WriteNumber("BitRateControlMethod", bitRateControlMethod);
    ok &= WriteNumber("Lowpass", lowpass);
    ok &= WriteNumber("ABRBitRate", abrBitRate);
    return ok;
}
