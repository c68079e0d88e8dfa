#include "app/main/argument_dispatch.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/main/instance_hand_off.h"
#include "foundation/debug_log.h"

void LDispatchArguments(const LArgumentBlock& block, LArgumentDispatchTarget& target) {
    const int count = block.count > kLArgumentBlockSlots ? kLArgumentBlockSlots : block.count;
    if (count < 1) return;
    if (!target.TakesArguments()) {
        LDebugLog::Program().WriteJoined("A command line came while the main window was not open; it was dropped:",
                                         count > 1 ? block.args[1] : block.args[0]);
        return;
    }
    if (count == 1) {
        target.BringWindowToFront();
        return;
    }
    const bool scheduled = count == 3 && std::strcmp(block.args[1], kLScheduledLaunchSwitch) == 0;
    if ((count == 2 || scheduled) && std::strcmp(block.args[count - 1], kLSurveyScheduleSwitch) == 0) {
        LDebugLog::Program().Write("A scheduled survey was asked for.");
        target.RunScheduledSurvey();
        return;
    }
    std::vector<const char*> args;
    args.reserve(static_cast<std::size_t>(count - 1));
    for (int i = 1; i < count; ++i)
        args.push_back(block.args[i]);
    std::vector<char> reply(kLRemoteReplySize, 0);
    target.RunRemoteArguments(count - 1, args.data(), reply.data());
}

void LInstallArgumentDispatch(LArgumentDispatchTarget* target) {
    if (!target) {
        LSetArgumentDispatch(nullptr);
        return;
    }
    LSetArgumentDispatch([target](const LArgumentBlock& block) {
        std::string line;
        for (int i = 1; i < block.count && i < kLArgumentBlockSlots; ++i) {
            if (!line.empty()) line += ' ';
            line += block.args[i];
        }
        LDebugLog::Program().WriteJoined("A second start handed over its command line:", line.c_str());
        LDispatchArguments(block, *target);
    });
}
