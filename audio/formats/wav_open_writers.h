// The open-writer registry: our WAV writers (wav_writer.h) register the file
// they write, by device and inode, so the WAV readers of the same file in this
// process (wav_reader.h) know it is still growing. Any thread; guarded.
#pragma once

#include <cstdint>

void LWavWriterOpened(uint64_t device, uint64_t inode);
void LWavWriterClosed(uint64_t device, uint64_t inode);
// True while some writer holds the file.
bool LWavWriterHoldsFile(uint64_t device, uint64_t inode);
