#pragma once

/* Streaming sample-rate converter for one channel of audio: a fixed-point
 * polyphase FIR filter changes the rate by a rational factor L / M (output
 * rate / input rate in lowest terms) and converts between G.711 A-law, G.711
 * mu-law and 16-bit linear PCM of either byte order on the way.
 *
 * One record per stream, created by resample_alloc and released by
 * resample_free. No global state and no locks: distinct records may be used
 * from different threads, one record by one thread at a time. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filter kinds and sample formats: four-character codes, first character in
 * the low byte, so that the value stored in memory spells the code. */
enum {
  RESAMPLE_FILTER_LANC = 0x434E414C, /* "LANC": Lanczos kernel, a = 1 */
  RESAMPLE_FILTER_LAN2 = 0x324E414C, /* "LAN2": Lanczos kernel, a = 2 */
  RESAMPLE_FILTER_BILI = 0x494C4942, /* "BILI": linear interpolation (any other code too) */
  RESAMPLE_FORMAT_LEND = 0x444E454C, /* "LEND": 16-bit signed, little-endian */
  RESAMPLE_FORMAT_BEND = 0x444E4542, /* "BEND": 16-bit signed, big-endian */
  RESAMPLE_FORMAT_ALAW = 0x57414C41, /* "ALAW": G.711 A-law, one byte */
  RESAMPLE_FORMAT_ULAW = 0x57414C55, /* "ULAW": G.711 mu-law, one byte */
};

/* The converter record. coef and hist are owned by it. */
typedef struct resample_state {
  uint32_t up;    /* L, the reduced output-rate term */
  uint32_t down;  /* M, the reduced input-rate term */
  int16_t* coef;  /* ncoef taps, symmetric, centre at (ncoef - 1) / 2 */
  uint16_t ncoef; /* always odd for the tables built here */
  uint16_t shift; /* fractional bits of the taps: 14 */
  uint8_t phase;  /* next output position on the 1/L grid, from the next block's start */
  int16_t* hist;  /* last nhist consumed input samples, 16-bit linear, oldest first */
  uint16_t nhist; /* (ncoef - 1) / L */
} resample_state;

/* Creates a converter from in_rate to out_rate (any unit) with filter kind
 * kind. Returns null when either rate is 0, when the reduced ratio has a term
 * above 256 (the 8-bit phase could not keep the position between calls), or
 * when memory cannot be obtained. */
resample_state* resample_alloc(uint32_t out_rate, uint32_t in_rate, uint32_t kind);

/* Back to the created state: phase 0, history zeroed; the table is kept.
 * Null is allowed. */
void resample_reset(resample_state* st);

/* Releases the history, the table and the record; null is allowed. */
void resample_free(resample_state* st);

/* Converts one block. On entry *in_count is the number of input samples
 * offered and *out_count the room in out (both in samples); on return they
 * hold the samples consumed and written. Input samples not consumed must be
 * presented again at the start of the next call. Null buffers, a zero count or
 * a table rebuilt longer than the history allows set both counts to 0; an
 * unknown format code leaves everything untouched. */
void resample_mono(resample_state* st, const void* in, uint32_t* in_count, void* out,
                   uint32_t* out_count, uint32_t in_format, uint32_t out_format);

/* resample_mono for native-endian 16-bit samples in and out. */
void resample_test(resample_state* st, const int16_t* in, uint32_t* in_count, int16_t* out,
                   uint32_t* out_count);

/* Rebuild the table of a live record (the history is not touched: keep
 * nhist = (ncoef - 1) / up). init_lanczos leaves the table as it was for a
 * below 1 or a table longer than 65535 taps. */
void init_lanczos(resample_state* st, int a);
void init_bilinear(resample_state* st);

/* sin(pi x) / (pi x); 1 for |x| <= 1e-14. */
double sinc(double x);

#ifdef __cplusplus
}
#endif
