// A recipient's FTP keys, in its numbered section ("SendTo%d"): read and
// written through At(section). The send job uploads with them; the recipient
// record (dictation/sending/recipient_settings.h) loads and saves them with the rest.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LTextSetting kLFtpServer{"", "FtpServer"};  // host[:port]
inline constexpr LFlagSetting kLFtpSecure{"", "FtpSecure", LFlagSetting::kOnWhenSet};
// Anonymous log-on when on; else the user name and password.
inline constexpr LFlagSetting kLFtpAnonymous{"", "FtpAnonymous", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLFtpUserName{"", "FtpUserName"};
// Stored only obscured; a plain value left by an earlier version is moved by
// LRecipientReadSecret.
inline constexpr LSecretSetting kLFtpPassword{"", "FtpPassword"};
inline constexpr LTextSetting kLFtpDirectory{"", "FtpDirectory", "/"};
