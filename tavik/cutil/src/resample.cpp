#include "tavik/cutil/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMaxTerm = 256;  // phase is 8 bits wide
constexpr uint16_t kShift = 14;

enum class Fmt { kLend, kBend, kAlaw, kUlaw, kNative };

// Index of the highest set bit of m (m > 0).
inline int FloorLog2(uint32_t m) {
  return 31 - __builtin_clz(m);
}

inline int16_t DecodeAlaw(uint8_t b) {
  const int c = b ^ 0x55;
  const int s = (c >> 4) & 7;
  const int m = c & 0x0F;
  const int t = s == 0 ? (m << 4) + 8 : ((m << 4) + 0x108) << (s - 1);
  return static_cast<int16_t>((b & 0x80) ? t : -t);
}

inline int16_t DecodeUlaw(uint8_t b) {
  const int c = ~b & 0xFF;
  const int t = (((c & 0x0F) << 3) + 0x84) << ((c >> 4) & 7);
  return static_cast<int16_t>((b & 0x80) ? t - 0x84 : 0x84 - t);
}

inline uint8_t EncodeAlaw(int16_t v) {
  int mask;
  int m;
  if (v >= 0) {
    mask = 0xD5;
    m = v;
  } else {
    mask = 0x55;
    m = -v - 1;
  }
  int code;
  if (m <= 255) {
    code = m >> 4;
  } else {
    const int s = FloorLog2(static_cast<uint32_t>(m)) - 7;
    code = (s << 4) + ((m >> (s + 3)) & 0x0F);
  }
  return static_cast<uint8_t>(code ^ mask);
}

inline uint8_t EncodeUlaw(int16_t v) {
  int mask;
  int m;
  if (v < 0) {
    mask = 0x7F;
    m = -v - 1;
  } else {
    mask = 0xFF;
    m = v;
  }
  m = std::min(m + 0x84, 0x7FFF);
  const int s = m < 256 ? 0 : FloorLog2(static_cast<uint32_t>(m)) - 7;
  return static_cast<uint8_t>(((s << 4) | ((m >> (s + 3)) & 0x0F)) ^ mask);
}

template <Fmt F>
inline int16_t Load(const uint8_t* in, int64_t i) {
  if constexpr (F == Fmt::kLend) {
    return static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
  } else if constexpr (F == Fmt::kBend) {
    return static_cast<int16_t>((in[2 * i] << 8) | in[2 * i + 1]);
  } else if constexpr (F == Fmt::kAlaw) {
    return DecodeAlaw(in[i]);
  } else if constexpr (F == Fmt::kUlaw) {
    return DecodeUlaw(in[i]);
  } else {
    int16_t v;
    std::memcpy(&v, in + 2 * i, sizeof v);
    return v;
  }
}

template <Fmt F>
inline void Store(uint8_t* out, uint32_t i, int16_t v) {
  if constexpr (F == Fmt::kLend) {
    out[2 * i] = static_cast<uint8_t>(v & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  } else if constexpr (F == Fmt::kBend) {
    out[2 * i] = static_cast<uint8_t>((v >> 8) & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
  } else if constexpr (F == Fmt::kAlaw) {
    out[i] = EncodeAlaw(v);
  } else if constexpr (F == Fmt::kUlaw) {
    out[i] = EncodeUlaw(v);
  } else {
    std::memcpy(out + 2 * i, &v, sizeof v);
  }
}

// Appends the decoded input samples [end - count, end) to the history, keeping
// only its last nhist samples.
template <Fmt In>
void AppendHistory(resample_state* st, const uint8_t* in, int64_t end, int64_t count) {
  const int64_t nhist = st->nhist;
  const int64_t c = std::min(count, nhist);
  if (c <= 0) {
    return;
  }
  std::memmove(st->hist, st->hist + c, sizeof(int16_t) * static_cast<size_t>(nhist - c));
  for (int64_t t = 0; t < c; ++t) {
    st->hist[nhist - c + t] = Load<In>(in, end - c + t);
  }
}

inline int16_t Saturate(int64_t acc, int shift) {
  const int64_t v = acc >> shift;
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// One call of the converter for a fixed pair of formats; each pair gets its own
// copy so that the per-sample path has no format dispatch. Positions are held
// in 64 bits, so long blocks cannot wrap them.
template <Fmt In, Fmt Out>
void Run(resample_state* st, const uint8_t* in, uint32_t* in_count, uint8_t* out,
         uint32_t* out_count) {
  const int64_t n = *in_count;
  const uint32_t room = *out_count;
  const int64_t up = st->up;
  const int64_t down = st->down;
  const int16_t* coef = st->coef;
  const int64_t ncoef = st->ncoef;
  const int64_t nhist = st->nhist;
  const int16_t* hist = st->hist;
  const int shift = st->shift;

  // The whole block lies before the next output: it only feeds the history.
  if (up <= st->phase && n <= st->phase / up) {
    AppendHistory<In>(st, in, n, n);
    st->phase = static_cast<uint8_t>(st->phase - up * n);
    *out_count = 0;
    return;
  }

  auto sample = [&](int64_t i) -> int32_t { return i >= 0 ? Load<In>(in, i) : hist[nhist + i]; };

  int64_t pos = st->phase;
  const int64_t span = up * n;
  const int64_t lim = std::min(span, ncoef - 1);
  uint32_t written = 0;

  if (up == 1) {
    // Symmetric table: fold the two halves to halve the multiplications.
    const int64_t mid = (ncoef - 1) / 2;
    while (written < room && pos < lim) {
      int64_t acc = static_cast<int64_t>(coef[mid]) * sample(pos - mid);
      for (int64_t k = 0; k < mid; ++k) {
        acc += static_cast<int64_t>(coef[k]) * (sample(pos - ncoef + 1 + k) + sample(pos - k));
      }
      Store<Out>(out, written++, Saturate(acc, shift));
      pos += down;
    }
    while (written < room && pos < span) {
      int64_t acc = static_cast<int64_t>(coef[mid]) * Load<In>(in, pos - mid);
      for (int64_t k = 0; k < mid; ++k) {
        acc += static_cast<int64_t>(coef[k]) *
               (Load<In>(in, pos - ncoef + 1 + k) + Load<In>(in, pos - k));
      }
      Store<Out>(out, written++, Saturate(acc, shift));
      pos += down;
    }
  } else {
    int64_t q = pos / up;
    int64_t ph = pos - q * up;
    auto advance = [&] {
      pos += down;
      ph += down;
      while (ph >= up) {
        ph -= up;
        ++q;
      }
    };
    while (written < room && pos < lim) {
      int64_t acc = 0;
      for (int64_t k = ph, j = 0; k < ncoef; k += up, ++j) {
        acc += static_cast<int64_t>(coef[k]) * sample(q - j);
      }
      Store<Out>(out, written++, Saturate(acc, shift));
      advance();
    }
    while (written < room && pos < span) {
      int64_t acc = 0;
      for (int64_t k = ph, j = 0; k < ncoef; k += up, ++j) {
        acc += static_cast<int64_t>(coef[k]) * Load<In>(in, q - j);
      }
      Store<Out>(out, written++, Saturate(acc, shift));
      advance();
    }
  }

  // Consume up to and including the last input sample that the last output
  // used, but never beyond the next output's position.
  const int64_t q1 = pos / up;
  const int64_t q2 = (pos - down) / up;
  const int64_t consumed = std::min(q1, q2 + 1);
  st->phase = static_cast<uint8_t>(pos - up * consumed);
  AppendHistory<In>(st, in, consumed, consumed);
  *in_count = static_cast<uint32_t>(consumed);
  *out_count = written;
}

template <Fmt In>
void DispatchOut(resample_state* st, const uint8_t* in, uint32_t* in_count, uint8_t* out,
                 uint32_t* out_count, Fmt out_fmt) {
  switch (out_fmt) {
    case Fmt::kLend:
      Run<In, Fmt::kLend>(st, in, in_count, out, out_count);
      break;
    case Fmt::kBend:
      Run<In, Fmt::kBend>(st, in, in_count, out, out_count);
      break;
    case Fmt::kAlaw:
      Run<In, Fmt::kAlaw>(st, in, in_count, out, out_count);
      break;
    case Fmt::kUlaw:
      Run<In, Fmt::kUlaw>(st, in, in_count, out, out_count);
      break;
    case Fmt::kNative:
      Run<In, Fmt::kNative>(st, in, in_count, out, out_count);
      break;
  }
}

bool FormatOf(uint32_t code, Fmt* fmt) {
  switch (code) {
    case RESAMPLE_FORMAT_LEND:
      *fmt = Fmt::kLend;
      return true;
    case RESAMPLE_FORMAT_BEND:
      *fmt = Fmt::kBend;
      return true;
    case RESAMPLE_FORMAT_ALAW:
      *fmt = Fmt::kAlaw;
      return true;
    case RESAMPLE_FORMAT_ULAW:
      *fmt = Fmt::kUlaw;
      return true;
    default:
      return false;
  }
}

// Steps shared by both entry points once the formats are known.
void Convert(resample_state* st, const void* in, uint32_t* in_count, void* out, uint32_t* out_count,
             Fmt in_fmt, Fmt out_fmt) {
  if (in_count == nullptr || out_count == nullptr) {
    return;
  }
  // A table rebuilt on a live record without widening the history would make
  // the taps read before it.
  if (st == nullptr || st->coef == nullptr || st->up == 0 || st->hist == nullptr ||
      (st->ncoef - 1u) / st->up > st->nhist || in == nullptr || out == nullptr || *in_count == 0 ||
      *out_count == 0) {
    *in_count = 0;
    *out_count = 0;
    return;
  }
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  switch (in_fmt) {
    case Fmt::kLend:
      DispatchOut<Fmt::kLend>(st, src, in_count, dst, out_count, out_fmt);
      break;
    case Fmt::kBend:
      DispatchOut<Fmt::kBend>(st, src, in_count, dst, out_count, out_fmt);
      break;
    case Fmt::kAlaw:
      DispatchOut<Fmt::kAlaw>(st, src, in_count, dst, out_count, out_fmt);
      break;
    case Fmt::kUlaw:
      DispatchOut<Fmt::kUlaw>(st, src, in_count, dst, out_count, out_fmt);
      break;
    case Fmt::kNative:
      DispatchOut<Fmt::kNative>(st, src, in_count, dst, out_count, out_fmt);
      break;
  }
}

}  // namespace

extern "C" {

double sinc(double x) {
  if (std::fabs(x) <= 1e-14) {
    return 1.0;
  }
  return std::sin(M_PI * x) / (M_PI * x);
}

void init_lanczos(resample_state* st, int a) {
  const uint32_t up = st->up;
  const uint32_t down = st->down;
  const int64_t k_max = std::max(up, down);
  const int64_t count = 2 * k_max * a - 1;
  if (a < 1 || count > UINT16_MAX) {
    return;
  }
  float scale = static_cast<float>(up) / static_cast<float>(down);
  if (scale > 1.0f) {
    scale = 1.0f;
  }
  std::free(st->coef);
  st->coef = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(count)));
  st->ncoef = st->coef != nullptr ? static_cast<uint16_t>(count) : 0;
  st->shift = kShift;
  const float fa = static_cast<float>(a);
  for (int64_t k = 0; k < st->ncoef; ++k) {
    const float x = (static_cast<float>(k - k_max * a) + 1.0f) / static_cast<float>(k_max);
    float w = 0.0f;
    if (std::fabs(x) < fa) {
      w = static_cast<float>(sinc(x) * sinc(x / fa));
    }
    st->coef[k] = static_cast<int16_t>(static_cast<int32_t>(0.5f + 16384.0f * (scale * w)));
  }
}

void init_bilinear(resample_state* st) {
  const uint32_t up = st->up;
  std::free(st->coef);
  const int64_t count = 2 * static_cast<int64_t>(up) - 1;
  st->coef = count > 0 && count <= UINT16_MAX
                 ? static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(count)))
                 : nullptr;
  st->ncoef = st->coef != nullptr ? static_cast<uint16_t>(count) : 0;
  st->shift = kShift;
  if (st->coef == nullptr) {
    return;
  }
  for (uint32_t i = 1; i <= up; ++i) {
    const float frac = static_cast<float>(i) / static_cast<float>(up);
    const auto v = static_cast<int16_t>(static_cast<int32_t>(0.5f + 16384.0f * frac));
    st->coef[i - 1] = v;
    st->coef[st->ncoef - i] = v;
  }
}

resample_state* resample_alloc(uint32_t out_rate, uint32_t in_rate, uint32_t kind) {
  if (out_rate == 0 || in_rate == 0) {
    return nullptr;
  }
  // Division by the greatest common divisor.
  uint32_t a = out_rate;
  uint32_t b = in_rate;
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  const uint32_t up = out_rate / a;
  const uint32_t down = in_rate / a;
  if (up > kMaxTerm || down > kMaxTerm) {
    return nullptr;
  }
  auto* st = static_cast<resample_state*>(std::calloc(1, sizeof(resample_state)));
  if (st == nullptr) {
    return nullptr;
  }
  st->up = up;
  st->down = down;
  if (kind == RESAMPLE_FILTER_LANC) {
    init_lanczos(st, 1);
  } else if (kind == RESAMPLE_FILTER_LAN2) {
    init_lanczos(st, 2);
  } else {
    init_bilinear(st);
  }
  if (st->coef == nullptr) {
    resample_free(st);
    return nullptr;
  }
  st->nhist = static_cast<uint16_t>((st->ncoef - 1) / up);
  st->hist = static_cast<int16_t*>(std::calloc(st->nhist + 1u, sizeof(int16_t)));
  if (st->hist == nullptr) {
    resample_free(st);
    return nullptr;
  }
  return st;
}

void resample_reset(resample_state* st) {
  if (st == nullptr) {
    return;
  }
  st->phase = 0;
  if (st->hist != nullptr) {
    std::memset(st->hist, 0, sizeof(int16_t) * st->nhist);
  }
}

void resample_free(resample_state* st) {
  if (st == nullptr) {
    return;
  }
  std::free(st->hist);
  st->hist = nullptr;
  st->nhist = 0;
  std::free(st->coef);
  st->coef = nullptr;
  st->ncoef = 0;
  std::free(st);
}

void resample_mono(resample_state* st, const void* in, uint32_t* in_count, void* out,
                   uint32_t* out_count, uint32_t in_format, uint32_t out_format) {
  Fmt in_fmt;
  Fmt out_fmt;
  if (!FormatOf(in_format, &in_fmt) || !FormatOf(out_format, &out_fmt)) {
    return;
  }
  Convert(st, in, in_count, out, out_count, in_fmt, out_fmt);
}

void resample_test(resample_state* st, const int16_t* in, uint32_t* in_count, int16_t* out,
                   uint32_t* out_count) {
  Convert(st, in, in_count, out, out_count, Fmt::kNative, Fmt::kNative);
}

}  // extern "C"
