#pragma once

/* Hexadecimal digits, Base64 (RFC 4648 standard alphabet, '=' padding), line
 * splitting and in-place trimming.
 *
 * Every function works on buffers the caller owns, allocates nothing, keeps no
 * state and may run in any thread. Functions that fill a buffer return the
 * number of bytes written and 0 when they refuse the call (null pointers, empty
 * input, a buffer that is too small, or sizes that do not fit 32 bits); a refused
 * call writes nothing. No terminator is written unless stated. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Upper-case digit '0'..'9', 'A'..'F' for 0..15; 255 for any other value. */
unsigned char int2hex(int v);

/* Value 0..15 of a hexadecimal digit of either case; 255 for any other code. */
unsigned char hex2int(int c);

/* Writes two upper-case digits per byte, high half first, into out (at least
 * 2n bytes). Returns 2n; 0 when n is 0, a pointer is null or 2n does not fit. */
uint32_t bin2hex(const void* in, uint32_t n, char* out);

/* Converts pairs of digits into bytes (out holds at least n/2 bytes); a final
 * odd digit is ignored and a non-digit counts as 255 (the low eight bits of
 * the pair's sum are kept). Returns the number of bytes written, n/2. */
uint32_t hex2bin(const char* hex, uint32_t n, void* out);

/* Removes one trailing '\n' and then one trailing '\r'. Returns the index of
 * the removed '\r', else of the last remaining character; -1 for an empty
 * string and for a lone "\n" (a lone "\r" or "\r\n" gives 0, the index of the
 * removed '\r'). */
int chomp(char* s);

/* Overwrites leading and trailing white space (isspace) with NULs and returns
 * a pointer to the first remaining character inside s (its terminator when
 * nothing remains). */
char* strip(char* s);

/* n + (n - 1) / chunk: the size of in split into lines of chunk bytes joined
 * by '\n'. 0 when in is null, n or chunk is 0, or the size does not fit. */
uint32_t chunk_split_len(const void* in, uint32_t n, uint32_t chunk);

/* Copies in to out as lines of chunk bytes separated by '\n' (none after the
 * last line, no terminator). Returns chunk_split_len(); 0 when refused. */
uint32_t chunk_split(const void* in, uint32_t n, char* out, uint32_t outsize, uint32_t chunk);

/* 4 * ceil(n / 3); 0 when that does not fit 32 bits. in is not read. */
uint32_t base64_encode_len(const void* in, uint32_t n);

/* Writes exactly base64_encode_len(in, n) characters (no line breaks, no
 * terminator). Returns that length; 0 when in or out is null, n is 0 or
 * outsize is too small. */
uint32_t base64_encode(const void* in, uint32_t n, char* out, uint32_t outsize);

/* floor(3 * len / 4): the output size that the decoders demand for len
 * characters of text. text is not read. */
uint32_t base64_decode_len(const char* text, uint32_t len);

/* Decodes the whole groups of four characters in the len characters at *pos
 * and advances *pos past them. Characters outside the alphabet are skipped
 * where a group begins; a group stops at '=' in its third or fourth place and
 * the next group follows it, so concatenated texts decode in one call. A group
 * not complete within len stays unconsumed: *pos points at its first
 * character, so a caller fed in pieces passes that tail again in front of the
 * next piece. Malformed text is not an error.
 * Refuses (returns 0, *pos unchanged) when pos, *pos or out is null, len is 0,
 * or outsize is below base64_decode_len(len) (the whole length counts, skipped
 * characters included). Returns the number of bytes written. */
uint32_t base64_decode_stream(const char** pos, uint32_t len, void* out, uint32_t outsize);

/* base64_decode_stream() on a private copy of the text pointer. */
uint32_t base64_decode(const char* text, uint32_t len, void* out, uint32_t outsize);

/* Prints the decoder's table to standard output as "0x%02x," literals, 15 codes
 * per line (the '=' code prints nothing but counts); a developer aid. */
void base64_decode_table_gen(void);

#ifdef __cplusplus
}
#endif
