/* SPDX-License-Identifier: MIT */
/*
 * lumiqar-pem: turns a file into PEM text and back, using lumiqar loaded at
 * run time by name, as an application would.
 *
 *   lumiqar-pem encode LABEL [IN [OUT]]        bytes -> "-----BEGIN LABEL-----" ...
 *   lumiqar-pem decode [-l LABEL] [IN [OUT]]   PEM text -> bytes
 *
 * IN and OUT default to standard input and output; "-" names them too.
 * The framing is this program's work: lumiqar converts the body only, so the
 * encoder splits its output into 64-character lines and the decoder finds the
 * BEGIN and END lines and joins the lines between them before decoding.
 * Exit status: 0 on success, 1 on bad input, 2 on a usage or system error.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumiqar.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define MODULE_NAME "lumiqar.dll"
typedef HMODULE module_t;
static module_t module_open(void) { return LoadLibraryA(MODULE_NAME); }
static void *module_sym(module_t m, const char *name) { return (void *)(uintptr_t)GetProcAddress(m, name); }
static void module_close(module_t m) { FreeLibrary(m); }
static const char *module_error(void) { return "LoadLibrary failed"; }
static void binary_stdio(void)
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
#else
#include <dlfcn.h>
#define MODULE_NAME "liblumiqar.so.1"
typedef void *module_t;
static module_t module_open(void) { return dlopen(MODULE_NAME, RTLD_NOW | RTLD_LOCAL); }
static void *module_sym(module_t m, const char *name) { return dlsym(m, name); }
static void module_close(module_t m) { dlclose(m); }
static const char *module_error(void) { return dlerror(); }
static void binary_stdio(void) {}
#endif

typedef int32_t(LUMIQAR_CALL *converter_fn)(void *, uint32_t *, const void *, uint32_t);

enum { EXIT_BAD_INPUT = 1, EXIT_USAGE = 2 };
#define LINE_CHARS 64

struct buffer {
    unsigned char *data;
    size_t len;
};

/* Clears memory that may hold secrets before it is released. */
static void wipe(void *p, size_t n)
{
    volatile unsigned char *q = (volatile unsigned char *)p;
    while (n-- > 0)
        *q++ = 0;
}

static void buffer_free(struct buffer *b)
{
    if (b->data != NULL)
        wipe(b->data, b->len);
    free(b->data);
    b->data = NULL;
    b->len = 0;
}

/* malloc that says so when it fails. */
static unsigned char *allocate(size_t n)
{
    unsigned char *p = malloc(n);
    if (p == NULL)
        fprintf(stderr, "lumiqar-pem: out of memory\n");
    return p;
}

static int read_all(FILE *in, struct buffer *b)
{
    size_t cap = 4096;
    b->data = malloc(cap);
    b->len = 0;
    if (b->data == NULL)
        return -1;
    for (;;) {
        if (b->len == cap) {
            unsigned char *bigger = malloc(cap * 2);
            if (bigger == NULL)
                return -1;
            memcpy(bigger, b->data, b->len);
            wipe(b->data, b->len);
            free(b->data);
            b->data = bigger;
            cap *= 2;
        }
        size_t got = fread(b->data + b->len, 1, cap - b->len, in);
        b->len += got;
        if (got == 0)
            return ferror(in) ? -1 : 0;
    }
}

static int valid_label(const char *label)
{
    /* Printable ASCII without "-" at either end, so the framing stays unambiguous. */
    size_t n = strlen(label);
    if (n == 0 || label[0] == '-' || label[n - 1] == '-')
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (label[i] < 0x20 || label[i] > 0x7E)
            return 0;
    return 1;
}

static int encode(converter_fn encode_block, const char *label, FILE *in, FILE *out)
{
    struct buffer bytes = {0}, text = {0};
    int rc = EXIT_USAGE;
    if (read_all(in, &bytes) != 0) {
        fprintf(stderr, "lumiqar-pem: cannot read the input\n");
        goto done;
    }
    if (bytes.len > 3221225469u) {
        fprintf(stderr, "lumiqar-pem: the input is too large to encode in one block\n");
        goto done;
    }
    text.len = LUMIQAR_ENCODED_LEN(bytes.len);
    text.data = allocate(text.len + 1);
    if (text.data == NULL)
        goto done;
    uint32_t written = 0;
    encode_block(text.data, &written, bytes.data, (uint32_t)bytes.len);
    fprintf(out, "-----BEGIN %s-----\n", label);
    for (size_t at = 0; at < written; at += LINE_CHARS) {
        size_t n = written - at < LINE_CHARS ? written - at : LINE_CHARS;
        fwrite(text.data + at, 1, n, out);
        fputc('\n', out);
    }
    fprintf(out, "-----END %s-----\n", label);
    rc = fflush(out) == 0 ? 0 : EXIT_USAGE;
    if (rc != 0)
        fprintf(stderr, "lumiqar-pem: cannot write the output\n");
done:
    buffer_free(&bytes);
    buffer_free(&text);
    return rc;
}

/* Cuts the next line from *p (up to end), without its "\n" or "\r\n". */
static const unsigned char *next_line(const unsigned char **p, const unsigned char *end, size_t *len)
{
    if (*p >= end)
        return NULL;
    const unsigned char *line = *p;
    const unsigned char *nl = memchr(line, '\n', (size_t)(end - line));
    const unsigned char *stop = nl != NULL ? nl : end;
    *p = nl != NULL ? nl + 1 : end;
    if (stop > line && stop[-1] == '\r')
        --stop;
    *len = (size_t)(stop - line);
    return line;
}

/* A line "-----<word> <label>-----"; returns the label's length or -1. */
static long boundary(const unsigned char *line, size_t len, const char *word, const unsigned char **label)
{
    size_t wl = strlen(word);
    if (len < 10 + wl + 1 || memcmp(line, "-----", 5) != 0 || memcmp(line + 5, word, wl) != 0 ||
        line[5 + wl] != ' ' || memcmp(line + len - 5, "-----", 5) != 0)
        return -1;
    *label = line + 5 + wl + 1;
    return (long)(len - 10 - wl - 1);
}

static int decode(converter_fn decode_block, const char *want_label, FILE *in, FILE *out)
{
    struct buffer pem = {0}, body = {0}, bytes = {0};
    int rc = EXIT_USAGE;
    if (read_all(in, &pem) != 0) {
        fprintf(stderr, "lumiqar-pem: cannot read the input\n");
        goto done;
    }
    const unsigned char *p = pem.data, *end = pem.data + pem.len, *line, *label = NULL;
    size_t len = 0;
    long label_len = -1;
    while (label_len < 0 && (line = next_line(&p, end, &len)) != NULL)
        label_len = boundary(line, len, "BEGIN", &label);
    rc = EXIT_BAD_INPUT;
    if (label_len < 0) {
        fprintf(stderr, "lumiqar-pem: no \"-----BEGIN ...-----\" line found\n");
        goto done;
    }
    if (want_label != NULL && (strlen(want_label) != (size_t)label_len || memcmp(label, want_label, (size_t)label_len) != 0)) {
        fprintf(stderr, "lumiqar-pem: the PEM label is \"%.*s\", not \"%s\"\n", (int)label_len, (const char *)label, want_label);
        goto done;
    }
    body.data = allocate(pem.len + 1);
    if (body.data == NULL) {
        rc = EXIT_USAGE;
        goto done;
    }
    int ended = 0;
    size_t lineno = 0;
    while (!ended && (line = next_line(&p, end, &len)) != NULL) {
        const unsigned char *end_label = NULL;
        long end_len = boundary(line, len, "END", &end_label);
        ++lineno;
        if (end_len >= 0) {
            if (end_len != label_len || memcmp(end_label, label, (size_t)label_len) != 0) {
                fprintf(stderr, "lumiqar-pem: the END line does not match the BEGIN line\n");
                goto done;
            }
            ended = 1;
        } else if (len > LINE_CHARS) {
            fprintf(stderr, "lumiqar-pem: body line %lu is longer than %d characters\n", (unsigned long)lineno, LINE_CHARS);
            goto done;
        } else {
            memcpy(body.data + body.len, line, len);
            body.len += len;
        }
    }
    if (!ended) {
        fprintf(stderr, "lumiqar-pem: no matching \"-----END ...-----\" line found\n");
        goto done;
    }
    if (body.len > UINT32_MAX) {
        fprintf(stderr, "lumiqar-pem: the body is too large to decode in one block\n");
        goto done;
    }
    bytes.len = LUMIQAR_DECODED_MAX(body.len);
    bytes.data = allocate(bytes.len + 1);
    if (bytes.data == NULL) {
        rc = EXIT_USAGE;
        goto done;
    }
    uint32_t written = 0;
    if (decode_block(bytes.data, &written, body.data, (uint32_t)body.len) != StatusOk) {
        fprintf(stderr, "lumiqar-pem: the PEM body is not a valid encoding "
                        "(a stray character, a misplaced \"=\" or a length not a multiple of four)\n");
        goto done;
    }
    fwrite(bytes.data, 1, written, out);
    rc = fflush(out) == 0 ? 0 : EXIT_USAGE;
    if (rc != 0)
        fprintf(stderr, "lumiqar-pem: cannot write the output\n");
done:
    buffer_free(&pem);
    buffer_free(&body);
    buffer_free(&bytes);
    return rc;
}

static int usage(void)
{
    fprintf(stderr, "usage: lumiqar-pem encode LABEL [IN [OUT]]\n"
                    "       lumiqar-pem decode [-l LABEL] [IN [OUT]]\n");
    return EXIT_USAGE;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const int encoding = strcmp(argv[1], "encode") == 0;
    if (!encoding && strcmp(argv[1], "decode") != 0)
        return usage();
    int arg = 2;
    const char *label = NULL;
    if (encoding) {
        if (argc < 3 || !valid_label(argv[2]))
            return usage();
        label = argv[arg++];
    } else if (argc > 3 && strcmp(argv[2], "-l") == 0) {
        label = argv[3];
        arg = 4;
    }
    if (argc - arg > 2)
        return usage();
    const char *in_name = arg < argc ? argv[arg] : "-";
    const char *out_name = arg + 1 < argc ? argv[arg + 1] : "-";

    module_t module = module_open();
    if (module == NULL) {
        fprintf(stderr, "lumiqar-pem: cannot load %s: %s\n", MODULE_NAME, module_error());
        return EXIT_USAGE;
    }
    void *sym = module_sym(module, encoding ? "EncodePEMBlock" : "DecodePEMBlock");
    converter_fn fn;
    memcpy(&fn, &sym, sizeof fn); /* object to function pointer, as the loaders hand it out */
    if (sym == NULL) {
        fprintf(stderr, "lumiqar-pem: %s does not export the %s function\n", MODULE_NAME, argv[1]);
        module_close(module);
        return EXIT_USAGE;
    }

    binary_stdio();
    FILE *in = strcmp(in_name, "-") == 0 ? stdin : fopen(in_name, "rb");
    FILE *out = strcmp(out_name, "-") == 0 ? stdout : fopen(out_name, "wb");
    int rc = EXIT_USAGE;
    if (in == NULL)
        fprintf(stderr, "lumiqar-pem: cannot open %s\n", in_name);
    else if (out == NULL)
        fprintf(stderr, "lumiqar-pem: cannot create %s\n", out_name);
    else
        rc = encoding ? encode(fn, label, in, out) : decode(fn, label, in, out);
    if (in != NULL && in != stdin)
        fclose(in);
    if (out != NULL && out != stdout && fclose(out) != 0 && rc == 0) {
        fprintf(stderr, "lumiqar-pem: cannot write %s\n", out_name);
        rc = EXIT_USAGE;
    }
    module_close(module);
    return rc;
}
