// The settings the help and web links read: the maker's host (a shared
// setting, which sibling programs read too), how the program was installed,
// and the counts sent with a help page's address.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The maker's web host when the shared setting names none.
inline constexpr const char* kLDefaultMakerHost = "www.korvanesoftware.com";

inline constexpr LSharedTextSetting kLMakerHost{"Web", "Host", kLDefaultMakerHost};
inline constexpr LTextSetting kLInstallRef{"Software", "Ref"};
inline constexpr LTextSetting kLInstallVariant{"Software", "SVar"};
inline constexpr LTextSetting kLInstalledBy{"Software", "InstalledBy", "dl"};
inline constexpr LTextSetting kLInstallId{"Software", "IID"};
inline constexpr LIntSetting kLHelpOpens{"Software", "HelpOpens", 0};
// Seconds since 1970 of the first installation; 0 unknown.
inline constexpr LInt64Setting kLInstallDateFirst{"Settings", "InstallDateFirst", 0};
inline constexpr LIntSetting kLRunCount{"Settings", "Runs", 0};
