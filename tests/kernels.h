// SPDX-License-Identifier: MIT
// Every test of the suite runs once per kernel this processor runs, inside
// the library's own objects (the test-only library's kernel table): a test
// written TEST_P(EveryKernel-derived fixture, ...) calls the kernel's row
// through testing_support::Encode and Decode (call.h).
#ifndef LUMIQAR_TESTS_KERNELS_H
#define LUMIQAR_TESTS_KERNELS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call.h"
#include "module/kernel_row.h"

namespace testing_support {

// The rows of the table, all of them, or those this processor runs.
inline std::vector<const lumiqar::KernelRow *> KernelRows(bool runnableOnly)
{
    std::uint32_t count = 0;
    const lumiqar::KernelRow *table = LumiqarKernelTable(&count);
    std::vector<const lumiqar::KernelRow *> rows;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!runnableOnly || table[i].runs())
            rows.push_back(&table[i]);
        else
            std::printf("kernel %s: not run, this processor or system lacks it\n", table[i].name);
    }
    return rows;
}

inline std::vector<const lumiqar::KernelRow *> RunnableKernels() { return KernelRows(true); }

// The fixture: the row under test becomes the codec of call.h.
class EveryKernel : public testing::TestWithParam<const lumiqar::KernelRow *> {
protected:
    void SetUp() override { ActiveCodec() = {GetParam()->encode, GetParam()->decode}; }
    void TearDown() override { ActiveCodec() = Codec{}; }
};

inline std::string KernelName(const testing::TestParamInfo<const lumiqar::KernelRow *> &info)
{
    return info.param->name;
}

} // namespace testing_support

// Runs every TEST_P of the fixture once per kernel the processor runs.
#define LUMIQAR_FOR_EVERY_KERNEL(fixture)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Kernels, fixture, testing::ValuesIn(testing_support::RunnableKernels()),  \
                             testing_support::KernelName)

#endif
