// A recipient's hosted-server keys, in its numbered section ("SendTo%d"):
// read and written through At(section). The log-on reads them in
// hosted_server_setup.cpp, the recipient record in
// dictation/recipient_settings.cpp.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LTextSetting kLDelegateAddress{"", "DelegateServerAddress"};
inline constexpr LIntSetting kLDelegatePort{"", "DelegateServerPort", 99};
// The recipient record reads it on when set and not beginning with '0'; the
// log-on takes TLS when it is neither empty nor exactly "0"
// (OnUnlessEmptyOrZeroText).
inline constexpr LFlagSetting kLDelegateTls{"", "DelegateServerSSLEnabled", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLDelegateEmail{"", "DelegateLoginEmail"};
inline constexpr LSecretSetting kLDelegatePassword{"", "DelegateLoginPassword"};

// The names alone, for callers that address a section by hand.
inline constexpr const char* kLDelegateAddressSetting = kLDelegateAddress.name;
inline constexpr const char* kLDelegatePortSetting = kLDelegatePort.name;
inline constexpr const char* kLDelegateTlsSetting = kLDelegateTls.name;
inline constexpr const char* kLDelegateEmailSetting = kLDelegateEmail.name;
inline constexpr const char* kLDelegatePasswordSetting = kLDelegatePassword.name;
