#pragma once

namespace tavik::pemberk {

// Marks an object that owns or watches sources; it receives no
// notification.
class ISourceListener {
 public:
  virtual ~ISourceListener() = default;
};

}  // namespace tavik::pemberk
