// SPDX-License-Identifier: MIT
// The strict check (strict.h). After a call, by the calling convention:
// - every general register the call may change is zero, but the one the
//   status comes back in, which holds the status and nothing more (its upper
//   bits zero);
// - every vector register is zero, whole: zmm0-zmm31 (zmm0-zmm7 on 32-bit)
//   and the mask registers k0-k7 where the processor has AVX-512, the ymm
//   registers where it has AVX, the xmm ones otherwise; on aarch64 v0-v31, on
//   s390x f0-f15. (The probe zeroes them all before the call, the ones the
//   caller keeps included, so those must come back zero too.) The x87/MMX
//   registers are left to the shape search: the test program's own floating
//   point runs through them on 32-bit x86, and the codec never uses them.
// - the stack below the call holds, byte by byte, the fill byte or zero,
//   except for words (pointer-sized, aligned) that are no data:
//   * the return address, where the call put it, and the arguments in their
//     slots as the caller left them (32-bit x86: the four pushed arguments;
//     64-bit Windows: the 32 bytes of home space, where the callee may spill
//     its register arguments);
//   * on s390x, the caller's registers r6-r15 (recorded after the call, so
//     as before it) in their slots of the 160-byte register save area above
//     the callee's stack pointer, which the convention has the callee store
//     them into;
//   * the stack-protector guard of a hardened build (x86 Linux: read from
//     %fs:0x28, %gs:0x14 on 32-bit), which a protected frame keeps;
//   * in an unoptimised library alone (the build defines
//     LUMIQAR_RESIDUE_UNOPTIMISED), whose exported function keeps its
//     arguments and its callees' frame links in a frame of its own above the
//     wiped region: the caller's frame pointer (x86) right below the return
//     address, where the exported function's prologue saves it; anywhere, a
//     pointer into the library's code (a return address), into the stack
//     region (a saved frame pointer), or into or just past the caller's
//     buffers (an argument or a cursor over it), and, as a 4-byte value, the
//     status, the input length or the output length, each of which the
//     caller knows. Never a value of the block.
#include "strict.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__linux__) && defined(LUMIQAR_RESIDUE_UNOPTIMISED)
#include <link.h>
#endif

namespace residue {
namespace {

using Word = std::uintptr_t;
constexpr std::size_t kWord = sizeof(Word);

// The general registers the call may change, by the convention, but the
// status.
#if defined(__x86_64__) && defined(_WIN32)
const int kScratch[] = {1, 2, 8, 9, 10, 11};
#elif defined(__x86_64__)
const int kScratch[] = {1, 2, 6, 7, 8, 9, 10, 11};
#elif defined(__i386__)
const int kScratch[] = {1, 2};
#elif defined(__aarch64__) && defined(__linux__)
const int kScratch[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
#elif defined(__aarch64__)
const int kScratch[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
#elif defined(__s390x__)
const int kScratch[] = {0, 1, 3, 4, 5};
#endif

// The top of the region (the probe's 64-byte-aligned stack pointer), from the
// register the probe keeps it in.
Word TopOf(const ProbeCall &call)
{
#if defined(__x86_64__)
    return call.gpr[12];
#elif defined(__i386__)
    return call.gpr[5] & ~Word{63};
#elif defined(__aarch64__)
    return call.gpr[20];
#else
    return call.gpr[7];
#endif
}

// Words at fixed places below the caller's stack pointer, by offset from the
// top: the return address and the arguments the caller put there; on s390x
// the caller's registers the callee saves; in an unoptimised library the
// caller's frame pointer, which the exported function saves right below the
// return address (x86).
struct Slot {
    long offset;
    Word value;
};
std::vector<Slot> CallerSlots(const ProbeCall &call, bool unoptimised)
{
    std::vector<Slot> slots;
#if defined(__x86_64__) && defined(_WIN32)
    const long ret = -40;
    for (int i = 0; i < 4; ++i)
        slots.push_back({-32 + 8 * i, call.args[i]});
#elif defined(__x86_64__)
    const long ret = -8;
#elif defined(__i386__)
    const long ret = -20;
    for (int i = 0; i < 4; ++i)
        slots.push_back({-16 + 4 * i, call.args[i]});
#endif
#if defined(__x86_64__) || defined(__i386__)
    slots.push_back({ret, call.returnAddress});
    if (unoptimised)
        slots.push_back({ret - static_cast<long>(sizeof(Word)), call.gpr[5]});
#elif defined(__s390x__)
    (void)unoptimised;
    for (int r = 6; r <= 15; ++r)
        slots.push_back({-160 + 48 + 8 * (r - 6), call.gpr[r]});
#else
    (void)call;
    (void)unoptimised;
#endif
    return slots;
}

Word LoadWord(const unsigned char *p)
{
    Word w;
    std::memcpy(&w, p, kWord);
    return w;
}

bool Within(Word v, const void *begin, std::size_t size)
{
    const Word b = reinterpret_cast<Word>(begin);
    return v >= b && v <= b + size;
}

bool FillOrZero(const unsigned char *p, std::size_t n, unsigned char fill)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != fill && p[i] != 0)
            return false;
    return true;
}

std::string Hex(const unsigned char *p, std::size_t n)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// A register (or any area) that must be zero: a finding if it is not.
void MustBeZero(const std::string &name, const unsigned char *p, std::size_t n, std::vector<std::string> &out)
{
    std::size_t first = n, count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) {
            first = first == n ? i : first;
            ++count;
        }
    if (count != 0)
        out.push_back(name + ": " + std::to_string(count) + " bytes not zero, from byte " + std::to_string(first) +
                      " (" + Hex(p + first, std::min<std::size_t>(8, n - first)) + "...)");
}

} // namespace

StrictAllowance StrictAllowanceFor(const void *libraryFunction)
{
    StrictAllowance a;
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#if defined(__x86_64__)
    __asm__("mov %%fs:0x28, %0" : "=r"(a.guard));
#else
    __asm__("mov %%gs:0x14, %0" : "=r"(a.guard));
#endif
    a.hasGuard = true;
#endif
#if defined(LUMIQAR_RESIDUE_UNOPTIMISED)
    a.unoptimised = true;
#if defined(__linux__)
    struct Search {
        Word at;
        Word begin, end;
    } s{reinterpret_cast<Word>(libraryFunction), 0, 0};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            Search &search = *static_cast<Search *>(data);
            Word begin = ~Word{0}, end = 0;
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto &ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                const Word b = info->dlpi_addr + ph.p_vaddr, e = b + ph.p_memsz;
                holds = holds || (search.at >= b && search.at < e);
                if ((ph.p_flags & PF_X) != 0) {
                    begin = std::min(begin, b);
                    end = std::max(end, e);
                }
            }
            if (!holds)
                return 0;
            search.begin = begin;
            search.end = end;
            return 1;
        },
        &s);
    a.codeBegin = s.begin;
    a.codeEnd = s.end;
#else
    (void)libraryFunction;
#endif
#else
    (void)libraryFunction;
#endif
    return a;
}

std::vector<std::string> StrictFindings(const ProbeCall &call, const unsigned char *region, std::size_t regionLen,
                                        int vectors, std::int32_t status, std::uint32_t outputLen,
                                        const CallerMemory &memory, const StrictAllowance &allow)
{
    std::vector<std::string> out;
    // General registers.
#if defined(__s390x__)
    const Word statusWord = static_cast<Word>(static_cast<std::int64_t>(status));
#else
    const Word statusWord = static_cast<Word>(static_cast<std::uint32_t>(status));
#endif
    if (call.gpr[kStatusGpr] != statusWord)
        out.push_back("the status register holds more than the status");
    for (int r : kScratch)
        MustBeZero("general register " + std::to_string(r), reinterpret_cast<const unsigned char *>(&call.gpr[r]),
                   kWord, out);
    // Vector registers.
#if defined(__x86_64__) || defined(__i386__)
    if (vectors == 2) {
        for (int r = 0; r < kZmms; ++r)
            MustBeZero("zmm" + std::to_string(r), call.zmm + 64 * r, 64, out);
        for (int r = 0; r < 8; ++r)
            MustBeZero("k" + std::to_string(r), call.k + 8 * r, 8, out);
    } else {
        for (int r = 0; r < kVectors; ++r)
            MustBeZero((vectors == 1 ? "ymm" : "xmm") + std::to_string(r),
                       vectors == 1 ? call.vec + 32 * r : call.fx + 160 + 16 * r, vectors == 1 ? 32 : 16, out);
    }
#else
    (void)vectors;
    for (int r = 0; r < kVectors; ++r)
        MustBeZero((kVectorSize == 16 ? "v" : "f") + std::to_string(r), call.vec + kVectorSize * r, kVectorSize,
                   out);
#endif

    // The stack, word by word from the top down.
    const Word top = TopOf(call);
    const std::vector<Slot> slots = CallerSlots(call, allow.unoptimised);
    const unsigned char fill = static_cast<unsigned char>(call.fill);
    std::size_t dirtyWords = 0;
    long firstDirty = 0;
    std::string firstValue;
    for (std::size_t at = regionLen; at >= kWord; at -= kWord) {
        const unsigned char *p = region + at - kWord;
        if (FillOrZero(p, kWord, fill))
            continue;
        const Word w = LoadWord(p);
        const long offset = static_cast<long>(at - kWord) - static_cast<long>(regionLen);
        bool ok = false;
        for (const Slot &s : slots)
            ok = ok || (s.offset == offset && s.value == w);
        ok = ok || (allow.hasGuard && w == allow.guard);
        if (!ok && allow.unoptimised) {
            ok = (w >= allow.codeBegin && w < allow.codeEnd) || (w >= top - regionLen && w < top) ||
                 Within(w, memory.output, memory.outputSize) || Within(w, memory.input, memory.inputSize) ||
                 Within(w, memory.outputLen, sizeof(std::uint32_t));
            // 4-byte values, each half of a word on 64-bit.
            bool halves = true;
            for (std::size_t h = 0; h < kWord; h += 4) {
                std::uint32_t v;
                std::memcpy(&v, p + h, 4);
                halves = halves && (FillOrZero(p + h, 4, fill) || v == static_cast<std::uint32_t>(status) ||
                                    v == memory.inputSize || v == outputLen);
            }
            ok = ok || halves;
        }
        if (ok)
            continue;
        if (dirtyWords++ == 0) {
            firstDirty = offset;
            firstValue = Hex(p, kWord);
        }
    }
    if (dirtyWords != 0)
        out.push_back("stack: " + std::to_string(dirtyWords) + " words not fill, zero or allowed, the first " +
                      std::to_string(-firstDirty) + " bytes below the call (bytes " + firstValue + ")");
    return out;
}

} // namespace residue
