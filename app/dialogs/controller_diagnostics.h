// The text of the plug-and-play controller diagnostics, for support: the
// program and system versions, then each connected USB controller with its
// ids, product string, path, usage, model data and the catalogue model it
// was recognised as, ended by "--- End ---". The system is named from
// os-release ("Debian GNU/Linux 12") with the kernel release.
//
// Main thread (the devices are the caller's, enumerated there).
#pragma once

#include <memory>
#include <string>
#include <vector>

class LInpDevDevice;
class LInpDevModelFactoryList;

// "<NAME> <VERSION_ID>, Linux <kernel release>"; parts that cannot be read
// are left out.
std::string LControllerSystemName();

// enumerationFailed: the look for devices failed (said in the text).
std::string LControllerDiagnosticsText(LInpDevModelFactoryList& factories,
                                       const std::vector<std::unique_ptr<LInpDevDevice>>& devices,
                                       bool enumerationFailed);

#include <cstdint>

#include "foundation/result.h"
#include "ui/controls/progress_task.h"
#include "ui/window/dialog.h"

// "Detecting USB devices": the look for connected controllers behind a
// progress window. Run's result is kLDone with the devices listed, else the
// look failed (its window could not open) or was cancelled.
class LInpDevDiagnosticsTask : public LProgressTask {
public:
    struct Request {
        LInpDevModelFactoryList* factories = nullptr;
        std::vector<std::unique_ptr<LInpDevDevice>> devices;
    };

    explicit LInpDevDiagnosticsTask(Request& request)
        : LProgressTask("Detecting USB devices", &request) {}

protected:
    LResult Operation(LTaskContext& context, void* parameter) override;
};

// "Plug and Play Controller Diagnostics": the text above for the controllers
// connected when it opens (looked for behind "Detecting USB devices"),
// read-only, with "Copy to clipboard" and "Close".
class LControllerDiagnosticsDialog : public LDialog {
public:
    static constexpr std::int64_t kText = 101;
    static constexpr std::int64_t kLine = 102;
    static constexpr std::int64_t kCopy = 103;

    explicit LControllerDiagnosticsDialog(LInpDevModelFactoryList& factories)
        : m_factories(factories) {}

    void Run(LWindow* parent);
    static void Build(LWindow* window, int x, int y, int topLevel);

protected:
    void OnCreate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    LInpDevModelFactoryList& m_factories;
};
