#pragma once

#include <sys/stat.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/DataFormatVersion.h"
#include "vmark/trackvault/Errors.h"

// Loads of the archives read back from the card. They read exactly Boost's
// standard forms, but check every count and length against the bytes the file
// still holds before allocating, so damaged files fail instead of asking for
// gigabytes.
namespace vmark::trackvault::detail {

template <class T>
void LoadBounded(boost::archive::binary_iarchive& ar, T& value, std::uint64_t /*remaining*/) {
  ar >> value;
}

inline void CheckFits(std::uint64_t count, std::uint64_t unit, std::uint64_t remaining) {
  if (count > remaining / unit)
    throw corrupt_data_error("Corrupt data");
}

inline void LoadBounded(boost::archive::binary_iarchive& ar, std::string& value,
                        std::uint64_t remaining) {
  std::size_t length = 0;
  ar >> length;
  CheckFits(length, 1, remaining);
  std::string s(length, '\0');
  if (length > 0)
    ar.load_binary(s.data(), length);
  value.swap(s);
}

inline void LoadBounded(boost::archive::binary_iarchive& ar, std::vector<unsigned int>& value,
                        std::uint64_t remaining) {
  boost::serialization::collection_size_type count;
  ar >> count;
  CheckFits(count, sizeof(unsigned int), remaining);
  std::vector<unsigned int> v(count);
  if (BOOST_SERIALIZATION_VECTOR_VERSIONED(ar.get_library_version())) {
    unsigned int item_version = 0;
    ar >> item_version;
  }
  if (!v.empty())
    ar >> boost::serialization::make_array<unsigned int>(v.data(), v.size());
  value.swap(v);
}

// A vector of blobs is an object of its own in the archive (it is preceded by
// its class information), so its bounded load goes through a stand-in class
// with the same serialization traits.
struct BoundedBlobs {
  std::vector<Blob>* out;
  std::uint64_t remaining;
  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) {
    boost::serialization::collection_size_type count;
    ar >> count;
    if (boost::serialization::library_version_type(3) < ar.get_library_version()) {
      boost::serialization::item_version_type item_version(0);
      ar >> item_version;
    }
    CheckFits(count, 4, remaining);  // every blob takes at least its length word
    std::vector<Blob> v;
    v.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      v.emplace_back();
      ar >> v.back();
    }
    out->swap(v);
  }
};

inline void LoadBounded(boost::archive::binary_iarchive& ar, std::vector<Blob>& value,
                        std::uint64_t remaining) {
  BoundedBlobs bounded{&value, remaining};
  ar >> bounded;
}

// A format entry, read through a stand-in class with the same traits.
struct BoundedFormat {
  DataFormatVersion* out;
  std::uint64_t remaining;
  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) {
    LoadBounded(ar, out->name, remaining);
    ar >> out->version;
  }
};

inline void LoadBounded(boost::archive::binary_iarchive& ar, DataFormatVersion& value,
                        std::uint64_t remaining) {
  BoundedFormat bounded{&value, remaining};
  ar >> bounded;
}

// Checks that an archive begins at the stream's position before the archive
// library reads its header: a damaged signature length would otherwise be
// allocated as it stands.
inline void CheckSignature(std::istream& in) {
  static const std::string kSignature = "serialization::archive";
  const auto at = in.tellg();
  char head[8 + 22] = {};
  in.read(head, sizeof head);
  std::uint64_t length = 0;
  std::memcpy(&length, head, 8);
  if (length != kSignature.size() || std::string(head + 8, 22) != kSignature) {
    throw corrupt_data_error("Corrupt data");
  }
  in.seekg(at);
}

inline std::uint64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace vmark::trackvault::detail
