#pragma once

#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

namespace vmark::trackvault::detail {

// Removes what erasures cut short by a crash left: directories renamed to
// ".erase-<id>" before their removal.
inline void RemoveEraseLeftovers(const boost::filesystem::path& directory) {
  namespace fs = boost::filesystem;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(directory), end; it != end; ++it) {
    if (it->path().filename().string().rfind(".erase-", 0) == 0)
      doomed.push_back(it->path());
  }
  for (const auto& p : doomed)
    fs::remove_all(p);
}

}  // namespace vmark::trackvault::detail
