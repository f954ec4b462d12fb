// SPDX-License-Identifier: MIT
// A row of the kernel table: one kernel as the exported functions run it.
// The library chooses its row itself; the tests reach every row through the
// test-only library (lumiqar_testing, never installed nor shipped), which is
// built from the same objects and adds LumiqarKernelTable to the exports.
#ifndef LUMIQAR_MODULE_KERNEL_ROW_H
#define LUMIQAR_MODULE_KERNEL_ROW_H

#include <cstdint>

#include "../codec/kernel.h"

namespace lumiqar {

struct KernelRow {
    const char *name;   // "reference", "portable", "sse2", ...
    Converter encode;   // the converter over the kernel, then the wipe:
    Converter decode;   // exactly what an exported function runs
    bool (*runs)();     // whether this processor and system can run it
};

} // namespace lumiqar

#if defined(_WIN32) && defined(LUMIQAR_BUILDING)
#define LUMIQAR_TESTING_API __declspec(dllexport)
#elif defined(_WIN32)
#define LUMIQAR_TESTING_API __declspec(dllimport)
#else
#define LUMIQAR_TESTING_API __attribute__((visibility("default")))
#endif

// The test-only library's one addition: the whole table, *count rows, in
// the order of preference (the last that runs is the best).
extern "C" LUMIQAR_TESTING_API const lumiqar::KernelRow *LumiqarKernelTable(std::uint32_t *count);

#endif
