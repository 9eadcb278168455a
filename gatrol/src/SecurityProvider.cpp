#include "tavik/gatrol/server/SecurityProvider.h"

namespace tavik::gatrol::server {

SecurityProvider::SecurityProvider(ServerEnv* env) : env_(env) {
  (void)env_;
}

SecurityProvider::~SecurityProvider() = default;

}  // namespace tavik::gatrol::server
