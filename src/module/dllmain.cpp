// SPDX-License-Identifier: MIT
// The DLL's entry handler. The library has nothing to prepare or release:
// every notification (process and thread attach and detach) is accepted as it
// comes, and nothing else is done.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
