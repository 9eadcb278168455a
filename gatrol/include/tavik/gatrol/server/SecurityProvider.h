#pragma once

#include "tavik/interfaces/ISecurityProvider.h"

namespace tavik::gatrol::server {

class ServerEnv;

// The security interface as the service serves it. Operations run on the bus
// listen thread, one call at a time.
class SecurityProvider : public tavik::interfaces::ISecurityProvider {
 public:
  // `env` (not owned) outlives the provider.
  explicit SecurityProvider(ServerEnv* env);
  ~SecurityProvider() override;

 private:
  ServerEnv* env_;
};

}  // namespace tavik::gatrol::server
