// Who distributes this copy of the program, as the shared settings file
// names them for every program of the maker (section "Distributor"); the
// About box shows the name and links to the address.
//
// Any thread.
#pragma once

#include "app/dialogs/app_settings.h"

inline constexpr LSharedFileSetting kLDistributorName{"Distributor", "Name", "Korvane Software"};
inline constexpr LSharedFileSetting kLDistributorUrl{"Distributor", "URL",
                                                     "https://www.korvanesoftware.com/vantrel/index.html"};
