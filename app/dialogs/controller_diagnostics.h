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
