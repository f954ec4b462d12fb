// SPDX-License-Identifier: MIT
// The DLLs' question to the operating system (processor.cpp): whether the
// processor has an instruction set and the system saves its registers.
// Asked anew at each call long enough for a vector kernel; nothing is kept.
#ifndef LUMIQAR_MODULE_PROCESSOR_H
#define LUMIQAR_MODULE_PROCESSOR_H

namespace lumiqar {

bool HasAvx2();
bool HasSsse3();

} // namespace lumiqar

#endif
