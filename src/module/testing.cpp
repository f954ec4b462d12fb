// SPDX-License-Identifier: MIT
// The test-only library's addition to the exports: the whole kernel table,
// so that the tests run every row inside the library's own objects.
#include "kernel_table.h"

extern "C" LUMIQAR_TESTING_API const lumiqar::KernelRow *LumiqarKernelTable(std::uint32_t *count)
{
    *count = static_cast<std::uint32_t>(lumiqar::kKernelCount);
    return lumiqar::kKernelTable;
}
