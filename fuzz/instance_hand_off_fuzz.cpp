// Reads arbitrary bytes as the argument block a peer sends to the running
// instance: only a block of exactly its size is read, the count comes out
// within 0..128 and every slot terminated, and the arguments read make the
// same block again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/argument_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LArgumentBlock block;
    if (LParseArgumentBlock(data, size, &block) != (size == kLArgumentBlockBytes)) std::abort();
    // The input laid over a whole block, the rest zero.
    std::vector<std::uint8_t> bytes(kLArgumentBlockBytes, 0);
    std::memcpy(bytes.data(), data, size < bytes.size() ? size : bytes.size());
    if (!LParseArgumentBlock(bytes.data(), bytes.size(), &block)) std::abort();
    if (block.count < 0 || block.count > kLArgumentBlockSlots) std::abort();
    const char* argv[kLArgumentBlockSlots];
    for (int i = 0; i < kLArgumentBlockSlots; ++i) {
        if (std::memchr(block.args[i], 0, kLArgumentSlotSize) == nullptr) std::abort();
        argv[i] = block.args[i];
    }
    LArgumentBlock again;
    LMakeArgumentBlock(&again, block.count, argv);
    if (again.count != block.count) std::abort();
    for (int i = 0; i < block.count; ++i)
        if (std::strcmp(again.args[i], block.args[i]) != 0) std::abort();
    std::vector<std::uint8_t> written(kLArgumentBlockBytes);
    LWriteArgumentBlock(again, written.data());
    LArgumentBlock back;
    if (!LParseArgumentBlock(written.data(), written.size(), &back) || back.count != again.count ||
        std::memcmp(back.args, again.args, sizeof again.args) != 0)
        std::abort();
    return 0;
}
