#include "tavik/cutil/uuid.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tavik/cutil/base64.h"
#include "tavik/cutil/random.h"

// The formats of uuid_sprintf, uuid_fprintf and uuid_scanf are the caller's
// (a program-chosen layout for the 16 bytes), never outside text.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// 'x' stands for one hexadecimal digit of either case. Text after the last
// digit is not examined, so a missing closing brace is accepted.
constexpr const char* kBracedLayout = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
constexpr const char* kDashedLayout = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
constexpr const char* kPlainLayout = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

bool MatchesLayout(const char* text, const char* layout) {
  for (; *layout != '\0'; ++layout, ++text) {
    bool ok =
        *layout == 'x' ? std::isxdigit(static_cast<unsigned char>(*text)) != 0 : *text == *layout;
    if (!ok) {
      return false;
    }
  }
  return true;
}

}  // namespace

#define TAVIK_UUID_BYTES(u)                                                                \
  (u)[0], (u)[1], (u)[2], (u)[3], (u)[4], (u)[5], (u)[6], (u)[7], (u)[8], (u)[9], (u)[10], \
      (u)[11], (u)[12], (u)[13], (u)[14], (u)[15]
#define TAVIK_UUID_ADDRESSES(u)                                                             \
  &(u)[0], &(u)[1], &(u)[2], &(u)[3], &(u)[4], &(u)[5], &(u)[6], &(u)[7], &(u)[8], &(u)[9], \
      &(u)[10], &(u)[11], &(u)[12], &(u)[13], &(u)[14], &(u)[15]

extern "C" {

void uuid_create(unsigned char u[16]) {
  randbytes(u, 16);
}

int uuid_compare(const unsigned char a[16], const unsigned char b[16]) {
  return std::memcmp(a, b, 16);
}

int uuid_sprint(char* buf, const unsigned char u[16]) {
  return std::sprintf(buf, UUID_FORMAT_BRACED, TAVIK_UUID_BYTES(u));
}

int uuid_fprint(FILE* stream, const unsigned char u[16]) {
  return std::fprintf(stream, UUID_FORMAT_BRACED, TAVIK_UUID_BYTES(u));
}

int uuid_sprintf(char* buf, const char* format, const unsigned char u[16]) {
  return std::sprintf(buf, format, TAVIK_UUID_BYTES(u));
}

int uuid_fprintf(FILE* stream, const char* format, const unsigned char u[16]) {
  return std::fprintf(stream, format, TAVIK_UUID_BYTES(u));
}

int uuid_scanf(const char* text, const char* format, unsigned char u[16]) {
  return std::sscanf(text, format, TAVIK_UUID_ADDRESSES(u));
}

int uuid_scan(const char* text, unsigned char u[16]) {
  if (text == nullptr) {
    return -1;
  }
  // Each byte must be exactly two hexadecimal digits: sscanf alone would
  // also take a sign, "0x" or white space as part of a byte and so read a
  // damaged identifier as a different one.
  for (const char* layout : {kBracedLayout, kDashedLayout, kPlainLayout}) {
    if (MatchesLayout(text, layout)) {
      int n = 0;
      for (const char* p = text; n < 16; ++p) {
        if (std::isxdigit(static_cast<unsigned char>(*p))) {
          u[n++] = static_cast<unsigned char>(hex2int(p[0]) << 4 | hex2int(p[1]));
          ++p;
        }
      }
      return 0;
    }
  }
  return -1;
}

}  // extern "C"
