// SPDX-License-Identifier: MIT
// The strict check of the residue test: blind to what the block looks like,
// it asks that after a call every register the call may change be zero (but
// the status) and that the stack below the call hold nothing but the fill
// byte, zeros, and the few values that are no data (strict.cpp says which).
#ifndef LUMIQAR_TESTS_RESIDUE_STRICT_H
#define LUMIQAR_TESTS_RESIDUE_STRICT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "probe.h"

namespace residue {

// The memory of one call the caller owns: a pointer into it is no data.
struct CallerMemory {
    const void *output;
    std::size_t outputSize;
    const void *outputLen;
    const void *input;
    std::size_t inputSize;
};

// What the stack may hold beside the fill byte and zeros, fixed for a run.
struct StrictAllowance {
    // The stack-protector guard of a hardened build (x86 Linux), if read.
    bool hasGuard = false;
    std::uintptr_t guard = 0;
    // An unoptimised library: its frames above the wipe keep pointers and
    // the call's lengths (see strict.cpp).
    bool unoptimised = false;
    std::uintptr_t codeBegin = 0, codeEnd = 0; // the library's code
};

// The allowance for this run: the guard, and for an unoptimised library
// (the build says so) the code range of the module holding libraryFunction.
StrictAllowance StrictAllowanceFor(const void *libraryFunction);

// The findings of one call, one line each ("ymm5: 32 bytes not zero, from
// byte 0"); none when it is clean. region is the copy of the stack below the
// call, vectors the record's vector level.
std::vector<std::string> StrictFindings(const ProbeCall &call, const unsigned char *region, std::size_t regionLen,
                                        int vectors, std::int32_t status, std::uint32_t outputLen,
                                        const CallerMemory &memory, const StrictAllowance &allow);

} // namespace residue

#endif
