// SPDX-License-Identifier: MIT
// The codec through its exported functions: known vectors, the decoder's
// accept and reject rules, the failure effects, and agreement with the
// reference codec over many lengths and contents.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "call.h"
#include "kernels.h"
#include "lumiqar.h"
#include "reference.h"

namespace {

class Codec : public testing_support::EveryKernel {};

using testing_support::Bytes;
using testing_support::Call;
using testing_support::RandomBytes;
using testing_support::kLenSentinel;

// Encodes, checks everything a successful call must do, and returns the text.
std::string EncodeChecked(const std::vector<std::uint8_t> &bytes)
{
    const Call c = testing_support::Encode(bytes);
    const std::size_t n = LUMIQAR_ENCODED_LEN(bytes.size());
    EXPECT_EQ(c.status, StatusOk);
    EXPECT_EQ(c.outLen, n);
    EXPECT_TRUE(c.UntouchedFrom(n)) << "wrote past the encoded length";
    return c.Text(n);
}

// Decodes text that must be valid and returns the bytes.
std::vector<std::uint8_t> DecodeChecked(const std::string &text)
{
    const Call c = testing_support::Decode(text);
    EXPECT_EQ(c.status, StatusOk) << text;
    EXPECT_TRUE(c.UntouchedFrom(c.outLen)) << "wrote past the decoded length: " << text;
    return c.Bytes(c.status == StatusOk ? c.outLen : 0);
}

TEST_P(Codec, Rfc4648Vectors)
{
    const struct {
        const char *bytes;
        const char *text;
    } vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &v : vectors) {
        EXPECT_EQ(EncodeChecked(Bytes(v.bytes)), v.text);
        EXPECT_EQ(DecodeChecked(v.text), Bytes(v.bytes)) << v.text;
    }
}

TEST_P(Codec, EmptyBlockWritesNothing)
{
    const Call e = testing_support::Encode({});
    EXPECT_EQ(e.status, StatusOk);
    EXPECT_EQ(e.outLen, 0u);
    EXPECT_TRUE(e.UntouchedFrom(0));
    const Call d = testing_support::Decode("");
    EXPECT_EQ(d.status, StatusOk);
    EXPECT_EQ(d.outLen, 0u);
    EXPECT_TRUE(d.UntouchedFrom(0));
}

TEST_P(Codec, EveryByteValueRoundTrips)
{
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string text = EncodeChecked(all);
    EXPECT_EQ(text, reference::Encode(all));
    EXPECT_EQ(DecodeChecked(text), all);
}

// Every accept and reject rule of the decoder, one row each. `bytes` is what
// a successful decode yields; on failure, what the groups before the bad one
// left in the output.
struct DecodeCase {
    const char *text;
    bool ok;
    std::vector<std::uint8_t> bytes;
};

const DecodeCase kDecodeCases[] = {
    // Lengths that are not a multiple of four fail before writing anything,
    // even when every character is valid.
    {"A", false, {}},
    {"AB", false, {}},
    {"ABC", false, {}},
    {"ABCDE", false, {}},
    {"ABCDEF", false, {}},
    {"Zg=", false, {}},
    {"Zm9vYg==\n", false, {}},
    // The three final-group shapes.
    {"AAAA", true, {0, 0, 0}},
    {"////", true, {0xFF, 0xFF, 0xFF}},
    {"Zg==", true, {'f'}},
    {"Zm8=", true, {'f', 'o'}},
    // "xx=" with an alphabet character after it: one byte, that character ignored.
    {"Zg=A", true, {'f'}},
    {"Zg=/", true, {'f'}},
    {"Zm9vZg=z", true, {'f', 'o', 'o', 'f'}},
    // Low bits that reach no byte are ignored.
    {"Zh==", true, {'f'}},
    {"Zv==", true, {'f'}},
    {"Zm9=", true, {'f', 'o'}},
    {"Zm/=", true, {'f', 'o'}},
    // Pads where they may not stand.
    {"====", false, {}},
    {"=AAA", false, {}},
    {"A===", false, {}},
    {"A=AA", false, {}},
    {"AA=A", true, {0}},
    {"AAA=AAAA", false, {}},
    {"Zg==Zg==", false, {}},
    {"Zm9vYg==Zm9v", false, {'f', 'o', 'o'}},
    // Characters outside the alphabet, in full and final groups.
    {"Zm9v\nZg=", false, {'f', 'o', 'o'}},
    {"Zm9vYmE\n", false, {'f', 'o', 'o'}},
    {"Zm9v Zg=", false, {'f', 'o', 'o'}},
    {"Zm9vYg-=", false, {'f', 'o', 'o'}},
    {"Zm9v\tAAA", false, {'f', 'o', 'o'}},
    {"Zm9v\r\nAA", false, {'f', 'o', 'o'}},
    {"Zm-vZm9v", false, {}},
    {"Zm9_", false, {}},
    {"Zm9\x80", false, {}},
    {"\xFFm9v", false, {}},
    {"Zg=\xE0", false, {}},
    {"Zm9vYmFy\nAAA", false, {'f', 'o', 'o', 'b', 'a', 'r'}},
};

TEST_P(Codec, DecodeRules)
{
    for (const DecodeCase &t : kDecodeCases) {
        const std::string text(t.text);
        SCOPED_TRACE(text);
        const Call c = testing_support::Decode(text);
        ASSERT_EQ(c.status, t.ok ? StatusOk : StatusBadEncoding);
        EXPECT_EQ(c.outLen, t.ok ? t.bytes.size() : kLenSentinel);
        EXPECT_EQ(c.Bytes(t.bytes.size()), t.bytes);
        EXPECT_TRUE(c.UntouchedFrom(t.bytes.size()));
        // The reference agrees with every row.
        const reference::Decoded r = reference::Decode(text);
        EXPECT_EQ(r.ok, t.ok);
        EXPECT_EQ(r.bytes, t.bytes);
    }
}

TEST_P(Codec, NulInsideTheTextIsRejected)
{
    const std::string text("Zm9v\0AAA", 8);
    const Call c = testing_support::Decode(text);
    EXPECT_EQ(c.status, StatusBadEncoding);
    EXPECT_EQ(c.outLen, kLenSentinel);
    EXPECT_EQ(c.Bytes(3), Bytes("foo"));
    EXPECT_TRUE(c.UntouchedFrom(3));
}

// A bad character at every position of texts of several lengths: the groups
// before it are written, nothing of its group or after it, and the output
// length is untouched.
TEST_P(Codec, FailureKeepsEarlierGroupsOnly)
{
    std::mt19937 rng(7);
    for (const std::size_t groups : {1u, 2u, 3u, 17u}) {
        const std::vector<std::uint8_t> block = RandomBytes(rng, 3 * groups);
        const std::string good = reference::Encode(block);
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (const char bad : {'\n', '=', '.', '\x00'}) {
                std::string text = good;
                text[at] = bad;
                const bool padInFinalTail = bad == '=' && at + 2 >= good.size();
                if (padInFinalTail)
                    continue; // a legal pad, covered by the rules table
                SCOPED_TRACE(testing::Message() << "groups " << groups << " at " << at << " char " << int{bad});
                const Call c = testing_support::Decode(text);
                const std::size_t kept = 3 * (at / 4);
                EXPECT_EQ(c.status, StatusBadEncoding);
                EXPECT_EQ(c.outLen, kLenSentinel);
                EXPECT_EQ(c.Bytes(kept), std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kept)));
                EXPECT_TRUE(c.UntouchedFrom(kept));
            }
        }
    }
}

// Every length up to a few hundred bytes, random contents: the encoder matches
// the reference, writes exactly its length, and the decoder gives the block
// back.
TEST_P(Codec, EveryLengthMatchesTheReference)
{
    std::mt19937 rng(1);
    for (std::size_t n = 0; n <= 400; ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> block = RandomBytes(rng, n);
        const std::string text = EncodeChecked(block);
        ASSERT_EQ(text, reference::Encode(block));
        ASSERT_EQ(DecodeChecked(text), block);
        // Cut short by one to three characters, the same text is rejected
        // before anything is written.
        for (std::size_t cut = 1; cut <= 3 && cut <= text.size(); ++cut) {
            const Call c = testing_support::Decode(text.substr(0, text.size() - cut));
            ASSERT_EQ(c.status, StatusBadEncoding) << "cut " << cut;
            ASSERT_EQ(c.outLen, kLenSentinel) << "cut " << cut;
            ASSERT_TRUE(c.UntouchedFrom(0)) << "cut " << cut;
        }
    }
}

// Every byte value at every position of a full group and of a final group of
// one, two and three bytes, on its own and after a full group: the encoder
// matches the reference and the decoder gives the block back.
TEST_P(Codec, EncodesEveryByteInEveryPosition)
{
    const std::vector<std::uint8_t> background = {0x4D, 0xB2, 0x07, 0xE9, 0x31, 0xCC};
    for (std::size_t n = 1; n <= background.size(); ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            for (int v = 0; v < 256; ++v) {
                std::vector<std::uint8_t> block(background.begin(), background.begin() + static_cast<std::ptrdiff_t>(n));
                block[at] = static_cast<std::uint8_t>(v);
                const std::string text = EncodeChecked(block);
                ASSERT_EQ(text, reference::Encode(block)) << "length " << n << " at " << at << " byte " << v;
                ASSERT_EQ(DecodeChecked(text), block) << text;
            }
        }
    }
}

// Every byte value at every position of two groups, the final one in each of
// its shapes: the decoder's status, bytes, output length and untouched bytes
// agree with the reference. This reaches every character class, the pad and
// every byte outside the alphabet at every place.
TEST_P(Codec, DecodesEveryByteInEveryPosition)
{
    for (const char *shape : {"Zm9vYmFy", "Zm9vYmE=", "Zm9vYg==", "Zm9vYg=r"}) {
        for (std::size_t at = 0; at < 8; ++at) {
            for (int v = 0; v < 256; ++v) {
                std::string text(shape);
                text[at] = static_cast<char>(v);
                const reference::Decoded r = reference::Decode(text);
                const Call c = testing_support::Decode(text);
                ASSERT_EQ(c.status, r.ok ? StatusOk : StatusBadEncoding) << text;
                ASSERT_EQ(c.outLen, r.ok ? r.bytes.size() : kLenSentinel) << text;
                ASSERT_EQ(c.Bytes(r.bytes.size()), r.bytes) << text;
                ASSERT_TRUE(c.UntouchedFrom(r.bytes.size())) << text;
            }
        }
    }
}

// Every final group that carries one or two bytes, after a full group: every
// combination of data characters, every value of the bits that reach no byte
// and, after "xx=", "=" or any alphabet character. The bytes are worked out
// from the sextets here; the canonical text (ignored bits zero, "xx==") is
// what encoding those bytes gives back.
TEST_P(Codec, EveryShortFinalGroup)
{
    const std::string alphabet = reference::kAlphabet;
    const std::string fourths = "=" + alphabet;
    const std::string full = "Zm9v";
    const std::vector<std::uint8_t> foo = Bytes("foo");
    const auto decodesTo = [&](const std::string &text, std::vector<std::uint8_t> want) {
        want.insert(want.begin(), foo.begin(), foo.end());
        const Call c = testing_support::Decode(text);
        return c.status == StatusOk && c.outLen == want.size() && c.Bytes(want.size()) == want &&
               c.UntouchedFrom(want.size());
    };
    for (std::uint32_t s0 = 0; s0 < 64; ++s0) {
        for (std::uint32_t s1 = 0; s1 < 64; ++s1) {
            const std::string head = full + alphabet[s0] + alphabet[s1];
            const std::vector<std::uint8_t> one = {static_cast<std::uint8_t>(s0 << 2 | s1 >> 4)};
            for (const char fourth : fourths)
                ASSERT_TRUE(decodesTo(head + '=' + fourth, one)) << head << '=' << fourth;
            if ((s1 & 15) == 0) {
                std::vector<std::uint8_t> block = foo;
                block.insert(block.end(), one.begin(), one.end());
                ASSERT_EQ(EncodeChecked(block), head + "==");
            }
            for (std::uint32_t s2 = 0; s2 < 64; ++s2) {
                const std::string text = head + alphabet[s2] + '=';
                const std::vector<std::uint8_t> two = {one[0], static_cast<std::uint8_t>((s1 & 15) << 4 | s2 >> 2)};
                ASSERT_TRUE(decodesTo(text, two)) << text;
                if ((s2 & 3) == 0) {
                    std::vector<std::uint8_t> block = foo;
                    block.insert(block.end(), two.begin(), two.end());
                    ASSERT_EQ(EncodeChecked(block), text);
                }
            }
        }
    }
}

// Random near-valid texts (alphabet characters with pads and strangers mixed
// in) decode exactly as the reference decodes them: status, bytes written and
// output length.
TEST_P(Codec, DecoderAgreesWithTheReferenceOnNoisyText)
{
    std::mt19937 rng(3);
    const std::string strangers = "=\n\r\t -_.*\x80\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string text(4 * (1 + rng() % 6), 'A');
        for (char &ch : text)
            ch = reference::kAlphabet[rng() % 64];
        const int edits = static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e)
            text[rng() % text.size()] = strangers[rng() % strangers.size()];
        if (rng() % 4 == 0)
            text.pop_back();
        SCOPED_TRACE(text);
        const reference::Decoded r = reference::Decode(text);
        const Call c = testing_support::Decode(text);
        ASSERT_EQ(c.status, r.ok ? StatusOk : StatusBadEncoding);
        ASSERT_EQ(c.outLen, r.ok ? r.bytes.size() : kLenSentinel);
        ASSERT_EQ(c.Bytes(r.bytes.size()), r.bytes);
        ASSERT_TRUE(c.UntouchedFrom(r.bytes.size()));
    }
}

LUMIQAR_FOR_EVERY_KERNEL(Codec);

} // namespace
