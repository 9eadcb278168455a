// The protected private key reader. The first byte chooses the form of the
// rest: odd, the stored (encrypted) form as it would be read from storage;
// even, a key text, which is protected with the pass phrase and must read
// back to the same key.
#include <gcrypt.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/CryptoException.h"
#include "tavik/crypto/GCryptInit.h"
#include "tavik/crypto/Types.h"

namespace {

const std::string kPassPhrase = "fuzz pass phrase";

void Inspect(const tavik::crypto::RSAKey& key) {
  volatile std::size_t sink = key.ToString().size();
  for (const char* name : {"n", "e", "d", "p", "q", "u"})
    sink = sink + key.GetPrivateKeyValue(name).length;
  try {
    sink = sink + key.GetPublicKeyNvalue().length + key.GetPublicKeyEvalue().length;
  } catch (const tavik::crypto::CryptoException&) {
  }
}

// libgcrypt writes an empty token (as in "(d ##)") but refuses to read it
// back ("Zero prefix in S-expression"), so such keys cannot round-trip; no
// real key has one.
bool HasEmptyToken(const tavik::crypto::RSAKey& key) {
  const std::size_t size = gcry_sexp_sprint(key.Raw(), GCRYSEXP_FMT_CANON, nullptr, 0);
  std::string canonical(size, '\0');
  gcry_sexp_sprint(key.Raw(), GCRYSEXP_FMT_CANON, canonical.data(), size);
  // Canonical tokens are "<length>:<bytes>"; walk them to find a length of 0.
  for (std::size_t i = 0; i < canonical.size();) {
    const char c = canonical[i];
    if (c >= '0' && c <= '9') {
      std::size_t length = 0;
      while (i < canonical.size() && canonical[i] >= '0' && canonical[i] <= '9')
        length = length * 10 + static_cast<std::size_t>(canonical[i++] - '0');
      if (length == 0)
        return true;
      i += 1 + length;  // the ':' and the bytes
    } else {
      ++i;
    }
  }
  return false;
}

void Stored(const std::uint8_t* data, std::size_t size) {
  try {
    const tavik::crypto::RSAKey key(
        tavik::crypto::_bigint_t(data, static_cast<tavik::crypto::UINT32>(size)), kPassPhrase);
    Inspect(key);
  } catch (const tavik::crypto::CryptoException&) {
  }
}

void Text(const std::uint8_t* data, std::size_t size) {
  // A length of 0 would make libgcrypt read up to a NUL.
  gcry_sexp_t sexp = nullptr;
  if (size == 0 || gcry_sexp_new(&sexp, data, size, 1) != 0)
    return;
  std::unique_ptr<tavik::crypto::RSAKey> read;
  try {
    read = std::make_unique<tavik::crypto::RSAKey>(sexp);
  } catch (const tavik::crypto::CryptoException&) {
  }
  gcry_sexp_release(sexp);
  if (!read)
    return;
  const tavik::crypto::RSAKey& key = *read;
  Inspect(key);
  if (HasEmptyToken(key))
    return;
  const tavik::crypto::RSAKey again(key.GetPrivateKey(kPassPhrase), kPassPhrase);
  if (again != key)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = [] {
    tavik::crypto::GCryptInit::InitializeGcrypt(true);
    return true;
  }();
  (void)initialised;
  if (size == 0)
    return 0;
  if (data[0] & 1)
    Stored(data + 1, size - 1);
  else
    Text(data + 1, size - 1);
  return 0;
}
