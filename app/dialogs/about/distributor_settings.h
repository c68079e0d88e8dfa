// Who distributes this copy of the program, as the shared settings file
// names them for every program of the maker (section "Distributor"); the
// About box shows the name and links to the address.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LSharedTextSetting kLDistributorName{"Distributor", "Name", "Korvane Software"};
inline constexpr LSharedTextSetting kLDistributorUrl{"Distributor", "URL",
                                                     "https://www.korvanesoftware.com/vantrel/index.html"};
