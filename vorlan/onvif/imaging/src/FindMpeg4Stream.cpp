#include "tavik/vorlan/FindMpeg4Stream.h"

#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan {

std::vector<StreamDescription>::const_iterator FindMpeg4Stream(
    std::vector<StreamDescription>::const_iterator first,
    std::vector<StreamDescription>::const_iterator end) {
  for (; first != end; ++first) {
    if (first->getEncoding() == "MPEG4")
      return first;
  }
  throw ClientFaultException("Unable to find suitable MPEG4 stream");
}

}  // namespace tavik::vorlan
