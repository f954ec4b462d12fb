// SPDX-License-Identifier: MIT
// The seams of the bulk kernels: runs that end inside a block or exactly at
// its end, the overlapping last block, and a bad character in any lane of any
// block. Like the rest of the suite, they run on every kernel the processor
// runs (kernels.h).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "call.h"
#include "kernels.h"
#include "lumiqar.h"
#include "reference.h"

namespace {

class Kernel : public testing_support::EveryKernel {};

using testing_support::Call;
using testing_support::RandomBytes;
using testing_support::kLenSentinel;

// Group counts around every block size a kernel uses (4, 8 and 16 groups),
// alone, doubled and with an overlapping remainder, and around the steps of
// two and four 16-group blocks, with and without a short block after them.
const std::size_t kGroupCounts[] = {1,  3,  4,  5,  7,  8,  9,  11, 12, 15, 16, 17, 20, 23,
                                    24, 25, 31, 32, 33, 40, 47, 49, 64, 65, 66, 73, 97, 129};

// Decodes `text` and checks the call against the reference decoder: status,
// output length, the bytes written (on failure: those of the groups before
// the bad one) and nothing written beyond them.
void ExpectDecodesLikeTheReference(const std::string &text)
{
    const reference::Decoded r = reference::Decode(text);
    const Call c = testing_support::Decode(text);
    ASSERT_EQ(c.status, r.ok ? StatusOk : StatusBadEncoding);
    ASSERT_EQ(c.outLen, r.ok ? r.bytes.size() : kLenSentinel);
    ASSERT_EQ(c.Bytes(r.bytes.size()), r.bytes);
    ASSERT_TRUE(c.UntouchedFrom(r.bytes.size())) << "wrote beyond the groups before the bad one";
}

// Every length from 0 to 300 bytes: encoding matches the reference and
// writes exactly its length; the text decodes back with exactly the block's
// length written. Input and output are exact-size heap buffers, so a read or
// write past either end shows under a memory checker, and the sentinel after
// the output shows any stray write here.
TEST_P(Kernel, EveryLengthIsExact)
{
    std::mt19937 rng(5);
    for (std::size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> block = RandomBytes(rng, n);
        const std::string want = reference::Encode(block);

        std::vector<unsigned char> text(want.size() + 1, testing_support::kSentinel);
        std::uint32_t len = kLenSentinel;
        ASSERT_EQ(testing_support::ActiveCodec().encode(text.data(), &len, block.data(), static_cast<std::uint32_t>(n)), StatusOk);
        ASSERT_EQ(len, want.size());
        ASSERT_EQ(std::string(text.begin(), text.end() - 1), want);
        ASSERT_EQ(text.back(), testing_support::kSentinel);

        const std::vector<unsigned char> exactText(want.begin(), want.end());
        std::vector<unsigned char> bytes(n + 1, testing_support::kSentinel);
        len = kLenSentinel;
        ASSERT_EQ(testing_support::ActiveCodec().decode(bytes.data(), &len, exactText.data(), static_cast<std::uint32_t>(exactText.size())),
                  StatusOk);
        ASSERT_EQ(len, n);
        ASSERT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), block);
        ASSERT_EQ(bytes.back(), testing_support::kSentinel);
    }
}

// Every sextet in every character position of a block: the 64 characters,
// shifted by one place per round, make texts whose every position holds every
// character; decoding and re-encoding them gives them back.
TEST_P(Kernel, EveryCharacterInEveryPosition)
{
    for (const std::size_t groups : {9u, 17u, 33u}) {
        for (std::size_t shift = 0; shift < 64; ++shift) {
            std::string text(4 * groups, 'A');
            for (std::size_t i = 0; i < text.size(); ++i)
                text[i] = reference::kAlphabet[(i + shift) % 64];
            SCOPED_TRACE(text);
            const Call d = testing_support::Decode(text);
            ASSERT_EQ(d.status, StatusOk);
            ASSERT_EQ(d.outLen, 3 * groups);
            const std::vector<std::uint8_t> bytes = d.Bytes(d.outLen);
            ASSERT_EQ(bytes, reference::Decode(text).bytes);
            const Call e = testing_support::Encode(bytes);
            ASSERT_EQ(e.Text(e.outLen), text);
        }
    }
}

// One stranger in valid text, at every position of texts that span several
// blocks, for the bytes just outside each range of the alphabet and others:
// the groups before the stranger's are written, nothing of it or beyond, and
// the output length is left alone.
TEST_P(Kernel, BadCharacterAtEveryPosition)
{
    const unsigned char strangers[] = {0x00, '\t', '\n', ' ', '*', ',', '-', '.', ':', '=', '@', '[', '`', '{', 0x7F, 0x80, 0xAB, 0xC1, 0xFF};
    std::mt19937 rng(9);
    for (const std::size_t groups : kGroupCounts) {
        const std::string good = reference::Encode(RandomBytes(rng, 3 * groups));
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (const unsigned char bad : strangers) {
                std::string text = good;
                text[at] = static_cast<char>(bad);
                SCOPED_TRACE(testing::Message() << "groups " << groups << " at " << at << " byte " << int{bad});
                ExpectDecodesLikeTheReference(text);
            }
        }
    }
}

// Every byte value in every position of texts of 9, 17, 25, 34 and 66 groups
// decodes as the reference says. Before the last group they hold runs of 8,
// 16, 24, 33 and 65 full groups: one block of 8 or of 16, blocks with an
// overlapping or a short last one, and a step of two or of four 16-group
// blocks with one group after it, so that every lane of every block and step
// the kernels use sees every byte.
TEST_P(Kernel, EveryByteInEveryPosition)
{
    std::mt19937 rng(13);
    for (const std::size_t groups : {9u, 17u, 25u, 34u, 66u}) {
        const std::string good = reference::Encode(RandomBytes(rng, 3 * groups));
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (int b = 0; b < 256; ++b) {
                std::string text = good;
                text[at] = static_cast<char>(b);
                SCOPED_TRACE(testing::Message() << "groups " << groups << " at " << at << " byte " << b);
                ExpectDecodesLikeTheReference(text);
            }
        }
    }
}

// Runs that end in a short block, of every length from 1 to 16 groups (every
// length a masked move of a 16-group block covers), after no block and after
// steps of one, two and four: a bad character in the first or the last group
// of the short block, or in the final group after it, is found as the
// reference finds it, and nothing is written past what is good.
TEST_P(Kernel, EveryShortBlockAfterEveryStep)
{
    struct Place {
        const char *name;
        std::size_t (*at)(std::size_t before, std::size_t tail); // the character spoilt
    };
    const Place places[] = {
        {"first of the short block", [](std::size_t before, std::size_t) { return 4 * before; }},
        {"last of the short block", [](std::size_t before, std::size_t tail) { return 4 * (before + tail) - 1; }},
        {"first of the final group", [](std::size_t before, std::size_t tail) { return 4 * (before + tail); }},
    };
    std::mt19937 rng(19);
    for (const std::size_t before : {0u, 16u, 32u, 64u, 96u, 128u}) {
        for (std::size_t tail = 1; tail <= 16; ++tail) {
            const std::string good = reference::Encode(RandomBytes(rng, 3 * (before + tail) + 1 + rng() % 3));
            SCOPED_TRACE(testing::Message() << "groups before " << before << " short block " << tail);
            ExpectDecodesLikeTheReference(good);
            for (const Place &p : places) {
                SCOPED_TRACE(p.name);
                std::string text = good;
                text[p.at(before, tail)] = '.';
                ExpectDecodesLikeTheReference(text);
            }
        }
    }
}

// Two bad groups: decoding stops at the first; the second, in a later block,
// changes nothing.
TEST_P(Kernel, FirstBadGroupWins)
{
    std::mt19937 rng(17);
    for (const std::size_t groups : {17u, 33u, 49u}) {
        const std::string good = reference::Encode(RandomBytes(rng, 3 * groups));
        for (std::size_t first = 0; first < good.size(); first += 5) {
            std::string text = good;
            text[first] = '\n';
            text[good.size() - 1 - (first % 7)] = '!';
            SCOPED_TRACE(testing::Message() << "groups " << groups << " first " << first);
            ExpectDecodesLikeTheReference(text);
        }
    }
}

// Decoding in place (output == input) and into a buffer that starts before
// the text (output == input - k) give exactly what a distinct buffer gives,
// as the group routines make it: each group is read before its bytes are
// stored, and its bytes never reach the text still to be read. k runs from 0
// past the longest kernel step (64 characters), for runs that end inside a
// block, at its end and in an overlapping last block, valid and with a bad
// character in the first, a middle and the last group. The blocks are
// themselves alphabet characters, so that text overwritten too early would
// still pass as valid and show as wrong bytes.
TEST_P(Kernel, DecodesInPlaceAndIntoEarlierBuffers)
{
    std::mt19937 rng(21);
    for (const std::size_t groups : kGroupCounts) {
        std::vector<std::uint8_t> block(3 * groups - rng() % 3);
        for (auto &b : block)
            b = static_cast<std::uint8_t>(reference::kAlphabet[rng() % 64]);
        const std::string valid = reference::Encode(block);
        for (const std::size_t bad : {valid.size(), std::size_t{1}, valid.size() / 2, valid.size() - 2}) {
            std::string text = valid;
            if (bad < text.size())
                text[bad] = '*';
            const Call distinct = testing_support::Decode(text);
            const std::size_t kept = distinct.status == StatusOk ? distinct.outLen : 3 * (bad / 4);
            for (std::size_t k = 0; k <= 70; k += (k < 8 || k > 60) ? 1 : 7) {
                // The text at offset k, the output at offset 0.
                std::vector<unsigned char> buffer(k, testing_support::kSentinel);
                buffer.insert(buffer.end(), text.begin(), text.end());
                std::uint32_t len = kLenSentinel;
                const std::int32_t status = testing_support::ActiveCodec().decode(
                    buffer.data(), &len, buffer.data() + k, static_cast<std::uint32_t>(text.size()));
                SCOPED_TRACE(testing::Message() << "groups " << groups << " bad " << bad << " k " << k);
                ASSERT_EQ(status, distinct.status);
                ASSERT_EQ(len, distinct.outLen);
                ASSERT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept)),
                          distinct.Bytes(kept));
            }
        }
    }
}

LUMIQAR_FOR_EVERY_KERNEL(Kernel);

} // namespace
