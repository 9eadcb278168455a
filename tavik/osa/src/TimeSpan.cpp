#include "tavik/osa/TimeSpan.h"

namespace tavik::osa {

TimeSpan TimeSpan::FromSeconds(double s) {
  return TimeSpan(static_cast<long long>(s * 1000000.0));
}

TimeSpan TimeSpan::FromMinutes(double m) {
  return TimeSpan(static_cast<long long>(m * 60000000.0));
}

std::ostream& operator<<(std::ostream& out, const TimeSpan& span) {
  return out << span.Seconds();
}

}  // namespace tavik::osa
