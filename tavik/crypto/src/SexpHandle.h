#pragma once

#include <gcrypt.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

namespace tavik::crypto::detail {

struct SexpRelease {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

struct MpiRelease {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;

// A byte buffer wiped before it is freed: it may hold private key text.
class SecretBuffer {
 public:
  explicit SecretBuffer(size_t size) : bytes_(size, 0) {}
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { explicit_bzero(bytes_.data(), bytes_.size()); }
  unsigned char* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace tavik::crypto::detail
