#pragma once

/* 16-byte identifiers in caller-owned arrays and their text forms (lower-case
 * hexadecimal, byte 0 first). No version or variant bits are set or tested.
 * No state; safe in any thread on separate data. */

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, 38 characters. */
#define UUID_FORMAT_BRACED                                                                     \
  "{%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%" \
  "02hhx"                                                                                      \
  "%02hhx}"
/* xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, 36 characters. */
#define UUID_FORMAT_DASHED                                                                         \
  "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx" \
  "%02hhx"
/* 32 digits. */
#define UUID_FORMAT_PLAIN                                                                      \
  "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx" \
  "%02hhx"

/* Fills u with 16 random bytes (randbytes). */
void uuid_create(unsigned char u[16]);

/* memcmp of the 16 bytes: negative, zero or positive. */
int uuid_compare(const unsigned char a[16], const unsigned char b[16]);

/* Writes the braced form and a terminator into buf (at least 39 bytes);
 * returns 38. */
int uuid_sprint(char* buf, const unsigned char u[16]);

/* Writes the braced form to stream; returns fprintf's count. */
int uuid_fprint(FILE* stream, const unsigned char u[16]);

/* sprintf(buf, format, u[0], ..., u[15]): format takes the 16 bytes as 16
 * arguments (%02hhx or %02hhX each). buf must hold the result. */
int uuid_sprintf(char* buf, const char* format, const unsigned char u[16]);

/* fprintf with the 16 bytes as 16 arguments. */
int uuid_fprintf(FILE* stream, const char* format, const unsigned char u[16]);

/* sscanf(text, format, &u[0], ..., &u[15]); returns sscanf's count. */
int uuid_scanf(const char* text, const char* format, unsigned char u[16]);

/* Parses the braced, dashed or plain form, each byte exactly two hexadecimal
 * digits of either case; text after the last digit (the closing brace
 * included) is not examined. 0 on success; -1 otherwise (u unchanged). */
int uuid_scan(const char* text, unsigned char u[16]);

#ifdef __cplusplus
}
#endif
