// The optional vImage conversion functions, found at run time in the
// running program so image code can use them where the system has them.
//
// No system library here provides them: LHaveVImageFunctions answers false
// and the image code takes its own copy and conversion path. Any thread.
#pragma once

// Looks each of the six functions up once (a function found is not looked
// up again; a missing one stays missing until the next call looks again).
void LResolveVImageFunctions();

// True only when all six were found.
bool LHaveVImageFunctions();

// The address found for a function name, null when missing or not one of
// the six.
void* LVImageFunction(const char* name);
