// The way the Controller page edits its device in a sheet: the device is
// closed and cloned (LInpDevManager::CloneDevice), the sheet runs one page on
// the clone, OK puts the clone in the caller's place and Cancel drops it, so
// a cancelled edit leaves the caller's device and its settings as they were.
// Afterwards whichever device the caller holds is opened. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/controls/containers/property_sheet.h"

class LInpDevDevice;
class LInpDevManager;

// makePage: the page on the clone (given the pointer that holds it).
using LControllerPageMaker = std::function<std::unique_ptr<LPropertyPage>(std::unique_ptr<LInpDevDevice>* clone)>;

// True for OK.
bool LRunControllerSheetOnClone(LWindow* parent, LInpDevManager& manager, std::unique_ptr<LInpDevDevice>& device,
                                const char* title, const OpenGenData& page, const LControllerPageMaker& makePage);
