#include "tavik/core/Stopwatch.h"

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::core {

Stopwatch::Stopwatch(bool start) {
  if (start) {
    Start();
  }
}

Stopwatch::~Stopwatch() = default;

void Stopwatch::Start() {
  tavik::osa::TimeMonotonic(start_);
}

void Stopwatch::Stop() {
  tavik::osa::TimeMonotonic(stop_);
}

void Stopwatch::Read(tavik::osa::TimeStruct& elapsed) const {
  if (start_ == tavik::osa::TimeStruct()) {
    throw tavik::osa::Exception(std::string("Stopwatch Never Started"));
  }
  elapsed = stop_ - start_;
}

float Stopwatch::Read() const {
  tavik::osa::TimeStruct elapsed;
  Read(elapsed);
  return static_cast<float>(elapsed.ToSeconds());
}

}  // namespace tavik::core
