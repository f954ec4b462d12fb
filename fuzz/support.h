// SPDX-License-Identifier: MIT
// What the fuzz targets share: heap blocks of exactly the size a call may
// touch, so that AddressSanitizer reports any access past them, and both
// functions checked call by call against the reference, on every kernel this
// processor runs (each row of the test-only library's kernel table).
#ifndef LUMIQAR_FUZZ_SUPPORT_H
#define LUMIQAR_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel_rows.h"
#include "lumiqar.h"
#include "reference.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char *what, const char *kernel, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed%s%s: %s\n", file, line, kernel[0] != '\0' ? " on kernel " : "", kernel,
                 what);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz::Fail(#cond, "", __FILE__, __LINE__))
// A check of a call on the kernel table's row `row`.
#define FUZZ_CHECK_ON(row, cond) ((cond) ? (void)0 : ::fuzz::Fail(#cond, (row)->name, __FILE__, __LINE__))

// The rows every input is checked on: those this processor runs.
inline const std::vector<const lumiqar::KernelRow *> &Rows()
{
    static const std::vector<const lumiqar::KernelRow *> rows = testing_support::KernelRows(true);
    return rows;
}

inline constexpr std::uint32_t kLenSentinel = 0xDEADBEEF;

// A heap block of exactly `size` bytes (none at all for size 0).
class Block {
public:
    Block(std::size_t size, unsigned char fill) : bytes_(new unsigned char[size]), size_(size)
    {
        std::memset(bytes_.get(), fill, size);
    }
    Block(const void *from, std::size_t size) : bytes_(new unsigned char[size]), size_(size)
    {
        if (size != 0)
            std::memcpy(bytes_.get(), from, size);
    }
    unsigned char *data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::uint32_t size32() const { return static_cast<std::uint32_t>(size_); }
    unsigned char operator[](std::size_t i) const { return bytes_[i]; }
    bool Holds(const void *what, std::size_t n) const { return n == 0 || std::memcmp(bytes_.get(), what, n) == 0; }
    bool FilledFrom(std::size_t from, unsigned char fill) const
    {
        for (std::size_t i = from; i < size_; ++i)
            if (bytes_[i] != fill)
                return false;
        return true;
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_;
};

// Decodes `text` on every row from an exact-size copy into an output block
// of exactly LUMIQAR_DECODED_MAX(size) bytes and checks each call against the
// reference: the status, every byte written, the output length (untouched on
// failure), and that no other output byte changed. Run over two fills so that
// a stray write shows whatever value it stores. Returns the reference's
// result.
inline reference::Decoded DecodeAndCompare(const std::string &text)
{
    const reference::Decoded want = reference::Decode(text);
    Block in(text.data(), text.size());
    for (const lumiqar::KernelRow *row : Rows()) {
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            Block out(LUMIQAR_DECODED_MAX(text.size()), fill);
            std::uint32_t outLen = kLenSentinel;
            const std::int32_t status = row->decode(out.data(), &outLen, in.data(), in.size32());
            FUZZ_CHECK_ON(row, status == (want.ok ? StatusOk : StatusBadEncoding));
            FUZZ_CHECK_ON(row, outLen == (want.ok ? want.bytes.size() : kLenSentinel));
            FUZZ_CHECK_ON(row, want.bytes.size() <= out.size());
            FUZZ_CHECK_ON(row, out.Holds(want.bytes.data(), want.bytes.size()));
            FUZZ_CHECK_ON(row, out.FilledFrom(want.bytes.size(), fill));
            FUZZ_CHECK_ON(row, in.Holds(text.data(), text.size()));
        }
    }
    return want;
}

// Encodes `bytes` on every row from an exact-size copy into an output block
// of exactly LUMIQAR_ENCODED_LEN(size) bytes and checks each call against the
// reference. Returns the text.
inline std::string EncodeAndCompare(const std::vector<std::uint8_t> &bytes)
{
    const std::string want = reference::Encode(bytes);
    Block in(bytes.data(), bytes.size());
    for (const lumiqar::KernelRow *row : Rows()) {
        Block out(LUMIQAR_ENCODED_LEN(bytes.size()), 0xFF);
        std::uint32_t outLen = kLenSentinel;
        const std::int32_t status = row->encode(out.data(), &outLen, in.data(), in.size32());
        FUZZ_CHECK_ON(row, status == StatusOk);
        FUZZ_CHECK_ON(row, outLen == want.size());
        FUZZ_CHECK_ON(row, out.size() == want.size());
        FUZZ_CHECK_ON(row, out.Holds(want.data(), want.size()));
        FUZZ_CHECK_ON(row, in.Holds(bytes.data(), bytes.size()));
    }
    return want;
}

} // namespace fuzz

#endif
