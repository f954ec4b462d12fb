// SPDX-License-Identifier: MIT
// Encodes arbitrary bytes, compares the text with the reference encoder, then
// decodes it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string text = fuzz::EncodeAndCompare(bytes);
    const reference::Decoded back = fuzz::DecodeAndCompare(text);
    FUZZ_CHECK(back.ok);
    FUZZ_CHECK(back.bytes == bytes);
    return 0;
}
