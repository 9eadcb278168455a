/* gatrolauth: the Lua 5.4 module through which the front web server's login
 * step (gatrol-login.lua, run by lighttpd's mod_magnet) turns a client's
 * credentials into a session token of the authentication service, through
 * the service's C functions (gatrol/gatrol.h).
 *
 *   local auth = require("gatrolauth")
 *   auth.basic(user, password)                      -> token or nil
 *   auth.digest(user, nonce, method, uri, qop, cnonce, nc, response,
 *               md5sess, body)                      -> token or nil
 *   auth.wsse(body)                                 -> token or nil
 *   auth.is_protected(path)                         -> boolean
 *   auth.authorize(token, path)                     -> boolean
 *   auth.allow_http_digest()                        -> boolean
 *   auth.get_nonce()                                -> nonce or nil
 *
 * Every login failure (wrong credentials, an absent or failing
 * authentication service, missing arguments) gives nil: the request then
 * goes on without a token. The checks fail closed: a path counts as
 * protected, and a token as refused, when the service cannot be asked. Credentials and tokens are never
 * written anywhere. One client handle serves the process; it is opened on
 * first use and again after a failed open. */
#include <lauxlib.h>
#include <lua.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>

#include "gatrol/gatrol.h"

#define GATROLAUTH_MODE "cache"

static void* client = NULL;

static void* Client(void) {
  if (client == NULL)
    client = gatrol_open();
  return client;
}

/* Pushes the token when the login succeeded with one, else nil. */
static int PushToken(lua_State* L, int ok, char* token) {
  if (ok == 1 && token[0] != '\0')
    lua_pushstring(L, token);
  else
    lua_pushnil(L);
  OPENSSL_cleanse(token, GATROL_TOKEN_SIZE);
  return 1;
}

/* Lower-case hex MD5 of `parts` joined by ':' into out (33 bytes). */
static int Md5Hex(const char* const* parts, const size_t* lengths, int count, char* out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  int ok = ctx != NULL && EVP_DigestInit_ex(ctx, EVP_md5(), NULL) == 1;
  for (int i = 0; ok && i < count; ++i) {
    if (i > 0)
      ok = EVP_DigestUpdate(ctx, ":", 1) == 1;
    if (ok)
      ok = EVP_DigestUpdate(ctx, parts[i], lengths[i]) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &size) == 1 && size == 16;
  EVP_MD_CTX_free(ctx);
  if (!ok)
    return 0;
  for (unsigned int i = 0; i < size; ++i)
    snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return 1;
}

static int Basic(lua_State* L) {
  size_t user_length = 0, password_length = 0;
  const char* user = luaL_optlstring(L, 1, NULL, &user_length);
  const char* password = luaL_optlstring(L, 2, NULL, &password_length);
  char token[GATROL_TOKEN_SIZE] = "";
  void* handle = Client();
  if (handle == NULL || user == NULL || password == NULL || user_length == 0 ||
      password_length == 0 || user_length > 0xffffffffu || password_length > 0xffffffffu) {
    lua_pushnil(L);
    return 1;
  }
  const int ok = gatrol_authenticate(handle, user, (unsigned int)user_length, password,
                                     (unsigned int)password_length, GATROLAUTH_MODE, token);
  return PushToken(L, ok, token);
}

static int Digest(lua_State* L) {
  const char* user = luaL_optstring(L, 1, NULL);
  const char* nonce = luaL_optstring(L, 2, NULL);
  size_t method_length = 0, uri_length = 0, body_length = 0;
  const char* method = luaL_optlstring(L, 3, NULL, &method_length);
  const char* uri = luaL_optlstring(L, 4, NULL, &uri_length);
  const char* qop = luaL_optstring(L, 5, NULL);
  const char* cnonce = luaL_optstring(L, 6, NULL);
  const char* nc = luaL_optstring(L, 7, NULL);
  const char* response = luaL_optstring(L, 8, NULL);
  const int md5sess = lua_toboolean(L, 9);
  const char* body = luaL_optlstring(L, 10, "", &body_length);
  char token[GATROL_TOKEN_SIZE] = "";
  char ha2[33];
  void* handle = Client();
  if (handle == NULL || user == NULL || nonce == NULL || method == NULL || uri == NULL ||
      response == NULL) {
    lua_pushnil(L);
    return 1;
  }
  /* HA2 from this request's own method and URI: an answer computed for
   * another URI fails. auth-int adds the hash of the body. */
  int hashed;
  if (qop != NULL && strcmp(qop, "auth-int") == 0) {
    char body_hash[33];
    const char* one[] = {body};
    const size_t one_length[] = {body_length};
    hashed = Md5Hex(one, one_length, 1, body_hash);
    const char* parts[] = {method, uri, body_hash};
    const size_t lengths[] = {method_length, uri_length, 32};
    hashed = hashed && Md5Hex(parts, lengths, 3, ha2);
  } else {
    const char* parts[] = {method, uri};
    const size_t lengths[] = {method_length, uri_length};
    hashed = Md5Hex(parts, lengths, 2, ha2);
  }
  if (!hashed) {
    lua_pushnil(L);
    return 1;
  }
  const int ok = gatrol_authenticate_http(handle, user, nonce, ha2, md5sess, qop, cnonce, nc,
                                          response, GATROLAUTH_MODE, token);
  return PushToken(L, ok, token);
}

static int EndsWith(const char* text, const char* end) {
  const size_t n = strlen(text), m = strlen(end);
  return n >= m && strcmp(text + n - m, end) == 0;
}

static int Wsse(lua_State* L) {
  size_t length = 0;
  const char* body = luaL_optlstring(L, 1, NULL, &length);
  char token[GATROL_TOKEN_SIZE] = "";
  void* handle = Client();
  if (handle == NULL || body == NULL || length == 0 || length > 0xffffffffu) {
    lua_pushnil(L);
    return 1;
  }
  void* reader = gatrol_xml_create();
  if (reader == NULL) {
    lua_pushnil(L);
    return 1;
  }
  int ok = 0;
  gatrol_xml_parse(reader, body, (unsigned int)length);
  const char* user = gatrol_xml_username(reader);
  const char* password = gatrol_xml_password(reader);
  const char* type = gatrol_xml_type(reader);
  if (gatrol_xml_result(reader) == 0 && user != NULL && password != NULL) {
    if (type != NULL && EndsWith(type, "#PasswordDigest")) {
      ok = gatrol_authenticate_wsse(handle, user, password, gatrol_xml_nonce(reader),
                                    gatrol_xml_created(reader), GATROLAUTH_MODE, token);
    } else if (type == NULL || EndsWith(type, "#PasswordText")) {
      ok = gatrol_authenticate(handle, user, (unsigned int)strlen(user), password,
                               (unsigned int)strlen(password), GATROLAUTH_MODE, token);
    }
  }
  gatrol_xml_destroy(reader);
  return PushToken(L, ok, token);
}

static int IsProtected(lua_State* L) {
  const char* path = luaL_optstring(L, 1, NULL);
  void* handle = Client();
  /* Without a client or a path nothing can be asked: protected. */
  lua_pushboolean(L, handle == NULL || path == NULL || gatrol_is_protected(handle, path) == 1);
  return 1;
}

static int Authorize(lua_State* L) {
  const char* token = luaL_optstring(L, 1, NULL);
  const char* path = luaL_optstring(L, 2, NULL);
  void* handle = Client();
  lua_pushboolean(L, handle != NULL && token != NULL && path != NULL &&
                         gatrol_authorize(handle, token, path) == 1);
  return 1;
}

static int AllowHttpDigest(lua_State* L) {
  void* handle = Client();
  lua_pushboolean(L, handle != NULL && gatrol_allow_http_digest(handle) == 1);
  return 1;
}

static int GetNonce(lua_State* L) {
  char nonce[GATROL_NONCE_SIZE] = "";
  void* handle = Client();
  if (handle != NULL && gatrol_get_nonce(handle, nonce) == 1 && nonce[0] != '\0')
    lua_pushstring(L, nonce);
  else
    lua_pushnil(L);
  return 1;
}

int luaopen_gatrolauth(lua_State* L) {
  static const luaL_Reg functions[] = {{"basic", Basic},
                                       {"digest", Digest},
                                       {"wsse", Wsse},
                                       {"is_protected", IsProtected},
                                       {"authorize", Authorize},
                                       {"allow_http_digest", AllowHttpDigest},
                                       {"get_nonce", GetNonce},
                                       {NULL, NULL}};
  luaL_newlib(L, functions);
  return 1;
}
