#pragma once

#include <string>

#include "tavik/crypto/Types.h"

struct gcry_sexp;
struct gcry_mpi;

namespace tavik::crypto {

class GCryptSexp {
 public:
  // "(data (value #<lower-case hex>#))"; the caller owns the result.
  static gcry_sexp* FromDataBuffer(const UINT8* data, UINT32 length);
  // Copies the data of the "value" list, cut to length; returns the count.
  static UINT32 ToDataBuffer(gcry_sexp* const& sexp, UINT8* out, UINT32 length);
  // A new, independent copy.
  static gcry_sexp* Clone(gcry_sexp* const& sexp);
  // libgcrypt's debug dump to standard error; an S-expression holding
  // private key elements is shown as a note only.
  static void Dump(gcry_sexp* const& sexp);
};

class GCryptMPI {
 public:
  // "<null>" or "{gcry_mpi_t <hex>}".
  static std::string ToString(gcry_mpi* const& mpi);
};

}  // namespace tavik::crypto
