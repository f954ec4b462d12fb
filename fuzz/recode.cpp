// SPDX-License-Identifier: MIT
// Text that decodes, encoded again, gives its canonical form: the same text
// with the bits that reach no byte cleared and "=" after "xx=". Canonical
// text therefore comes back unchanged.
//
// Each input is tried as it is, and shaped into text that is mostly valid:
// every byte mapped into the alphabet, the final group's pads chosen by the
// last byte's top bits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support.h"

namespace {

char CharOf(int sextet) { return reference::kAlphabet[static_cast<std::size_t>(sextet)]; }

// The canonical form of text that decodes.
std::string Canonical(std::string text)
{
    if (text.empty())
        return text;
    const std::size_t at = text.size() - 4;
    if (text[at + 2] == '=') {
        text[at + 1] = CharOf(reference::SextetOf(static_cast<unsigned char>(text[at + 1])) & 0x30);
        text[at + 3] = '=';
    } else if (text[at + 3] == '=') {
        text[at + 2] = CharOf(reference::SextetOf(static_cast<unsigned char>(text[at + 2])) & 0x3C);
    }
    return text;
}

void CheckRecode(const std::string &text)
{
    const reference::Decoded decoded = fuzz::DecodeAndCompare(text);
    if (!decoded.ok)
        return;
    const std::string again = fuzz::EncodeAndCompare(decoded.bytes);
    const std::string canonical = Canonical(text);
    FUZZ_CHECK(again == canonical);
    FUZZ_CHECK(fuzz::DecodeAndCompare(canonical).bytes == decoded.bytes);
}

std::string Shaped(const std::uint8_t *data, std::size_t size)
{
    const std::size_t n = size - size % 4;
    std::string text(n, 'A');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = CharOf(data[i] & 63);
    if (n != 0) {
        switch (data[n - 1] >> 6) {
        case 1: text[n - 1] = '='; break;                     // "xxx="
        case 2: text[n - 2] = text[n - 1] = '='; break;      // "xx=="
        case 3: text[n - 2] = '='; break;                     // "xx=x"
        default: break;                                       // "xxxx"
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    CheckRecode(std::string(reinterpret_cast<const char *>(data), size));
    CheckRecode(Shaped(data, size));
    return 0;
}
