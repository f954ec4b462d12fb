// SPDX-License-Identifier: MIT
// The kernel table and the exports' choice of a row: the table holds the
// group routines alone first and each kernel once, and the exported functions
// run the row they should: the best this processor runs, or the one the build
// fixes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kernels.h"
#include "lumiqar.h"

namespace {

TEST(KernelTable, HoldsEachKernelOnceTheReferenceFirst)
{
    const auto rows = testing_support::KernelRows(false);
    ASSERT_FALSE(rows.empty());
    EXPECT_STREQ(rows.front()->name, "reference");
    std::set<std::string> names;
    for (const auto *row : rows) {
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        EXPECT_NE(row->encode, nullptr);
        EXPECT_NE(row->decode, nullptr);
    }
    EXPECT_TRUE(rows.front()->runs()) << "the group routines run everywhere";
    EXPECT_EQ(names.count("portable"), 1u);
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
// On Linux the dynamic linker binds each export to a row's shell itself, so
// the address of the export is that of the row's shell.
TEST(KernelTable, ExportsAreTheChosenRow)
{
    const auto rows = testing_support::KernelRows(false);
    const lumiqar::KernelRow *chosen = nullptr;
    if (std::string(LUMIQAR_TEST_KERNEL) == "auto") {
        for (const auto *row : rows)
            if (row->runs())
                chosen = row; // the last that runs
    } else {
        for (const auto *row : rows)
            if (LUMIQAR_TEST_KERNEL == std::string(row->name))
                chosen = row;
    }
    ASSERT_NE(chosen, nullptr);
    std::printf("the exports run kernel %s\n", chosen->name);
    if (std::string(LUMIQAR_TEST_KERNEL) == "auto") {
        EXPECT_EQ(reinterpret_cast<void *>(&EncodePEMBlock), reinterpret_cast<void *>(chosen->encode));
        EXPECT_EQ(reinterpret_cast<void *>(&DecodePEMBlock), reinterpret_cast<void *>(chosen->decode));
    }
}
#endif

} // namespace
