/*
 * Converts a command line to and from the fixed-size argument block and its wire bytes, clamping
 * the count and terminating every slot so that a received block can be read as C strings.
 */
#include "foundation/argument_block.h"

#include <cstring>

#include "foundation/formatter.h"

void LMakeArgumentBlock(LArgumentBlock* block, int argc, const char* const* argv) {
    *block = LArgumentBlock{};
    // argc is clamped to 0..128 before any slot is filled; a null argv entry becomes an empty
    // slot.
    const int count = argc < 0 ? 0 : (argc > kLArgumentBlockSlots ? kLArgumentBlockSlots : argc);
    block->count = count;
    for (int i = 0; i < count; ++i)
        LCopyToBufferN(block->args[i], kLArgumentSlotSize, argv[i] ? argv[i] : "");
}

void LSanitizeArgumentBlock(LArgumentBlock* block) {
    if (block->count < 0) block->count = 0;
    if (block->count > kLArgumentBlockSlots) block->count = kLArgumentBlockSlots;
    for (auto& slot : block->args)
        slot[kLArgumentSlotSize - 1] = 0;
}

bool LParseArgumentBlock(const uint8_t* data, std::size_t size, LArgumentBlock* block) {
    *block = LArgumentBlock{};
    if (data == nullptr || size != kLArgumentBlockBytes) return false;
    // Bytes 0 to 3 carry the count and the slots follow from offset 4, the same layout
    // LWriteArgumentBlock writes.
    std::memcpy(&block->count, data, sizeof block->count);
    for (int i = 0; i < kLArgumentBlockSlots; ++i)
        std::memcpy(block->args[i], data + 4 + static_cast<std::size_t>(i) * kLArgumentSlotSize, kLArgumentSlotSize);
    LSanitizeArgumentBlock(block);
    return true;
}

void LWriteArgumentBlock(const LArgumentBlock& block, uint8_t* out) {
    std::memcpy(out, &block.count, sizeof block.count);
    for (int i = 0; i < kLArgumentBlockSlots; ++i)
        std::memcpy(out + 4 + static_cast<std::size_t>(i) * kLArgumentSlotSize, block.args[i], kLArgumentSlotSize);
}
