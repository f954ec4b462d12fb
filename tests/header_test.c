/* SPDX-License-Identifier: MIT */
/*
 * lumiqar.h as a user includes it (through -I, so its warnings are not
 * silenced as a system header's are), built as C and as C++ with warnings
 * as errors; the size functions at their boundary lengths.
 */
#include <lumiqar.h>

#include <inttypes.h>
#include <stdio.h>

struct size_case {
    uint64_t inputLen;
    int fits;           /* what the function returns */
    uint32_t expected;  /* what it stores when it fits */
};

#define UNTOUCHED 0xA5A5A5A5u

static int check(const char *name, int (*size)(uint64_t, uint32_t *), const struct size_case *cases, size_t count)
{
    int failures = 0;
    size_t i;
    for (i = 0; i < count; ++i) {
        uint32_t len = UNTOUCHED;
        const int fits = size(cases[i].inputLen, &len);
        const uint32_t want = cases[i].fits ? cases[i].expected : UNTOUCHED;
        if (fits != cases[i].fits || len != want) {
            printf("%s(%" PRIu64 "): returned %d, stored %" PRIu32 "; want %d, %" PRIu32 "\n", name,
                   cases[i].inputLen, fits, len, cases[i].fits, want);
            ++failures;
        }
    }
    return failures;
}

int main(void)
{
    /* The macros are constant expressions. */
    char encoded[LUMIQAR_ENCODED_LEN(7)];
    unsigned char decoded[LUMIQAR_DECODED_MAX(sizeof encoded)];
    static const struct size_case encoded_cases[] = {
        {0u, 1, 0u},
        {1u, 1, 4u},
        {3u, 1, 4u},
        {4u, 1, 8u},
        {3221225467u, 1, 4294967292u},
        {3221225468u, 1, 4294967292u},
        {3221225469u, 1, 4294967292u}, /* LUMIQAR_ENCODE_MAX */
        {3221225470u, 0, 0u},          /* where the macro wraps to 0 */
        {4294967295u, 0, 0u},
        {4294967296u + 1u, 0, 0u},     /* a 64-bit length that cut to 32 bits would look small */
    };
    static const struct size_case decoded_cases[] = {
        {0u, 1, 0u},
        {3u, 1, 0u},
        {4u, 1, 3u},
        {7u, 1, 3u},
        {4294967292u, 1, 3221225469u},
        {4294967295u, 1, 3221225469u},
        {4294967296u, 0, 0u},
        {4294967296u + 8u, 0, 0u},
    };
    int failures = check("LumiqarEncodedLen", LumiqarEncodedLen, encoded_cases,
                         sizeof encoded_cases / sizeof encoded_cases[0]);
    failures += check("LumiqarDecodedMax", LumiqarDecodedMax, decoded_cases,
                      sizeof decoded_cases / sizeof decoded_cases[0]);
    if (sizeof encoded != 12u || sizeof decoded != 9u || LUMIQAR_ENCODED_LEN(LUMIQAR_ENCODE_MAX) != 4294967292u) {
        printf("the size macros give arrays of the wrong size\n");
        ++failures;
    }
    if (failures == 0)
        printf("header: ok\n");
    return failures == 0 ? 0 : 1;
}
