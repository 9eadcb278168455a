#include "tavik/inet/InetBase.h"

namespace tavik::inet {

namespace {

const _ipaddr_t kAnyAddress("0.0.0.0:0");

_timeval_t Now() {
  _timeval_t now{};
  gettime(&now);
  return now;
}

// A record holding exactly the address and port of `addr`. Filling the old
// record instead would keep its IPv4 text in front of a new IPv6 one.
_ipaddr_t CopyAddress(const _ipaddr_t& addr) {
  _ipaddr_t copy;
  copy.SetAddr(addr.GetAddr());
  copy.SetPort(addr.GetPort());
  return copy;
}

}  // namespace

// The three classes share one implementation; Request and Response merely
// have no base class.
#define TAVIK_INET_ADDRESSING(Class)                                               \
  Class::Class() : time_stamp_(Now()), dest_(kAnyAddress), source_(kAnyAddress) {} \
  Class::Class(const Class& other) = default;                                      \
  Class& Class::operator=(const Class& other) {                                    \
    if (this != &other) {                                                          \
      time_stamp_ = other.time_stamp_;                                             \
      SetDest(other.GetDest());                                                    \
      SetSource(other.GetSource());                                                \
    }                                                                              \
    return *this;                                                                  \
  }                                                                                \
  Class::~Class() = default;                                                       \
  const _timeval_t& Class::GetTimeStamp() const {                                  \
    return time_stamp_;                                                            \
  }                                                                                \
  void Class::SetTimeStamp(const _timeval_t& time) {                               \
    time_stamp_ = time;                                                            \
  }                                                                                \
  _ipaddr_t Class::GetDest() const {                                               \
    return dest_;                                                                  \
  }                                                                                \
  void Class::SetDest(const _ipaddr_t& addr) {                                     \
    dest_ = CopyAddress(addr);                                                     \
  }                                                                                \
  _ipaddr_t Class::GetSource() const {                                             \
    return source_;                                                                \
  }                                                                                \
  void Class::SetSource(const _ipaddr_t& addr) {                                   \
    source_ = CopyAddress(addr);                                                   \
  }

TAVIK_INET_ADDRESSING(InetBase)
TAVIK_INET_ADDRESSING(Request)
TAVIK_INET_ADDRESSING(Response)

#undef TAVIK_INET_ADDRESSING

}  // namespace tavik::inet
