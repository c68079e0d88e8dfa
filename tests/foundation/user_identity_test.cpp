/*
 * Checks that the registered-user functions read the "Registration" section of the settings store.
 * The name falls back to "Unregistered User" when it is missing or empty, and the ID is 0 when it
 * is missing. The test expects the store to start with no registration values.
 */
#include "foundation/user_identity.h"

#include <gtest/gtest.h>

#include "foundation/settings_store.h"

namespace {

TEST(UserIdentity, reads_registration_settings_with_a_placeholder_name) {
    char text[260];
    LGetRegisteredUserName(text);
    EXPECT_STREQ(text, "Unregistered User");
    EXPECT_EQ(LGetRegisteredUserId(), 0u);
    // An empty name counts the same as a missing one.
    LSettingsWrite("Registration", "Name", "");
    LGetRegisteredUserName(text);
    EXPECT_STREQ(text, "Unregistered User");
    LSettingsWrite("Registration", "Name", "Dr. Jane Roe");
    LSettingsWrite("Registration", "ID", "3000000000");
    LSettingsWrite("Registration", "Email", "jane@example.org");
    LSettingsWrite("Registration", "Location", "Leeds");
    LGetRegisteredUserName(text);
    EXPECT_STREQ(text, "Dr. Jane Roe");
    LGetRegisteredUserEmail(text);
    EXPECT_STREQ(text, "jane@example.org");
    LGetRegisteredUserLocation(text);
    EXPECT_STREQ(text, "Leeds");
    // 3000000000 is above the largest signed 32-bit value, so a signed parse would fail or turn
    // negative.
    EXPECT_EQ(LGetRegisteredUserId(), 3000000000u);  // the record field is unsigned 32-bit
}

}  // namespace
