// Audio project import (".aup"): the project's XML names tracks of clips
// whose audio lives in little-endian AU block files under the project's data
// folder. Each block is stored in the block store as a segment at its start
// position; every track becomes a segment list, and the tracks are mixed to
// one mono source.
//
// Called by the open-by-type code on the thread of its task context (which
// may cancel). The project's data folder and block files must lie inside the
// project's folder: a project naming anything else ("../x", "/x") is refused.
// Results are statuses of the returned source: 0 imported; 1 not a project or
// cancelled; 3 a name leading outside the project's folder; 2 a block could
// not be stored (the detail holds the text to show, e.g. the free-space
// message). Nothing stored stays behind after a failure.
#pragma once

#include "audio/formats/sound_source.h"

class LTaskContext;

void LImportAudacityProject(LSoundSource& out, LTaskContext& task, const char* path);

// True when name can be joined to a folder without leaving it: not empty, no
// '/' or '\', not "." or "..".
bool LIsPlainFileName(const char* name);
