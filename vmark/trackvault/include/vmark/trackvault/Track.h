#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <ios>
#include <string>
#include <utility>
#include <vector>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/DataFormatVersion.h"

namespace vmark::trackvault {

class Recording;

// One time-ordered stream of records of a recording, with typed info entries
// and data-format entries that apply from a record index on.
//
// A handle over a shared Track::Impl (TrackImpl.h); made only by recordings.
// Thread-safe; a lockable object: hold it with a scoped lock across several
// operations (the lock is recursive). Records are appended with <<, read at
// the track's own index with >>; readers (TrackReader) read independently.
// Failures are exceptions: erased ("Track erased"), std::out_of_range
// ("Invalid index: …"), fatal_write_error and the block store's errors.
class Track {
 public:
  class Impl;
  using EraseRangeSignal = boost::signals2::signal<void(unsigned int, unsigned int)>;

  // Tokens that only a recording can make.
  class CreateKey {
    friend class Recording;
    CreateKey() = default;
  };
  class ImplKey {
    friend class Recording;
    ImplKey() = default;
  };

  static boost::shared_ptr<Track> create(const CreateKey& key, boost::shared_ptr<Impl> impl);
  Track(const CreateKey& key, boost::shared_ptr<Impl> impl);
  virtual ~Track();
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  boost::shared_ptr<Impl> getImpl(const ImplKey& key) const;

  unsigned int getId() const;
  unsigned int size() const;
  Track& seekg(unsigned int index);
  Track& seekg(std::streampos offset, std::ios_base::seekdir way);
  long tellg() const;
  bool atEnd() const;
  Track& operator<<(const BlobRecord& record);
  Track& operator<<(const Blob& record);
  Track& operator>>(BlobRecord& record);
  Track& operator>>(Blob& record);
  void eraseRange(unsigned int first, unsigned int last);
  boost::signals2::connection connectToEraseRangeSignal(const EraseRangeSignal::slot_type& slot);

  void lock() const;
  void unlock() const;
  bool try_lock() const;
  bool timed_lock(const boost::posix_time::time_duration& relative) const;
  bool operator<(const Track& other) const;

  template <class T>
  void setInfo(const T& value);
  template <class T>
  void getInfo(T& value) const;
  std::pair<unsigned int, unsigned int> getInfoRange() const;
  std::vector<unsigned int> getInfoEndpoints() const;
  void setFormat(const DataFormatVersion& format);
  DataFormatVersion getFormat() const;

 private:
  boost::shared_ptr<Impl> mpImpl;
};

// The 18 value types of info entries.
#define VMARK_TRACKVAULT_INFO_TYPES(X)                                                           \
  X(long double)                                                                                 \
  X(double)                                                                                      \
  X(float) X(unsigned long) X(long) X(unsigned int) X(int) X(unsigned short) X(short) X(wchar_t) \
      X(unsigned char) X(signed char) X(char) X(bool) X(std::string) X(BlobRecord)               \
          X(std::vector<Blob>) X(Blob)

#define VMARK_TRACKVAULT_DECLARE_TRACK_INFO(T)      \
  extern template void Track::setInfo<T>(const T&); \
  extern template void Track::getInfo<T>(T&) const;
VMARK_TRACKVAULT_INFO_TYPES(VMARK_TRACKVAULT_DECLARE_TRACK_INFO)
#undef VMARK_TRACKVAULT_DECLARE_TRACK_INFO

}  // namespace vmark::trackvault
