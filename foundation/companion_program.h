// Checks made around installing the program's companion and codec programs:
// is a name one of the known codec programs, is a file a program for a
// big-endian processor, does a folder search find nothing, and installing an
// application from a disk image (which this system cannot do).
//
// Free functions for any thread; none keeps state.
#pragma once

#include <string>

#include "foundation/result.h"

// False when the name is one of the known codec program names (compared
// without regard to case), else true.
bool LIsNotKnownCodecProgram(const char* name);

// True when the file begins with the 32-bit Mach-O magic number in big-endian
// byte order (bytes 254, 237, 250, 206): a program for a big-endian processor.
bool LIsBigEndianMachO(const char* path);

// True when a folder search (LFindFile) for the pattern finds nothing.
bool LNoFileMatches(const char* pattern);

// Disk images cannot be attached on this system: 2, with the reason
// recorded. The window argument is not used.
LResult LInstallAppFromDiskImage(void* window, const char* imagePath, const char* name);
