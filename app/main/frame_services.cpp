#include "app/main/frame_services.h"

#include "foundation/result.h"

int LShowAboutBox(LWindow* /*owner*/) {
    return kLDone;
}

void LCloseAboutBox() {}

int LLoadUsageCounters() {
    return kLDone;
}

int LSaveUsageCounters() {
    return kLDone;
}

int LRunExitPrompts(LWindow* /*owner*/) {
    return kLDone;
}

int LStartupVersionCheck() {
    return kLDone;
}

int LShowOtherPrograms(LWindow* /*owner*/) {
    return kLDone;
}

bool LHandleShareCommand(LWindow* /*owner*/, std::uint32_t command) {
    switch (command) {
    case 9303:
    case 9310:
    case 9311:
    case 9316:
    case 9320: return true;
    default: return false;
    }
}

int LCheckForUpdateInteractive(LWindow* /*owner*/) {
    return kLDone;
}
