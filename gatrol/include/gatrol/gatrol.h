/* The authentication service's function API for programs outside the
 * system (the front web server's authentication module): logins, token,
 * path and authorisation checks, digest nonces, and the reader of a SOAP
 * request's WS-Security UsernameToken.
 *
 * A handle from gatrol_open stands for one client with its own bus
 * connection and 1.5 s answer caches; release it with gatrol_close. Results
 * are 1 for yes or success and 0 for no, failure or a missing argument
 * (checked before anything else). No function lets an exception out.
 *
 * Output buffers: a token buffer holds at least GATROL_TOKEN_SIZE bytes and
 * a nonce buffer GATROL_NONCE_SIZE bytes. A longer answer than fits counts
 * as no answer: the buffer gets the empty string, as when the service is
 * absent. Nothing is written past those sizes. */
#ifndef GATROL_GATROL_H_
#define GATROL_GATROL_H_

#ifdef __cplusplus
extern "C" {
#endif

#define GATROL_TOKEN_SIZE 9
#define GATROL_NONCE_SIZE 33

/* A new handle, or NULL when the client cannot be built. */
void* gatrol_open(void);
/* Releases the handle; NULL does nothing. */
void gatrol_close(void* handle);

/* User name and password as pointer and length (any bytes, both lengths
 * above 0). mode "cache" asks for an existing session with the same
 * credentials. The token buffer (may be NULL) receives the token or the
 * service's failure word ("NO_TOKEN", "DISABLED", "_EXPIRED"), or "" when
 * the service gave no answer. */
int gatrol_authenticate(void* handle, const char* user, unsigned int user_length,
                        const char* password, unsigned int password_length, const char* mode,
                        char* token);
/* An HTTP Digest answer (RFC 2617) with HA2 computed by the caller; qop,
 * cnonce and nonce_count may be NULL (sent as ""). */
int gatrol_authenticate_http(void* handle, const char* user, const char* nonce, const char* ha2,
                             int md5sess, const char* qop, const char* cnonce,
                             const char* nonce_count, const char* response, const char* mode,
                             char* token);
/* A WS-Security UsernameToken with a password digest. */
int gatrol_authenticate_wsse(void* handle, const char* user, const char* digest, const char* nonce,
                             const char* created, const char* mode, char* token);
int gatrol_is_authenticated(void* handle, const char* token);
/* 1 also when the service cannot be asked. */
int gatrol_is_protected(void* handle, const char* path);
int gatrol_authorize(void* handle, const char* token, const char* path);
int gatrol_allow_http_digest(void* handle);
/* 1 with a fresh nonce, or with "" when the service gave no answer; 0 for
 * a missing argument. */
int gatrol_get_nonce(void* handle, char* nonce);

/* The WS-Security header reader: fed a request body piece by piece, it
 * follows Envelope/Header/Security/UsernameToken and stops right after the
 * Security element closes. */
void* gatrol_xml_create(void);
/* 0 once reading has stopped, -1 while more input is wanted. */
int gatrol_xml_parse(void* handle, const char* data, unsigned int length);
/* 2: no Security element yet; 1: one is open (a stop then means the input
 * was rejected); 0: it closed and the values below are complete. */
int gatrol_xml_result(void* handle);
/* The values read (undecoded), or NULL; they live until gatrol_xml_destroy. */
const char* gatrol_xml_username(void* handle);
const char* gatrol_xml_password(void* handle);
const char* gatrol_xml_type(void* handle);
const char* gatrol_xml_nonce(void* handle);
const char* gatrol_xml_created(void* handle);
/* NULL does nothing. */
void gatrol_xml_destroy(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* GATROL_GATROL_H_ */
