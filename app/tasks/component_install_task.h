// The "Install-on-Demand" progress task: installs one missing companion
// program or component behind a modal progress dialog. The install routine
// belongs to the installation library, which hands it in with the request
// (this layer lies beneath it).
//
// Main thread only, as the dialog. After Run the request holds the routine's
// status and the installed path.
#pragma once

#include <string>

#include "ui/controls/progress_task.h"

class LTaskContext;

struct LComponentInstallRequest {
    std::string name;
    LResult (*install)(LTaskContext& task, const char* name, char* outPath /* 260 */) = nullptr;
    char path[260] = {};
    LResult result = kLFailed;
};

class LComponentInstallTask : public LProgressTask {
public:
    explicit LComponentInstallTask(LComponentInstallRequest& request)
        : LProgressTask("Install-on-Demand", &request) {}

protected:
    LResult Operation(LTaskContext& context, void* parameter) override {
        auto& request = *static_cast<LComponentInstallRequest*>(parameter);
        request.result = request.install ? request.install(context, request.name.c_str(), request.path) : kLFailed;
        return request.result;
    }
};
