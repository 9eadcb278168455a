#pragma once

#include "tavik/core/IniFile.h"

namespace tavik::settings::server {

// A filter that one settings source passes before it is merged: it may remove
// groups from the source or clear it.
class IIncludeFilter {
 public:
  virtual ~IIncludeFilter() = default;
  virtual void FilterIni(core::IniFile& ini) = 0;
};

}  // namespace tavik::settings::server
