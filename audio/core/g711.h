// G.711 A-law and mu-law companding on the internal sample scale (the ITU-T
// laws scaled by 16). Pure functions, any thread. Used by the headerless and
// WAV readers (decode) and the G.711 WAV writers (encode).
#pragma once

#include <cstdint>

int32_t LDecodeALaw(uint8_t byte);
int32_t LDecodeMuLaw(uint8_t byte);
uint8_t LEncodeALaw(int32_t sample);
uint8_t LEncodeMuLaw(int32_t sample);
