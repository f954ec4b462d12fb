// SPDX-License-Identifier: MIT
// The rows of the kernel table, as the test-only library hands them out: for
// the programs that run every kernel of one build inside the library's own
// objects (the suite, the differential run, the fuzz targets, the benchmark).
#ifndef LUMIQAR_TESTS_KERNEL_ROWS_H
#define LUMIQAR_TESTS_KERNEL_ROWS_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "module/kernel_row.h"

namespace testing_support {

// The rows of the table, all of them, or those this processor runs (saying
// on stdout which it leaves out).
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

} // namespace testing_support

#endif
