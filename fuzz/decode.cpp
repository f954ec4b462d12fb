// SPDX-License-Identifier: MIT
// Decodes arbitrary bytes and compares every effect of the call with the
// reference decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::DecodeAndCompare(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
