/* SPDX-License-Identifier: MIT */
/*
 * lumiqar-pem: turns a file into PEM text and back, using lumiqar loaded at
 * run time by name, as an application would.
 *
 *   lumiqar-pem encode LABEL [IN [OUT]]              bytes -> PEM text
 *   lumiqar-pem decode [-l LABEL] [-n N] [IN [OUT]]  PEM text -> bytes
 *
 * IN and OUT default to standard input and output; "-" names them too.
 * The framing is this program's work: lumiqar converts the body only, so the
 * encoder splits its output into 64-character lines and the decoder finds the
 * BEGIN and END lines and joins the lines between them before decoding.
 *
 * Files are never half-written: the whole input is read first, the result is
 * made in memory, then written to a new file beside OUT, flushed to disk and
 * renamed over OUT. On any failure OUT is left as it was, so IN and OUT may be
 * the same file. A new OUT gets mode 0600 (less if the umask says so); a
 * replaced one keeps its mode.
 *
 * Exit status: 0 on success, 1 on bad input, 2 on a usage or system error.
 */
#if !defined(_WIN32) && !defined(_XOPEN_SOURCE)
#define _XOPEN_SOURCE 700 /* mkstemp, fchmod, fsync, lstat, realpath */
#endif
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumiqar.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
#define LINE_BYTES 48 /* the bytes of one 64-character line */

struct buffer {
    unsigned char *data;
    size_t len;
};

/* Says what went wrong, on the standard error. */
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
static void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("lumiqar-pem: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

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

/* Reads the whole of IN ("-": standard input) into b. */
static int read_input(const char *name, struct buffer *b)
{
    FILE *in = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
    size_t cap = 4096;
    int rc = -1;
    if (in == NULL) {
        fail("cannot open %s: %s", name, strerror(errno));
        return -1;
    }
    b->data = malloc(cap);
    b->len = 0;
    while (b->data != NULL) {
        if (b->len == cap) {
            unsigned char *bigger = malloc(cap * 2);
            if (bigger != NULL)
                memcpy(bigger, b->data, b->len);
            wipe(b->data, b->len);
            free(b->data);
            b->data = bigger;
            cap *= 2;
            if (bigger == NULL)
                break;
        }
        size_t got = fread(b->data + b->len, 1, cap - b->len, in);
        b->len += got;
        if (got == 0) {
            rc = ferror(in) ? -1 : 0;
            if (rc != 0)
                fail("cannot read %s: %s", name, strerror(errno));
            break;
        }
    }
    if (b->data == NULL) {
        b->len = 0;
        fail("out of memory reading %s", name);
    }
    if (in != stdin)
        fclose(in);
    return rc;
}

/* ---- Writing OUT: a new file beside it, renamed into place on success. ---- */

/* "dir/.name.tmp" style prefix for the new file: the folder of path, then a
 * dot, the file's name and suffix. The caller frees it. */
static char *temp_name(const char *path, const char *suffix)
{
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    size_t dir_len = (size_t)(base - path), base_len = strlen(base);
    char *name = malloc(dir_len + 1 + base_len + strlen(suffix) + 1);
    if (name != NULL) {
        memcpy(name, path, dir_len);
        name[dir_len] = '.';
        memcpy(name + dir_len + 1, base, base_len);
        strcpy(name + dir_len + 1 + base_len, suffix);
    }
    return name;
}

#if defined(_WIN32)
static int write_file(const char *path, const unsigned char *data, size_t len)
{
    char *temp = temp_name(path, ".XXXXXX");
    int fd = -1;
    if (temp == NULL) {
        fail("out of memory");
        return -1;
    }
    if (_mktemp_s(temp, strlen(temp) + 1) == 0)
        fd = _open(temp, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        fail("cannot create a file beside %s: %s", path, strerror(errno));
        free(temp);
        return -1;
    }
    int ok = 1;
    for (size_t at = 0; ok && at < len;) {
        unsigned chunk = len - at > 1u << 30 ? 1u << 30 : (unsigned)(len - at);
        int n = _write(fd, data + at, chunk);
        ok = n > 0;
        at += ok ? (size_t)n : 0;
    }
    ok = ok && _commit(fd) == 0;
    ok = _close(fd) == 0 && ok;
    if (!ok)
        fail("cannot write %s: %s", temp, strerror(errno));
    else if (!MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("cannot rename %s to %s (error %lu)", temp, path, (unsigned long)GetLastError());
        ok = 0;
    }
    if (!ok)
        _unlink(temp);
    free(temp);
    return ok ? 0 : -1;
}
#else
/* Writes to something that is not a regular file. */
static int write_stream(const char *name, const unsigned char *data, size_t len)
{
    FILE *out = fopen(name, "wb");
    if (out == NULL || fwrite(data, 1, len, out) != len || fflush(out) != 0) {
        fail("cannot write %s: %s", name, strerror(errno));
        if (out != NULL)
            fclose(out);
        return -1;
    }
    return fclose(out) == 0 ? 0 : -1;
}

/* Flushes the folder that holds path, so that the rename itself is on disk. */
static int sync_folder(const char *path)
{
    const char *slash = strrchr(path, '/');
    const size_t len = slash == NULL ? 1 : slash == path ? 1 : (size_t)(slash - path);
    char *folder = malloc(len + 1);
    if (folder == NULL)
        return -1;
    memcpy(folder, slash == NULL ? "." : path, len);
    folder[len] = '\0';
    int fd = open(folder, O_RDONLY);
    int rc = fd >= 0 && fsync(fd) == 0 ? 0 : -1;
    if (fd >= 0)
        close(fd);
    free(folder);
    return rc;
}

static int write_file(const char *name, const unsigned char *data, size_t len)
{
    char *real = NULL;
    const char *path = name;
    struct stat st;
    int replacing = 0;
    if (stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            fail("%s is a folder", name);
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            /* A terminal, a pipe, /dev/stdout: written to as it is, as there
             * is no file to replace (and none to lose). */
            return write_stream(name, data, len);
        }
        /* A link is followed: the file it names is replaced, the link kept. */
        struct stat link;
        if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
            real = realpath(name, NULL);
            if (real == NULL) {
                fail("cannot follow the link %s: %s", name, strerror(errno));
                return -1;
            }
            path = real;
        }
        replacing = 1;
    } else if (errno != ENOENT) {
        fail("cannot use %s: %s", name, strerror(errno));
        return -1;
    }

    char *temp = temp_name(path, ".XXXXXX");
    int fd = temp != NULL ? mkstemp(temp) : -1; /* mode 0600, less what the umask takes away */
    if (fd < 0) {
        if (temp == NULL)
            fail("out of memory");
        else
            fail("cannot create a file beside %s: %s", name, strerror(errno));
        free(temp);
        free(real);
        return -1;
    }
    const char *step = "write";
    int ok = 1;
    if (replacing) {
        /* Keep the replaced file's group (where we may) and mode. */
        if (fchown(fd, (uid_t)-1, st.st_gid) != 0) {
            /* not a member of that group: the mode then applies to ours */
        }
        ok = fchmod(fd, st.st_mode & 07777) == 0;
        step = "set the mode of";
    }
    for (size_t at = 0; ok && at < len;) {
        ssize_t n = write(fd, data + at, len - at);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += ok ? (size_t)n : 0;
        step = "write";
    }
    if (ok && fsync(fd) != 0) {
        ok = 0;
        step = "flush";
    }
    if (close(fd) != 0 && ok) {
        ok = 0;
        step = "write";
    }
    if (ok && rename(temp, path) != 0) {
        ok = 0;
        step = "rename into place";
    }
    if (!ok) {
        fail("cannot %s %s: %s (%s is unchanged)", step, temp, strerror(errno), name);
        unlink(temp);
    } else if (sync_folder(path) != 0) {
        fail("%s is written, but its folder could not be flushed: %s", name, strerror(errno));
        ok = 0;
    }
    free(temp);
    free(real);
    return ok ? 0 : -1;
}
#endif

/* Writes the result to OUT ("-": standard output). */
static int write_output(const char *name, const unsigned char *data, size_t len)
{
    if (strcmp(name, "-") != 0)
        return write_file(name, data, len);
    if (fwrite(data, 1, len, stdout) != len || fflush(stdout) != 0) {
        fail("cannot write the standard output: %s", strerror(errno));
        return -1;
    }
    return 0;
}

/* ---- Labels ---- */

/* Why a label cannot stand in "-----BEGIN <label>-----", or NULL if it can:
 * printable ASCII, a hyphen or a blank only between other characters, never
 * two in a row. */
static const char *label_problem(const unsigned char *label, size_t n)
{
    static char why[96];
    if (n == 0)
        return "it is empty";
    for (size_t i = 0; i < n; ++i) {
        const int gap = label[i] == '-' || label[i] == ' ';
        if (label[i] < 0x20 || label[i] > 0x7E) {
            snprintf(why, sizeof why, "character %lu is byte 0x%02X, not printable ASCII", (unsigned long)(i + 1),
                     label[i]);
            return why;
        }
        if (gap && (i == 0 || i == n - 1))
            return i == 0 ? "it begins with a hyphen or a blank" : "it ends with a hyphen or a blank";
        if (gap && (label[i + 1] == '-' || label[i + 1] == ' ')) {
            snprintf(why, sizeof why, "characters %lu and %lu are two hyphens or blanks in a row",
                     (unsigned long)(i + 1), (unsigned long)(i + 2));
            return why;
        }
    }
    return NULL;
}

/* ---- Encoding ---- */

static int encode(converter_fn encode_block, const char *label, const char *in_name, const char *out_name)
{
    struct buffer bytes = {0}, pem = {0};
    int rc = EXIT_USAGE;
    uint32_t encoded = 0;
    if (read_input(in_name, &bytes) != 0)
        goto done;
    if (!LumiqarEncodedLen(bytes.len, &encoded)) {
        fail("%s is too large to encode in one block (%lu bytes; at most %lu)", in_name, (unsigned long)bytes.len,
             (unsigned long)LUMIQAR_ENCODE_MAX);
        goto done;
    }
    const size_t label_len = strlen(label), lines = (encoded + LINE_CHARS - 1) / LINE_CHARS;
    /* The two boundary lines, the body with its line ends, and sprintf's NUL. */
    pem.data = malloc(2 * (label_len + 17) + encoded + lines + 1);
    if (pem.data == NULL) {
        fail("out of memory");
        goto done;
    }
    pem.len = (size_t)sprintf((char *)pem.data, "-----BEGIN %s-----\n", label);
    /* Line by line: 48 bytes make exactly one line of 64 characters. */
    for (size_t at = 0; at < bytes.len; at += LINE_BYTES) {
        uint32_t written = 0;
        const size_t n = bytes.len - at < LINE_BYTES ? bytes.len - at : LINE_BYTES;
        encode_block(pem.data + pem.len, &written, bytes.data + at, (uint32_t)n);
        pem.len += written;
        pem.data[pem.len++] = '\n';
    }
    pem.len += (size_t)sprintf((char *)pem.data + pem.len, "-----END %s-----\n", label);
    rc = write_output(out_name, pem.data, pem.len) == 0 ? 0 : EXIT_USAGE;
done:
    buffer_free(&bytes);
    buffer_free(&pem);
    return rc;
}

/* ---- Decoding ---- */

struct lines {
    const unsigned char *p, *end;
    unsigned long number; /* of the line last returned, from 1 */
};

/* The next line, without its line end and without blanks, tabs and carriage
 * returns at either end; NULL at the end of the text. */
static const unsigned char *next_line(struct lines *it, size_t *len)
{
    if (it->p >= it->end)
        return NULL;
    const unsigned char *line = it->p;
    const unsigned char *nl = memchr(line, '\n', (size_t)(it->end - line));
    const unsigned char *stop = nl != NULL ? nl : it->end;
    it->p = nl != NULL ? nl + 1 : it->end;
    ++it->number;
    while (line < stop && (*line == ' ' || *line == '\t' || *line == '\r'))
        ++line;
    while (stop > line && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r'))
        --stop;
    *len = (size_t)(stop - line);
    return line;
}

/* A line "-----<word> <label>-----": returns 1 and the label, else 0. */
static int boundary(const unsigned char *line, size_t len, const char *word, const unsigned char **label,
                    size_t *label_len)
{
    const size_t wl = strlen(word);
    if (len < 10 + wl + 1 || memcmp(line, "-----", 5) != 0 || memcmp(line + 5, word, wl) != 0 ||
        line[5 + wl] != ' ' || memcmp(line + len - 5, "-----", 5) != 0)
        return 0;
    *label = line + 5 + wl + 1;
    *label_len = len - 10 - wl - 1;
    return 1;
}

struct block {
    const unsigned char *label;
    size_t label_len;
    struct lines body; /* from the line after BEGIN to the END line */
};

static int has_prefix(const unsigned char *line, size_t len, const char *prefix)
{
    return len >= strlen(prefix) && memcmp(line, prefix, strlen(prefix)) == 0;
}

/* Finds every BEGIN ... END block of the text, in order. Text around the
 * blocks is ignored. Returns their number, or -1 (said why) if the framing
 * is broken. */
static long find_blocks(const struct buffer *pem, struct block **blocks)
{
    struct lines it = {pem->data, pem->data + pem->len, 0};
    const unsigned char *line;
    size_t len;
    long count = 0;
    *blocks = NULL;
    while ((line = next_line(&it, &len)) != NULL) {
        struct block b;
        if (!boundary(line, len, "BEGIN", &b.label, &b.label_len))
            continue;
        const unsigned long begin_line = it.number;
        b.body = it;
        int ended = 0;
        while (!ended && (line = next_line(&it, &len)) != NULL) {
            const unsigned char *other;
            size_t other_len;
            if (boundary(line, len, "BEGIN", &other, &other_len)) {
                fail("line %lu: a BEGIN line inside the block that begins on line %lu, which has no END line",
                     it.number, begin_line);
                return -1;
            }
            if (boundary(line, len, "END", &other, &other_len)) {
                if (other_len != b.label_len || memcmp(other, b.label, b.label_len) != 0) {
                    fail("line %lu: \"-----END %.*s-----\" does not match \"-----BEGIN %.*s-----\" on line %lu",
                         it.number, (int)other_len, (const char *)other, (int)b.label_len,
                         (const char *)b.label, begin_line);
                    return -1;
                }
                ended = 1;
            }
        }
        if (!ended) {
            fail("the block that begins on line %lu (\"%.*s\") has no \"-----END %.*s-----\" line", begin_line,
                 (int)b.label_len, (const char *)b.label, (int)b.label_len, (const char *)b.label);
            return -1;
        }
        b.body.end = line; /* the END line */
        struct block *more = realloc(*blocks, (size_t)(count + 1) * sizeof **blocks);
        if (more == NULL) {
            fail("out of memory");
            return -1;
        }
        *blocks = more;
        (*blocks)[count++] = b;
    }
    return count;
}

/* Joins the body lines of b into body; says why it cannot. */
static int join_body(const struct block *b, struct buffer *body)
{
    struct lines it = b->body;
    const unsigned char *line;
    size_t len;
    /* An encrypted block is named as such, whatever comes first. */
    while ((line = next_line(&it, &len)) != NULL)
        if (has_prefix(line, len, "Proc-Type:") || has_prefix(line, len, "DEK-Info:")) {
            fail("line %lu: the \"%.*s\" block is encrypted (\"%.*s\"); decrypt it first, for example with "
                 "\"openssl pkey -in FILE -out plain.pem\"",
                 it.number, (int)b->label_len, (const char *)b->label, (int)len, (const char *)line);
            return -1;
        }
    it = b->body;
    while ((line = next_line(&it, &len)) != NULL) {
        if (len == 0) {
            fail("line %lu: a blank line inside the body", it.number);
            return -1;
        }
        if (memchr(line, ':', len) != NULL) {
            fail("line %lu: a header line (\"%.*s\"); this program reads bodies without headers", it.number,
                 (int)len, (const char *)line);
            return -1;
        }
        memcpy(body->data + body->len, line, len);
        body->len += len;
    }
    return 0;
}

static int is_base64_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

/* After a failed decoding (the text is refused anyway): says where and why. */
static void explain_bad_body(const struct block *b, const struct buffer *body)
{
    const size_t n = body->len;
    size_t bad = n;
    for (size_t i = 0; i < n && bad == n; ++i)
        if (!is_base64_char(body->data[i]) && body->data[i] != '=')
            bad = i;
    if (bad == n && n % 4 != 0) {
        fail("the body holds %lu characters, not a multiple of four: a line is missing or cut", (unsigned long)n);
        return;
    }
    for (size_t i = 0; i + 2 < n && bad == n; ++i) /* "=" only in the last two places */
        if (body->data[i] == '=')
            bad = i;
    if (bad == n) {
        fail("the body is not a valid encoding");
        return;
    }
    struct lines it = b->body;
    const unsigned char *raw = it.p, *line;
    size_t len, at = 0;
    while ((line = next_line(&it, &len)) != NULL && at + len <= bad) {
        at += len;
        raw = it.p;
    }
    const unsigned char c = body->data[bad];
    char shown[8] = "";
    if (c >= 0x21 && c <= 0x7E)
        snprintf(shown, sizeof shown, ", \"%c\"", c);
    fail("line %lu, column %lu: %s (byte 0x%02X%s)", it.number, (unsigned long)((size_t)(line - raw) + bad - at + 1),
         c == '=' ? "a \"=\" before the last group" : "a character outside the base64 alphabet", c, shown);
}

static int decode(converter_fn decode_block, const char *want_label, long pick, const char *in_name,
                  const char *out_name)
{
    struct buffer pem = {0}, body = {0}, bytes = {0};
    struct block *blocks = NULL;
    int rc = EXIT_USAGE;
    if (read_input(in_name, &pem) != 0)
        goto done;
    rc = EXIT_BAD_INPUT;
    const long count = find_blocks(&pem, &blocks);
    if (count < 0)
        goto done;
    /* The blocks with the label asked for (all, if none was). */
    long matching = 0;
    const struct block *chosen = NULL;
    for (long i = 0; i < count; ++i) {
        const struct block *b = &blocks[i];
        if (want_label != NULL && (strlen(want_label) != b->label_len || memcmp(b->label, want_label, b->label_len) != 0))
            continue;
        if (++matching == (pick > 0 ? pick : 1))
            chosen = b;
    }
    const char *what = want_label != NULL ? want_label : "PEM";
    if (count == 0) {
        fail("%s holds no PEM block (no \"-----BEGIN ...-----\" line)", in_name);
        goto done;
    }
    if (matching == 0) {
        fail("%s holds no \"%s\" block (%ld block%s, the first labelled \"%.*s\")", in_name, want_label, count,
             count == 1 ? "" : "s", (int)blocks[0].label_len, (const char *)blocks[0].label);
        goto done;
    }
    if (pick > matching) {
        fail("-n %ld: %s holds %ld %s block%s", pick, in_name, matching, what, matching == 1 ? "" : "s");
        goto done;
    }
    if (pick == 0 && matching > 1) {
        fail("%s holds %ld %s blocks; choose one with -n N (1 to %ld)%s", in_name, matching, what, matching,
             want_label == NULL ? " or by its label with -l LABEL" : "");
        goto done;
    }
    body.data = malloc(pem.len + 1);
    if (body.data == NULL) {
        fail("out of memory");
        rc = EXIT_USAGE;
        goto done;
    }
    if (join_body(chosen, &body) != 0)
        goto done;
    uint32_t room = 0;
    if (!LumiqarDecodedMax(body.len, &room)) {
        fail("the body is too large to decode in one block");
        goto done;
    }
    bytes.data = malloc((size_t)room + 1);
    if (bytes.data == NULL) {
        fail("out of memory");
        rc = EXIT_USAGE;
        goto done;
    }
    bytes.len = room;
    uint32_t written = 0;
    if (decode_block(bytes.data, &written, body.data, (uint32_t)body.len) != StatusOk) {
        explain_bad_body(chosen, &body);
        goto done;
    }
    rc = write_output(out_name, bytes.data, written) == 0 ? 0 : EXIT_USAGE;
done:
    free(blocks);
    buffer_free(&pem);
    buffer_free(&body);
    buffer_free(&bytes);
    return rc;
}

/* ---- Command line ---- */

static const char encode_help[] =
    "usage: lumiqar-pem encode LABEL [IN [OUT]]\n"
    "Writes the bytes of IN as a PEM block \"-----BEGIN LABEL-----\" ... \"-----END LABEL-----\",\n"
    "its body in lines of 64 characters. LABEL is printable ASCII; a hyphen or a blank\n"
    "only between other characters, never two in a row (\"PRIVATE KEY\", \"CERTIFICATE\").\n";
static const char decode_help[] =
    "usage: lumiqar-pem decode [-l LABEL] [-n N] [IN [OUT]]\n"
    "Writes the bytes of one PEM block of IN. Text around the blocks is ignored; body\n"
    "lines may have any length and blanks, tabs or carriage returns at their ends.\n"
    "  -l LABEL  consider only the blocks labelled LABEL (and refuse if there is none)\n"
    "  -n N      take the N-th block (from 1) of those; without -n, a file that holds\n"
    "            more than one is refused, with their number\n"
    "Encrypted blocks (Proc-Type: and DEK-Info: headers) are refused: decrypt them first.\n";
static const char common_help[] =
    "IN and OUT default to the standard input and output (\"-\" names them too).\n"
    "The whole of IN is read first; OUT is replaced only when all went well (a new file\n"
    "is written beside it, then renamed over it), so IN and OUT may be the same file.\n"
    "Exit status: 0 done, 1 bad input, 2 usage or system error.\n";

static int help(const char *command)
{
    if (command == NULL)
        printf("lumiqar-pem: PEM text from bytes and back.\n"
               "usage: lumiqar-pem encode LABEL [IN [OUT]]\n"
               "       lumiqar-pem decode [-l LABEL] [-n N] [IN [OUT]]\n"
               "       lumiqar-pem [encode|decode] --help\n%s",
               common_help);
    else
        printf("%s%s", strcmp(command, "encode") == 0 ? encode_help : decode_help, common_help);
    return 0;
}

static int usage_error(const char *command, const char *what, const char *arg)
{
    fprintf(stderr, "lumiqar-pem: %s%s%s\n", what, arg != NULL ? ": " : "", arg != NULL ? arg : "");
    fprintf(stderr, "(\"lumiqar-pem %s%s--help\" says more)\n", command != NULL ? command : "",
            command != NULL ? " " : "");
    return EXIT_USAGE;
}

static int is_help(const char *arg) { return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0; }

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage_error(NULL, "no command (encode or decode)", NULL);
    if (is_help(argv[1]))
        return help(NULL);
    const char *command = argv[1];
    const int encoding = strcmp(command, "encode") == 0;
    if (!encoding && strcmp(command, "decode") != 0)
        return usage_error(NULL, "unknown command (encode or decode)", command);

    const char *label = NULL, *names[3] = {NULL, NULL, NULL};
    long pick = 0;
    int positional = 0, options = 1;
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        if (options && is_help(arg))
            return help(command);
        if (options && strcmp(arg, "--") == 0) {
            options = 0;
        } else if (options && !encoding && (strcmp(arg, "-l") == 0 || strcmp(arg, "-n") == 0)) {
            if (i + 1 == argc)
                return usage_error(command, arg[1] == 'l' ? "-l needs a LABEL" : "-n needs a number", NULL);
            const char *value = argv[++i];
            if (arg[1] == 'l') {
                label = value;
            } else {
                char *end = NULL;
                errno = 0;
                pick = strtol(value, &end, 10);
                if (end == value || *end != '\0' || errno != 0 || pick < 1)
                    return usage_error(command, "-n needs a whole number from 1", value);
            }
        } else if (options && arg[0] == '-' && arg[1] != '\0' && !(encoding && positional == 0)) {
            /* (encode's first argument is the label, which the label check explains) */
            return usage_error(command, "unknown option", arg);
        } else if (positional == (encoding ? 3 : 2)) {
            return usage_error(command, "too many arguments", arg);
        } else {
            names[positional++] = arg;
        }
    }
    if (encoding) {
        if (positional == 0)
            return usage_error(command, "no LABEL", NULL);
        label = names[0];
        names[0] = names[1];
        names[1] = names[2];
    }
    if (label != NULL) {
        const char *why = label_problem((const unsigned char *)label, strlen(label));
        if (why != NULL) {
            fprintf(stderr, "lumiqar-pem: the label \"%s\" cannot be used: %s\n", label, why);
            return EXIT_USAGE;
        }
    }
    const char *in_name = names[0] != NULL ? names[0] : "-";
    const char *out_name = names[1] != NULL ? names[1] : "-";

    module_t module = module_open();
    if (module == NULL) {
        fail("cannot load %s: %s", MODULE_NAME, module_error());
        return EXIT_USAGE;
    }
    void *sym = module_sym(module, encoding ? "EncodePEMBlock" : "DecodePEMBlock");
    converter_fn fn;
    memcpy(&fn, &sym, sizeof fn); /* object to function pointer, as the loaders hand it out */
    if (sym == NULL) {
        fail("%s does not export the %s function", MODULE_NAME, command);
        module_close(module);
        return EXIT_USAGE;
    }
    binary_stdio();
    const int rc = encoding ? encode(fn, label, in_name, out_name) : decode(fn, label, pick, in_name, out_name);
    module_close(module);
    return rc;
}
