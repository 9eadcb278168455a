#pragma once

/* URL encoding, decoding and splitting, the text form of Ethernet MAC
 * addresses and the reason phrases of HTTP status codes. No state; safe in any
 * thread on separate data. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The parts of a URL, each null when absent. The strings belong to the record:
 * read them, never free them; url_free() releases everything. The port stays
 * text. */
typedef struct {
  char** parts_; /* private: owns the seven strings below */
  char* scheme;
  char* user;
  char* password;
  char* host; /* an IPv6 host keeps its brackets: "[fe80::1]" */
  char* port;
  char* path;  /* from the '/' after the authority up to '?' */
  char* query; /* everything after the first '?', possibly empty */
} url_t;

/* Form encoding: letters and digits are copied, a space becomes '+', every
 * other byte becomes "%XX" (upper-case digits). Writes a terminator. Returns
 * the encoded length without the terminator; 0 (nothing written) when inlen or
 * outsize is 0; -1 when in or out is null or out is too small. 3 * inlen + 1
 * bytes are always enough. */
int url_encode(const char* in, uint32_t inlen, char* out, uint32_t outsize);

/* Reverses url_encode: "%XX" gives that byte (a non-digit counts as 255),
 * "%%" gives '%', a '%' with fewer than two characters after it is dropped, '+'
 * gives a space. Writes a terminator. Returns the bytes written including the
 * terminator; 0 (nothing written) when inlen or outsize is 0; -1 when in or out
 * is null or out is too small. inlen + 1 bytes are always enough. */
int url_decode(const char* in, uint32_t inlen, char* out, uint32_t outsize);

/* Splits text (leading white space skipped) into scheme ":" ["//"]
 * [user [":" password] "@"] host [":" port] [path] ["?" query]. The scheme is
 * letters and digits only. Returns null when the text has no scheme or memory
 * runs out. '#' has no special meaning. */
url_t* url_alloc(const char* text);

/* Releases a record from url_alloc() and its parts; accepts null. */
void url_free(url_t* url);

/* Parses "xx:xx:xx:xx:xx:xx" (hexadecimal digits of either case) into mac.
 * Text after the last pair is not examined. 0 on success; -1 when the text is
 * no MAC address (the bytes before the first bad pair are stored). */
int inet_parse_mac(const char* text, unsigned char mac[6]);

/* Writes "XX:XX:XX:XX:XX:XX" (upper-case digits) and a terminator into buf
 * (at least 18 bytes); returns 17. */
int inet_strfmac(const unsigned char mac[6], char* buf);

/* The reason phrase of an HTTP/1.1 status code; "UNKNOWN" for any other code.
 * Never null; the string is constant. */
const char* http_strerr(int status);

#ifdef __cplusplus
}
#endif
