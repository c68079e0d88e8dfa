// Reads arbitrary bytes as a settings file: whatever the file held, writing
// what was read and reading that again must give the same keys, values and
// kept lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LSettingsValues values;
    std::vector<std::string> unread;
    LSettingsParseFile(text, values, unread);

    LSettingsValues again;
    std::vector<std::string> unreadAgain;
    LSettingsParseFile(LSettingsFormatFile(values, unread), again, unreadAgain);
    if (again != values || unreadAgain != unread) std::abort();
    return 0;
}
