#include "tavik/vorlan/imp/PathInfo.h"

namespace tavik::vorlan::imp {

bool PathInfo::Contains(const std::string& certificate_id) const {
  if (certificate_id.empty())
    return false;
  for (const auto& certificate : _certificates) {
    if (certificate && certificate->_id == certificate_id)
      return true;
  }
  return false;
}

std::vector<std::string> PathInfo::GetPath() const {
  std::vector<std::string> ids;
  ids.reserve(_certificates.size());
  for (const auto& certificate : _certificates)
    ids.push_back(certificate ? certificate->_id : std::string());
  return ids;
}

}  // namespace tavik::vorlan::imp
