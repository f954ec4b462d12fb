// SPDX-License-Identifier: MIT
// Every test of the suite runs once per kernel this processor runs, inside
// the library's own objects (the test-only library's kernel table): a test
// written TEST_P(EveryKernel-derived fixture, ...) calls the kernel's row
// through testing_support::Encode and Decode (call.h).
#ifndef LUMIQAR_TESTS_KERNELS_H
#define LUMIQAR_TESTS_KERNELS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call.h"
#include "kernel_rows.h"

namespace testing_support {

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
