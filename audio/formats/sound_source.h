// The sound source interface of the format readers and writers.
//
// The definitions live in audio/core/sound_source.h, beneath both the format
// library and the engine, because the converters and effects of audio/core
// are built on them too. Format code includes them from here.
#pragma once

#include "audio/core/sound_source.h"
