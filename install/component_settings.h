// The install-on-demand components' keys of the shared settings file, which
// the maker's sibling programs read as well: the server asked first, and the
// version recorded for each downloaded component. The component download
// reads and writes them.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// A component server asked before the maker's web server; none when empty.
inline constexpr LSharedTextSetting kLComponentServer{"Web", "ComponentServer"};

// The version of the component named so, as "%.2f".
constexpr LSharedTextSetting LComponentVersionSetting(const char* component) {
    return {"ComponentVersions", component};
}
