#pragma once

/* A CGI request read from the environment and standard input, with lookups of
 * query parameters, form fields, cookies and request headers, and error
 * answers in CGI form.
 *
 * A process makes one request record (standard input is read once). The
 * record is confined to one thread. Strings returned by the lookups belong to
 * the record (or, for cgi_header, to the environment) and stay valid until
 * cgi_cleanup(). Names are compared without regard to case; lookups give null
 * for absent names and every argument fault. */

#include <stdarg.h>
#include <stdio.h>

#include "tavik/cutil/url.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest POST body read; longer bodies are cut, an absent or negative
 * CONTENT_LENGTH reads up to this much. */
#define CGI_MAX_POST_LENGTH 131072

typedef struct {
  void* data;           /* private parse data */
  char* request_uri;    /* REQUEST_URI or null (the environment's string) */
  char* query_string;   /* QUERY_STRING or null (the environment's string) */
  char* request_method; /* REQUEST_METHOD, never null (the environment's string) */
  char* post_body;      /* the body read from standard input, NUL-terminated, or null */
  int post_length;      /* number of body bytes read */
  FILE* output;         /* where error answers go; standard output after setup */
} cgi_request_t;

/* Reads the request: method, URI, query string and cookies from the
 * environment and, for POST, up to CGI_MAX_POST_LENGTH body bytes from
 * standard input. 0 with *out set; -1 with *out null when REQUEST_METHOD is
 * unset or memory runs out. */
int cgi_setup(cgi_request_t** out);

/* Releases the request and everything it owns; accepts null. */
void cgi_cleanup(cgi_request_t* request);

/* Value of the first query parameter of that name, or null. */
const char* cgi_query_param(cgi_request_t* request, const char* name);

/* Value of the first form field of that name in the POST body (parsed as
 * name=value&... on first use), or null (also when there is no body). */
const char* cgi_form_param(cgi_request_t* request, const char* name);

/* Value of the first cookie of that name, or null. */
const char* cgi_cookie(cgi_request_t* request, const char* name);

/* Value of the request header of that name (Accept-Language is read from
 * HTTP_ACCEPT_LANGUAGE), or null. */
const char* cgi_header(cgi_request_t* request, const char* name);

/* Writes an error answer to the request's output: a "Status:" line, a plain
 * text content type and length, and as body the reason phrase followed, when
 * format is not null, by "\r\n" and the formatted text (at most 1023
 * characters in all). Nothing is flushed. */
void cgi_error(cgi_request_t* request, int status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* cgi_error() with an argument list. */
void cgi_verror(cgi_request_t* request, int status, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Sets and returns the stream that error answers go to. */
void cgi_set_output(cgi_request_t* request, FILE* stream);
FILE* cgi_output(cgi_request_t* request);

#ifdef __cplusplus
}
#endif
