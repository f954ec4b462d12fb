/* SPDX-License-Identifier: MIT */
/*
 * lumiqar.dll as Windows programs use it: loaded at run time with
 * LoadLibrary, bound by name or by export number with GetProcAddress, called
 * through __stdcall pointers, from several threads, and unloaded again. The
 * program does not link the DLL, so each case controls its loading itself.
 *
 *   lumiqar_loader_tests CASE    runs one case; exit status 0 when it passes,
 *                                77 when it does not apply to this target
 *   lumiqar_loader_tests         runs them all
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "lumiqar.h"
#include "processor_features.h"

typedef int32_t(LUMIQAR_CALL *Converter)(void *, uint32_t *, const void *, uint32_t);

enum { kPass = 0, kFail = 1, kNotApplicable = 77 };

static int failures;

#define CHECK(cond)                                                                  \
    ((cond) ? (void)0                                                                \
            : (void)(++failures, fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, \
                                         __LINE__, #cond)))

static HMODULE Load(void)
{
    HMODULE module = LoadLibraryW(L"lumiqar.dll");
    if (!module)
        fprintf(stderr, "LoadLibrary(lumiqar.dll) failed: error %lu\n", GetLastError());
    return module;
}

static int IsLoaded(void) { return GetModuleHandleW(L"lumiqar.dll") != NULL; }

/* GetProcAddress's result as the converter it is; through void (*)(void),
 * the one function pointer type any other converts from without a warning. */
static Converter AsConverter(FARPROC p) { return (Converter)(void (*)(void))p; }

static Converter ByName(HMODULE module, const char *name) { return AsConverter(GetProcAddress(module, name)); }

/* Loads the DLL and binds both functions by name; NULL, with the DLL
 * unloaded again, when any of that fails. */
static HMODULE LoadBound(Converter *encode, Converter *decode)
{
    HMODULE module = Load();
    if (!module)
        return NULL;
    *encode = ByName(module, "EncodePEMBlock");
    *decode = ByName(module, "DecodePEMBlock");
    if (!*encode || !*decode) {
        FreeLibrary(module);
        return NULL;
    }
    return module;
}

static FARPROC ByNumber(HMODULE module, WORD number) { return GetProcAddress(module, MAKEINTRESOURCEA(number)); }

/* One encoding, one decoding and one rejected text, each checked in full. */
static int ConvertsCorrectly(Converter encode, Converter decode)
{
    char text[8];
    unsigned char bytes[6];
    uint32_t len = 0;
    if (encode(text, &len, "fooba", 5) != StatusOk || len != 8 || memcmp(text, "Zm9vYmE=", 8) != 0)
        return 0;
    len = 0;
    if (decode(bytes, &len, "Zm9vYmE=", 8) != StatusOk || len != 5 || memcmp(bytes, "fooba", 5) != 0)
        return 0;
    len = 77;
    return decode(bytes, &len, "Zm9v\nmE=", 8) == StatusBadEncoding && len == 77;
}

static int ByNameCase(void)
{
    static const char *const hidden[] = {"EncodeGroup", "DecodeFinalGroup", "DllMain", "EncodePEMBlock@16",
                                         "_EncodePEMBlock@16", "_DecodePEMBlock@16"};
    HMODULE module = Load();
    if (!module)
        return kFail;
    Converter encode = ByName(module, "EncodePEMBlock");
    Converter decode = ByName(module, "DecodePEMBlock");
    CHECK(encode != NULL);
    CHECK(decode != NULL);
    if (encode && decode)
        CHECK(ConvertsCorrectly(encode, decode));
    for (size_t i = 0; i < sizeof hidden / sizeof hidden[0]; ++i) {
        if (GetProcAddress(module, hidden[i])) {
            fprintf(stderr, "%s is exported\n", hidden[i]);
            ++failures;
        }
    }
    CHECK(FreeLibrary(module));
    return failures ? kFail : kPass;
}

static int ByNumberCase(void)
{
    HMODULE module = Load();
    if (!module)
        return kFail;
    CHECK(ByNumber(module, 2) != NULL);
    CHECK(ByNumber(module, 2) == GetProcAddress(module, "EncodePEMBlock"));
    CHECK(ByNumber(module, 4) != NULL);
    CHECK(ByNumber(module, 4) == GetProcAddress(module, "DecodePEMBlock"));
    static const WORD unassigned[] = {1, 3, 5, 6};
    for (size_t i = 0; i < sizeof unassigned / sizeof unassigned[0]; ++i) {
        if (ByNumber(module, unassigned[i])) {
            fprintf(stderr, "export number %u resolves to something\n", unassigned[i]);
            ++failures;
        }
    }
    if (ByNumber(module, 2) && ByNumber(module, 4))
        CHECK(ConvertsCorrectly(AsConverter(ByNumber(module, 2)), AsConverter(ByNumber(module, 4))));
    CHECK(FreeLibrary(module));
    return failures ? kFail : kPass;
}

#if defined(__i386__)
struct StackCall {
    Converter fn; /* offsets 0, 4, 8, 12, 16: read by StackLeftByCall */
    void *output;
    uint32_t *outputLen;
    const void *input;
    uint32_t inputLen;
};

/* Calls c->fn with c's arguments from assembly, so that no compiler-made
 * stack adjustment surrounds the call, on a stack `skew` bytes below a
 * 16-byte boundary (32-bit Windows promises callers only 4-byte alignment,
 * so the DLL must work at every multiple of 4). Returns
 * the number of bytes the call left on the stack: 0 when the callee removed
 * its 16 bytes of arguments, as __stdcall asks; 16 from a cdecl callee. */
static int32_t StackLeftByCall(const struct StackCall *c, uint32_t skew, int32_t *status)
{
    int32_t left, result;
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "andl $-16, %%esp\n\t"
                     "subl %[skew], %%esp\n\t"
                     "movl %%esp, %%ebx\n\t"
                     "pushl 16(%[c])\n\t"
                     "pushl 12(%[c])\n\t"
                     "pushl 8(%[c])\n\t"
                     "pushl 4(%[c])\n\t"
                     "call *(%[c])\n\t"
                     "movl %%ebx, %%ecx\n\t"
                     "subl %%esp, %%ecx\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=a"(result), "=c"(left), [skew] "+d"(skew) /* edx: the callee may change it */
                     : [c] "D"(c)
                     : "ebx", "esi", "memory", "cc");
    *status = result;
    return left;
}

static int StdcallStackCase(void)
{
    Converter encode, decode;
    HMODULE module = LoadBound(&encode, &decode);
    if (!module)
        return kFail;
    unsigned char out[64];
    /* Long enough for the bulk kernels, which keep vector values on the stack. */
    static const char bytes48[] = "0123456789abcdef0123456789abcdef0123456789abcdef";
    static const char text64[] = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWYwMTIzNDU2Nzg5YWJjZGVm";
    uint32_t len = 0;
    /* Every way out of each function: success, the early length failure,
     * and a failure partway through the block. */
    const struct {
        struct StackCall call;
        int32_t status;
    } cases[] = {
        {{encode, out, &len, "fooba", 5}, StatusOk},
        {{encode, out, &len, "", 0}, StatusOk},
        {{decode, out, &len, "Zm9vYmE=", 8}, StatusOk},
        {{decode, out, &len, "Zm9vYmE", 7}, StatusBadEncoding},
        {{decode, out, &len, "Zm9v\nmE=", 8}, StatusBadEncoding},
        {{encode, out, &len, bytes48, 48}, StatusOk},
        {{decode, out, &len, text64, 64}, StatusOk},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        for (uint32_t skew = 0; skew < 16; skew += 4) {
            int32_t status = -1;
            const int32_t left = StackLeftByCall(&cases[i].call, skew, &status);
            if (left != 0 || status != cases[i].status) {
                fprintf(stderr, "case %u, stack skew %u: %ld bytes left on the stack, status %ld\n", (unsigned)i,
                        (unsigned)skew, (long)left, (long)status);
                ++failures;
            }
        }
    }
    CHECK(FreeLibrary(module));
    return failures ? kFail : kPass;
}
#else
static int StdcallStackCase(void)
{
    puts("__stdcall is 32-bit only: nothing to check on this target");
    return kNotApplicable;
}
#endif

/* Several threads converting different blocks at once. */
enum { kThreads = 8, kRounds = 200, kMaxBlock = 2000 };

struct Worker {
    Converter encode, decode;
    uint32_t blockLen, textLen;
    unsigned char block[kMaxBlock];
    char text[LUMIQAR_ENCODED_LEN(kMaxBlock)]; /* the block's text, made by a call alone */
    int failures;
};

static struct Worker workers[kThreads];

static DWORD WINAPI ConvertRepeatedly(LPVOID arg)
{
    struct Worker *w = arg;
    static char text[kThreads][sizeof workers[0].text];
    static unsigned char bytes[kThreads][kMaxBlock];
    const size_t me = (size_t)(w - workers);
    for (int r = 0; r < kRounds; ++r) {
        uint32_t len = 0;
        if (w->encode(text[me], &len, w->block, w->blockLen) != StatusOk || len != w->textLen ||
            memcmp(text[me], w->text, len) != 0)
            ++w->failures;
        len = 0;
        if (w->decode(bytes[me], &len, w->text, w->textLen) != StatusOk || len != w->blockLen ||
            memcmp(bytes[me], w->block, len) != 0)
            ++w->failures;
        /* A text that fails halfway leaves the length alone. */
        memcpy(text[me], w->text, w->textLen);
        text[me][w->textLen / 2] = '-';
        len = 12345;
        if (w->decode(bytes[me], &len, text[me], w->textLen) != StatusBadEncoding || len != 12345)
            ++w->failures;
    }
    return 0;
}

static int ThreadsCase(void)
{
    Converter encode, decode;
    HMODULE module = LoadBound(&encode, &decode);
    if (!module)
        return kFail;
    uint32_t seed = 7;
    for (int t = 0; t < kThreads; ++t) {
        struct Worker *w = &workers[t];
        w->encode = encode;
        w->decode = decode;
        w->blockLen = kMaxBlock - 3 * (uint32_t)t - (uint32_t)(t % 3);
        for (uint32_t i = 0; i < w->blockLen; ++i) {
            seed = seed * 1103515245u + 12345u;
            w->block[i] = (unsigned char)(seed >> 16);
        }
        encode(w->text, &w->textLen, w->block, w->blockLen);
    }
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        threads[t] = CreateThread(NULL, 0, ConvertRepeatedly, &workers[t], 0, NULL);
        CHECK(threads[t] != NULL);
    }
    CHECK(WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE) == WAIT_OBJECT_0);
    for (int t = 0; t < kThreads; ++t) {
        CloseHandle(threads[t]);
        if (workers[t].failures) {
            fprintf(stderr, "thread %d: %d wrong results\n", t, workers[t].failures);
            ++failures;
        }
    }
    CHECK(FreeLibrary(module));
    return failures ? kFail : kPass;
}

/* Threads that start and end while the DLL is loaded, one that began before
 * it was loaded and one that outlives it. */
static DWORD WINAPI WaitForEvent(LPVOID event)
{
    return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

static DWORD WINAPI EncodeOnce(LPVOID arg)
{
    Converter encode = *(Converter *)arg;
    char text[4];
    uint32_t len = 0;
    return encode(text, &len, "abc", 3) == StatusOk && len == 4 && memcmp(text, "YWJj", 4) == 0 ? 0 : 1;
}

static int EndsAsExpected(HANDLE thread)
{
    DWORD code = 1;
    const int ok = WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &code) &&
                   code == 0;
    CloseHandle(thread);
    return ok;
}

static int ThreadChurnCase(void)
{
    HANDLE before = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE after = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE early = CreateThread(NULL, 0, WaitForEvent, before, 0, NULL);
    CHECK(early != NULL);

    HMODULE module = Load();
    if (!module)
        return kFail;
    Converter encode = ByName(module, "EncodePEMBlock");
    Converter decode = ByName(module, "DecodePEMBlock");
    CHECK(encode != NULL && decode != NULL);
    if (!encode || !decode)
        return kFail;
    for (int round = 0; round < 50; ++round) {
        HANDLE batch[4];
        for (int i = 0; i < 4; ++i)
            batch[i] = CreateThread(NULL, 0, EncodeOnce, &encode, 0, NULL);
        for (int i = 0; i < 4; ++i)
            CHECK(batch[i] != NULL && EndsAsExpected(batch[i]));
    }
    SetEvent(before); /* ends, while loaded, a thread the DLL never saw begin */
    CHECK(EndsAsExpected(early));
    HANDLE late = CreateThread(NULL, 0, WaitForEvent, after, 0, NULL);
    CHECK(late != NULL);
    CHECK(ConvertsCorrectly(encode, decode));

    CHECK(FreeLibrary(module));
    CHECK(!IsLoaded());
    SetEvent(after); /* ends a thread that began while the DLL was loaded */
    CHECK(EndsAsExpected(late));
    CloseHandle(before);
    CloseHandle(after);
    return failures ? kFail : kPass;
}

/* Unloading really unloads, and loading again works, with or without calls
 * in between; a second load only counts. */
static int ReloadCase(void)
{
    CHECK(!IsLoaded());
    for (int cycle = 0; cycle < 10; ++cycle) {
        HMODULE module = Load();
        if (!module)
            return kFail;
        if (cycle % 2)
            CHECK(ConvertsCorrectly(ByName(module, "EncodePEMBlock"), ByName(module, "DecodePEMBlock")));
        CHECK(FreeLibrary(module));
        CHECK(!IsLoaded());
    }
    HMODULE first = Load();
    HMODULE second = Load();
    CHECK(first != NULL && first == second);
    CHECK(FreeLibrary(second));
    CHECK(IsLoaded());
    CHECK(ConvertsCorrectly(ByName(first, "EncodePEMBlock"), ByName(first, "DecodePEMBlock")));
    CHECK(FreeLibrary(first));
    CHECK(!IsLoaded());
    return failures ? kFail : kPass;
}

/* The version resource: numbers and strings callers and installers read. */
static int StringValueIs(const void *info, const wchar_t *name, const wchar_t *want)
{
    wchar_t path[96] = L"\\StringFileInfo\\040904B0\\";
    wcscat(path, name);
    wchar_t *value = NULL;
    UINT len = 0;
    if (!VerQueryValueW(info, path, (void **)&value, &len) || !value) {
        fprintf(stderr, "no %ls in the version resource\n", name);
        return 0;
    }
    if (want && wcscmp(value, want) != 0) {
        fprintf(stderr, "%ls is \"%ls\", want \"%ls\"\n", name, value, want);
        return 0;
    }
    return len > 1;
}

static int VersionCase(void)
{
    HMODULE module = Load();
    if (!module)
        return kFail;
    wchar_t file[MAX_PATH];
    CHECK(GetModuleFileNameW(module, file, MAX_PATH) > 0);
    static unsigned char info[4096];
    const DWORD size = GetFileVersionInfoSizeW(file, NULL);
    CHECK(size > 0 && size <= sizeof info);
    if (size == 0 || size > sizeof info || !GetFileVersionInfoW(file, 0, size, info)) {
        FreeLibrary(module);
        return kFail;
    }
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT len = 0;
    CHECK(VerQueryValueW(info, L"\\", (void **)&fixed, &len) && fixed && len >= sizeof *fixed);
    if (fixed) {
        const DWORD ms = (DWORD)LUMIQAR_VERSION_MAJOR << 16 | LUMIQAR_VERSION_MINOR;
        const DWORD ls = (DWORD)LUMIQAR_VERSION_PATCH << 16;
        CHECK(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls);
        CHECK(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls);
        CHECK(fixed->dwFileType == VFT_DLL);
    }
    CHECK(StringValueIs(info, L"OriginalFilename", L"lumiqar.dll"));
    CHECK(StringValueIs(info, L"FileVersion", LUMIQAR_VERSION_TEXT));
    CHECK(StringValueIs(info, L"ProductVersion", LUMIQAR_VERSION_TEXT));
    CHECK(StringValueIs(info, L"FileDescription", NULL));
    CHECK(FreeLibrary(module));
    return failures ? kFail : kPass;
}

/* The DLL reads the processor features where IsProcessorFeaturePresent reads
 * them, in the system's shared page: the two must agree on every feature
 * number the page holds, not only on those the DLL asks about. */
static int ProcessorFeaturesCase(void)
{
    const volatile unsigned char *page =
        (const volatile unsigned char *)(uintptr_t)(LUMIQAR_SHARED_USER_DATA + LUMIQAR_PROCESSOR_FEATURES_OFFSET);
    for (DWORD feature = 0; feature < LUMIQAR_PROCESSOR_FEATURE_COUNT; ++feature) {
        const int present = IsProcessorFeaturePresent(feature) != FALSE;
        if (present != (page[feature] != 0)) {
            ++failures;
            fprintf(stderr, "feature %lu: IsProcessorFeaturePresent says %d, the shared page %d\n",
                    (unsigned long)feature, present, page[feature]);
        }
    }
    return failures ? kFail : kPass;
}

static const struct {
    const char *name;
    int (*run)(void);
} kCases[] = {
    {"by_name", ByNameCase},   {"by_number", ByNumberCase}, {"stdcall_stack", StdcallStackCase},
    {"threads", ThreadsCase},  {"thread_churn", ThreadChurnCase}, {"reload", ReloadCase},
    {"version", VersionCase},  {"processor_features", ProcessorFeaturesCase},
};

int main(int argc, char **argv)
{
    int worst = kPass;
    int ran = 0;
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        if (argc > 1 && strcmp(argv[1], kCases[i].name) != 0)
            continue;
        failures = 0;
        const int result = kCases[i].run();
        printf("%s: %s\n", kCases[i].name,
               result == kPass ? "passed" : result == kNotApplicable ? "not applicable" : "FAILED");
        if (result == kFail || (result == kNotApplicable && worst == kPass))
            worst = result;
        ++ran;
    }
    if (!ran) {
        fprintf(stderr, "no case named %s\n", argv[1]);
        return 2;
    }
    return worst;
}
