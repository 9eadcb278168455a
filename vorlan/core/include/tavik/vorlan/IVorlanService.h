#pragma once

namespace tavik::vorlan {

// Base of every implementation object ("imp") of the web service library. The
// environment owns its imps and deletes them through this destructor, in
// reverse order of creation.
class IVorlanService {
 public:
  virtual ~IVorlanService() = default;
};

}  // namespace tavik::vorlan
