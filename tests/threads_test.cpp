// SPDX-License-Identifier: MIT
// Several threads converting different blocks at once each get exactly the
// result they get alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "call.h"
#include "kernels.h"
#include "reference.h"

namespace {

// Gives each thread its own random block and reference text, prepared before any thread starts and
// only read afterwards. The threads repeatedly encode, decode and decode a damaged copy, counting
// mismatches that the main thread checks after joining.
class Threads : public testing_support::EveryKernel {};

TEST_P(Threads, ConcurrentCallsDoNotInteract)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::string> texts;
    std::mt19937 rng(11);
    for (int t = 0; t < kThreads; ++t) {
        // Lengths run 1000, 1037, 1074, 1111, so another thread's result would differ in size too.
        std::vector<std::uint8_t> b(1000 + 37 * static_cast<std::size_t>(t));
        for (auto &x : b)
            x = static_cast<std::uint8_t>(rng());
        texts.push_back(reference::Encode(b));
        // The move must follow the encoding, which still needs the bytes.
        blocks.push_back(std::move(b));
    }

    // Sized up front; each thread writes only its own element, so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while threads run.
        pool.emplace_back([&, t] {
            const auto i = static_cast<std::size_t>(t);
            for (int r = 0; r < kRounds; ++r) {
                const testing_support::Call e = testing_support::Encode(blocks[i]);
                const testing_support::Call d = testing_support::Decode(texts[i]);
                // Every other thread also decodes a text that fails halfway.
                std::string bad = texts[i];
                bad[bad.size() / 2] = '\n';
                const testing_support::Call f = testing_support::Decode(bad);
                // The failed decode must also leave outLen at its sentinel.
                const bool ok = e.status == StatusOk && e.Text(e.outLen) == texts[i] && d.status == StatusOk &&
                                d.Bytes(d.outLen) == blocks[i] && f.status == StatusBadEncoding &&
                                f.outLen == testing_support::kLenSentinel;
                failures[i] += !ok;
            }
        });
    }
    // Joining makes the counts safe to read.
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

LUMIQAR_FOR_EVERY_KERNEL(Threads);

} // namespace
