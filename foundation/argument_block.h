// The argument block: a command line as a second start of the program hands
// it to the running instance over the instance socket (instance_hand_off.h in
// the main window). Making a block, and reading one from the bytes a peer
// sent, are pure code; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kLArgumentBlockSlots = 128;
inline constexpr int kLArgumentSlotSize = 260;
// The block on the wire, host byte order (33,284 bytes): the argument count
// including the program path as an i32, then 128 slots of 260 bytes, each a
// terminated argument cut at 259 bytes.
inline constexpr std::size_t kLArgumentBlockBytes = 4 + kLArgumentBlockSlots * kLArgumentSlotSize;

struct LArgumentBlock {
    int32_t count = 0;
    char args[kLArgumentBlockSlots][kLArgumentSlotSize] = {};
};

// Fills the block from an argument list: at most 128 arguments, each cut at
// 259 bytes.
void LMakeArgumentBlock(LArgumentBlock* block, int argc, const char* const* argv);
// Makes a block safe to read: the count is held to 0..128 and every slot
// ends in a terminator.
void LSanitizeArgumentBlock(LArgumentBlock* block);
// A received block from its bytes, made safe (LSanitizeArgumentBlock). False,
// with an empty block, unless there are exactly kLArgumentBlockBytes: a
// partial block is never read.
bool LParseArgumentBlock(const uint8_t* data, std::size_t size, LArgumentBlock* block);
// The block's bytes on the wire (kLArgumentBlockBytes into out).
void LWriteArgumentBlock(const LArgumentBlock& block, uint8_t* out);
