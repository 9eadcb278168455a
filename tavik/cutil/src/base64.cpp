#include "tavik/cutil/base64.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr unsigned char kNotInAlphabet = 255;

// Alphabet position per character code; '=' reads as 0 and every other code as
// 255. Kept ready-made so that no first-use initialisation races between threads.
constexpr unsigned char kDecodeTable[256] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3e, 0xff, 0xff, 0xff, 0x3f,
    0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0xff, 0xff, 0xff, 0x00, 0xff, 0xff,
    0xff, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,
    0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
};

}  // namespace

extern "C" {

unsigned char int2hex(int v) {
  if (v < 0 || v > 15) {
    return 255;
  }
  return static_cast<unsigned char>("0123456789ABCDEF"[v]);
}

unsigned char hex2int(int c) {
  if (c >= '0' && c <= '9') {
    return static_cast<unsigned char>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<unsigned char>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<unsigned char>(c - 'A' + 10);
  }
  return 255;
}

uint32_t bin2hex(const void* in, uint32_t n, char* out) {
  // 2n must be representable as the result.
  if (in == nullptr || out == nullptr || n == 0 || n > UINT32_MAX / 2) {
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(in);
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<char>(int2hex(bytes[i] >> 4));
    out[2 * i + 1] = static_cast<char>(int2hex(bytes[i] & 15));
  }
  return 2 * n;
}

uint32_t hex2bin(const char* hex, uint32_t n, void* out) {
  if (hex == nullptr || out == nullptr || n < 2) {
    return 0;
  }
  auto* bytes = static_cast<unsigned char*>(out);
  uint32_t count = n / 2;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned hi = hex2int(static_cast<unsigned char>(hex[2 * i]));
    unsigned lo = hex2int(static_cast<unsigned char>(hex[2 * i + 1]));
    bytes[i] = static_cast<unsigned char>((16 * hi + lo) & 255);
  }
  return count;
}

int chomp(char* s) {
  if (s == nullptr) {
    return -1;
  }
  long k = static_cast<long>(std::strlen(s)) - 1;
  if (k < 0) {
    return -1;
  }
  if (s[k] == '\n') {
    s[k] = '\0';
    --k;
    if (k < 0) {
      return -1;
    }
  }
  if (s[k] == '\r') {
    s[k] = '\0';
  }
  return static_cast<int>(k);
}

char* strip(char* s) {
  if (s == nullptr) {
    return nullptr;
  }
  char* start = s;
  while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) {
    *start++ = '\0';
  }
  char* end = start + std::strlen(start);
  while (end > start && std::isspace(static_cast<unsigned char>(end[-1]))) {
    *--end = '\0';
  }
  return start;
}

uint32_t chunk_split_len(const void* in, uint32_t n, uint32_t chunk) {
  if (in == nullptr || n == 0 || chunk == 0) {
    return 0;
  }
  uint64_t len = static_cast<uint64_t>(n) + (n - 1) / chunk;
  return len > UINT32_MAX ? 0 : static_cast<uint32_t>(len);
}

uint32_t chunk_split(const void* in, uint32_t n, char* out, uint32_t outsize, uint32_t chunk) {
  uint32_t len = chunk_split_len(in, n, chunk);
  if (len == 0 || len > outsize || out == nullptr) {
    return 0;
  }
  const auto* src = static_cast<const char*>(in);
  char* dst = out;
  for (uint32_t done = 0; done < n;) {
    if (done != 0) {
      *dst++ = '\n';
    }
    uint32_t take = n - done < chunk ? n - done : chunk;
    std::memcpy(dst, src + done, take);
    dst += take;
    done += take;
  }
  return len;
}

uint32_t base64_encode_len(const void* /*in*/, uint32_t n) {
  uint64_t len = (static_cast<uint64_t>(n) + 2) / 3 * 4;
  return len > UINT32_MAX ? 0 : static_cast<uint32_t>(len);
}

uint32_t base64_encode(const void* in, uint32_t n, char* out, uint32_t outsize) {
  uint32_t len = base64_encode_len(in, n);
  if (in == nullptr || n == 0 || len == 0 || outsize < len || out == nullptr) {
    return 0;
  }
  const auto* b = static_cast<const unsigned char*>(in);
  char* dst = out;
  uint32_t i = 0;
  for (; n - i >= 3; i += 3) {
    *dst++ = kAlphabet[b[i] >> 2];
    *dst++ = kAlphabet[(b[i] & 3) << 4 | b[i + 1] >> 4];
    *dst++ = kAlphabet[(b[i + 1] & 15) << 2 | b[i + 2] >> 6];
    *dst++ = kAlphabet[b[i + 2] & 63];
  }
  if (n - i == 1) {
    *dst++ = kAlphabet[b[i] >> 2];
    *dst++ = kAlphabet[(b[i] & 3) << 4];
    *dst++ = kPad;
    *dst++ = kPad;
  } else if (n - i == 2) {
    *dst++ = kAlphabet[b[i] >> 2];
    *dst++ = kAlphabet[(b[i] & 3) << 4 | b[i + 1] >> 4];
    *dst++ = kAlphabet[(b[i + 1] & 15) << 2];
    *dst++ = kPad;
  }
  return len;
}

uint32_t base64_decode_len(const char* /*text*/, uint32_t len) {
  // Taken in 64 bits: 3 * len overflows 32 bits above about 1.4 GB of text,
  // and a wrapped size would let the decoder write past a small buffer.
  return static_cast<uint32_t>(static_cast<uint64_t>(len) * 3 / 4);
}

uint32_t base64_decode_stream(const char** pos, uint32_t len, void* out, uint32_t outsize) {
  if (pos == nullptr || len == 0 || *pos == nullptr || out == nullptr) {
    return 0;
  }
  uint32_t need = base64_decode_len(*pos, len);
  if (need == 0 || need > outsize) {
    return 0;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(*pos);
  const unsigned char* end = p + len;
  auto* dst = static_cast<unsigned char*>(out);
  uint32_t written = 0;
  while (p < end) {
    // Only a group's first character may be skipped; inside a group every
    // character takes part with its table value.
    while (p < end && kDecodeTable[*p] == kNotInAlphabet) {
      ++p;
    }
    if (end - p < 4) {
      break;
    }
    unsigned s0 = kDecodeTable[p[0]];
    unsigned s1 = kDecodeTable[p[1]];
    unsigned s2 = kDecodeTable[p[2]];
    unsigned s3 = kDecodeTable[p[3]];
    dst[written++] = static_cast<unsigned char>((s0 << 2 | s1 >> 4) & 255);
    if (p[2] != kPad) {
      dst[written++] = static_cast<unsigned char>((s1 << 4 | s2 >> 2) & 255);
      if (p[3] != kPad) {
        dst[written++] = static_cast<unsigned char>((s2 << 6 | s3) & 255);
      }
    }
    p += 4;
  }
  *pos = reinterpret_cast<const char*>(p < end ? p : end);
  return written;
}

uint32_t base64_decode(const char* text, uint32_t len, void* out, uint32_t outsize) {
  const char* pos = text;
  return base64_decode_stream(&pos, len, out, outsize);
}

void base64_decode_table_gen(void) {
  for (int code = 0; code < 256; ++code) {
    if (code != kPad) {
      std::printf("0x%02x,", kDecodeTable[code]);
    }
    if ((code + 1) % 15 == 0) {
      std::printf("\n");
    }
  }
}

}  // extern "C"
