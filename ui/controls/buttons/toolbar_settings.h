// A toolbar's signature in the settings: section "ToolBar", one value a named
// toolbar, the names of its items in order. A toolbar whose items changed
// since the signature was stored shows all its items again.
//
// Main thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr const char* kLToolBarSection = "ToolBar";

// The signature of the toolbar named name (which must outlive the key).
constexpr LTextSetting LToolBarSignatureSetting(const char* name) {
    return {kLToolBarSection, name};
}
