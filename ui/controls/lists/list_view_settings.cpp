/*
 * Reads and writes a list column's stored width in the given settings section, under the key
 * "ColumnWidth" followed by the column number (column 3 gives "ColumnWidth3"). Writes go to the
 * current user's settings.
 */
#include "ui/controls/lists/list_view_settings.h"

#include <cstdio>

#include "foundation/settings_store.h"

namespace {

struct WidthKey {
    char text[32];
    explicit WidthKey(int number) { std::snprintf(text, sizeof text, "ColumnWidth%d", number); }
};

}  // namespace

double LReadColumnWidth(const char* section, int number, double fallback) {
    return LSettingsReadFloat(section, WidthKey(number).text, fallback);
}

bool LWriteColumnWidth(const char* section, int number, const char* width) {
    return LSettingsWriteForUser(kLSettingsCurrentUser, section, WidthKey(number).text, width);
}
