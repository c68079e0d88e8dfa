// The user's settings: who the program's user is, as the registration and the
// user's details in the preferences give it, and as the sending side tells
// it to typists. Read through user_identity.h where a rule applies (the
// unregistered name, the 32-bit identity); written by the preferences.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LTextSetting kLUserName{"Registration", "Name"};
inline constexpr LTextSetting kLUserEmail{"Registration", "Email"};
inline constexpr LTextSetting kLUserLocation{"Registration", "Location"};
// The user's number, read with the 64-bit parser and then clamped to 32 bits;
// the send jobs take its 32-bit reading (ReadInt, saturating).
inline constexpr LInt64Setting kLUserId{"Registration", "ID", 0};
inline constexpr LTextSetting kLUserCompany{"UserInfo", "Company"};
// The details a sent dictation carries about its author.
inline constexpr LTextSetting kLUserPhone{"UserInfo", "Phone"};
inline constexpr LTextSetting kLUserCellPhone{"UserInfo", "Cell"};
inline constexpr LTextSetting kLUserFax{"UserInfo", "Fax"};
inline constexpr LTextSetting kLUserAddress1{"UserInfo", "Address1"};
inline constexpr LTextSetting kLUserAddress2{"UserInfo", "Address2"};
inline constexpr LTextSetting kLUserAddress3{"UserInfo", "Address3"};
inline constexpr LTextSetting kLUserAddress4{"UserInfo", "Address4"};
