// The update check's windows: the check the user asks for from the menu,
// the quiet check at start-up, and the fetch of the version file behind the
// progress dialog "Checking for Updates" (install/update_check.h holds the
// logic).
//
// Pages open with xdg-open; an address from the version file is opened only
// when it is http or https, anything else is refused with a message.
//
// Main thread only.
#pragma once

#include <string>

#include "foundation/result.h"

class LWindow;

// The check from the menu: the fetch behind its progress dialog, then "No
// Version Information", "Updated Version Available" (View opens the new
// version's page) or "Version Current" (Sign Up opens the newsletter page),
// the last followed by the choice of the maker's release pages.
void LCheckForUpdates(LWindow* parent);

// The latest version: "Settings"/"NewerVersion" when it is above this
// version, else the fetch behind a progress dialog without a parent, whose
// success is kept in "NewerVersion". 0 done, 1 cancelled, 2 failed.
LResult LGetLatestVersion(double* latest);

// The quiet start-up check (see LPlanStartupVersionCheck): false when the
// start-up must end (its progress dialog was cancelled, or the user went to
// get the new version), true to go on.
bool LRunStartupVersionCheck(bool required);

// Opens the address when it is http or https (true when xdg-open started);
// otherwise, or when it could not start, says so in a message box over the
// parent and answers false.
bool LOpenVersionPage(LWindow* parent, const char* url);

// The newsletter page's address (the user's mail address appended when the
// system knows one) and the maker's pages on the social networks.
std::string LNewsletterPageUrl();
inline constexpr const char* kLFacebookPageUrl = "https://www.facebook.com/korvanesoftware";
inline constexpr const char* kLTwitterPageUrl = "https://twitter.com/korvanesoftware";
