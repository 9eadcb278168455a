#pragma once

#include <memory>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {
class VorlanEnv;
}

namespace tavik::vorlan::imp {

// The certificate store of the web service: key pairs, certificates and
// certification paths kept as PEM files in one directory (by default
// "/var/ssl/vorlan") and as settings groups. Registered with the service
// registry; all state lives in the Impl.
class CertificatesImp : public IVorlanService {
 public:
  class Impl;

  explicit CertificatesImp(VorlanEnv* env);
  ~CertificatesImp() override;
  CertificatesImp(const CertificatesImp&) = delete;
  CertificatesImp& operator=(const CertificatesImp&) = delete;

  // The environment's store, created on first use. Throws the
  // environment's exceptions.
  static CertificatesImp* Get();

  Impl& GetImpl() { return *impl_; }

 private:
  core::Logger* logger_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::imp
