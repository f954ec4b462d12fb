/* SPDX-License-Identifier: MIT */
/* A minimal C program built against an installed lumiqar. */
#include <stdio.h>
#include <string.h>

#include <lumiqar.h>

/* Round-trips six bytes through both exported functions, then checks a rejection; exit status 1, 2
   or 3 tells which step failed first. */
int main(void)
{
    char text[LUMIQAR_ENCODED_LEN(6)];
    unsigned char bytes[LUMIQAR_DECODED_MAX(sizeof text)];
    uint32_t len = 0;
    if (EncodePEMBlock(text, &len, "foobar", 6) != StatusOk || len != 8 || memcmp(text, "Zm9vYmFy", 8) != 0)
        return 1;
    if (DecodePEMBlock(bytes, &len, text, 8) != StatusOk || len != 6 || memcmp(bytes, "foobar", 6) != 0)
        return 2;
    /* Eight characters, a multiple of four, so the newline in the second group causes the
       rejection, not the length. */
    if (DecodePEMBlock(bytes, &len, "Zm9v\nA==", 8) != StatusBadEncoding)
        return 3;
    puts("consumer: ok");
    return 0;
}
