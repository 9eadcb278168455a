#include "tavik/osa/ITimeSource.h"

namespace tavik::osa {

void SystemTimeSource::GetTime(TimeStruct& out) const {
  out = TimeStruct(true);
}

void MonotonicTimeSource::GetTime(TimeStruct& out) const {
  TimeMonotonic(out);
}

}  // namespace tavik::osa
