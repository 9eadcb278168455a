#pragma once

namespace tavik::crypto {

// One-time preparation of libgcrypt for the process; call before the first use
// of the cryptography classes. Repeating the call is harmless.
class GCryptInit {
 public:
  // disable_secure_memory switches libgcrypt's secure memory off.
  static void InitializeGcrypt(bool disable_secure_memory);
};

}  // namespace tavik::crypto
