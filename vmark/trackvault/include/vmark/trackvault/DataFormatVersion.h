#pragma once

#include <boost/serialization/string.hpp>
#include <cstdint>
#include <string>

namespace vmark::trackvault {

// A track's data format from some record on: a format name and its version.
// The default value names no format.
class DataFormatVersion {
 public:
  DataFormatVersion() = default;
  DataFormatVersion(std::string n, unsigned int v) : name(std::move(n)), version(v) {}
  virtual ~DataFormatVersion() = default;

  bool operator==(const DataFormatVersion& o) const {
    return name == o.name && version == o.version;
  }

  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) {
    ar& name;
    ar& version;
  }

  std::string name = "Unversioned";
  unsigned int version = 0;
};

}  // namespace vmark::trackvault
