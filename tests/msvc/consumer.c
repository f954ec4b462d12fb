/* SPDX-License-Identifier: MIT */
/*
 * A C program built the way MSVC builds them: clang for the *-windows-msvc
 * targets, linked by lld-link against the zip's lumiqar.lib. It has no C
 * run-time (-ffreestanding, /nodefaultlib): its entry point is its own and it
 * ends through ExitProcess, with 0 when every conversion gives what it
 * should, else the number of the first case that did not.
 */
#include <lumiqar.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static int same(const void *a, const void *b, uint32_t n)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (uint32_t i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return 0;
    }
    return 1;
}

static uint32_t length(const char *s)
{
    uint32_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

/* Long enough for the vector kernels: the bytes 0, 5, 10, ... 255. */
#define LONG_LEN 52u
static unsigned char long_block[LONG_LEN];

struct Vector {
    const unsigned char *bytes;
    uint32_t len;
    const char *text;
};

static const char *const bad_texts[] = {
    "Zm9v\nA==", /* a line break */
    "Zm9=Zm9v",  /* a pad before the last group */
    "Zm9",       /* not a multiple of four */
    "Zm9v-A==",  /* outside the alphabet */
};

static char text[LUMIQAR_ENCODED_LEN(LONG_LEN)];
static unsigned char bytes[LUMIQAR_DECODED_MAX(sizeof text)];

static unsigned int run(void)
{
    for (uint32_t i = 0; i < LONG_LEN; ++i)
        long_block[i] = (unsigned char)(i * 5u);
    const struct Vector vectors[] = {
        {(const unsigned char *)"", 0, ""},
        {(const unsigned char *)"f", 1, "Zg=="},
        {(const unsigned char *)"fo", 2, "Zm8="},
        {(const unsigned char *)"foo", 3, "Zm9v"},
        {(const unsigned char *)"foobar", 6, "Zm9vYmFy"},
        {long_block, LONG_LEN,
         "AAUKDxQZHiMoLTI3PEFGS1BVWl9kaW5zeH2Ch4yRlpugpaqvtLm+w8jN0tfc4ebr8PX6/w=="},
    };
    unsigned int number = 0;
    for (uint32_t v = 0; v < sizeof vectors / sizeof vectors[0]; ++v) {
        const struct Vector *c = &vectors[v];
        uint32_t text_len = length(c->text);
        uint32_t len = 12345;
        ++number;
        if (EncodePEMBlock(text, &len, c->bytes, c->len) != StatusOk || len != text_len ||
            !same(text, c->text, text_len))
            return number;
        len = 12345;
        ++number;
        if (DecodePEMBlock(bytes, &len, text, text_len) != StatusOk || len != c->len ||
            !same(bytes, c->bytes, c->len))
            return number;
    }
    for (uint32_t b = 0; b < sizeof bad_texts / sizeof bad_texts[0]; ++b) {
        uint32_t len = 12345;
        ++number;
        if (DecodePEMBlock(bytes, &len, bad_texts[b], length(bad_texts[b])) != StatusBadEncoding ||
            len != 12345)
            return number;
    }
    return 0;
}

void start(void)
{
    ExitProcess(run());
}
