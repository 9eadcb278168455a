#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <ios>
#include <utility>
#include <vector>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/DataFormatVersion.h"
#include "vmark/trackvault/FileManager.h"
#include "vmark/trackvault/Track.h"

namespace vmark::trackvault {

// Reads one track at a position of its own while the track grows and loses
// leading records. A reader whose record was erased has no position (-1)
// until it seeks again; one behind the erased range keeps its record; one at
// the end stays at the end. Keeps the track's implementation and the block
// store alive.
//
// A handle over a shared TrackReader::Impl; made only by recordings.
// Thread-safe: positions are guarded by the track's lock; the block store is
// read without it.
class TrackReader {
 public:
  class Impl;
  class CreateKey {
    friend class Recording;
    CreateKey() = default;
  };

  static boost::shared_ptr<TrackReader> create(const CreateKey& key, boost::shared_ptr<Impl> impl);
  TrackReader(const CreateKey& key, boost::shared_ptr<Impl> impl);
  virtual ~TrackReader();
  TrackReader(const TrackReader&) = delete;
  TrackReader& operator=(const TrackReader&) = delete;

  unsigned int getId() const;
  unsigned int size() const;
  TrackReader& seekg(unsigned int index);
  TrackReader& seekg(std::streampos offset, std::ios_base::seekdir way);
  long tellg() const;
  bool atEnd() const;
  TrackReader& operator>>(BlobRecord& record);
  TrackReader& operator>>(Blob& record);
  template <class T>
  void getInfo(T& value) const;
  std::pair<unsigned int, unsigned int> getInfoRange() const;
  DataFormatVersion getFormat() const;
  std::vector<unsigned int> getInfoEndpoints() const;

 private:
  boost::shared_ptr<Impl> mpImpl;
};

class TrackReader::Impl {
 public:
  // Throws erased ("Track erased") for an erased track.
  Impl(boost::shared_ptr<Track::Impl> track, boost::shared_ptr<FileManager> file_manager);
  virtual ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  unsigned int getId() const;
  unsigned int size() const;
  void seekg(unsigned int index);
  void seekg(std::streampos offset, std::ios_base::seekdir way);
  long tellg() const;
  bool atEnd() const;
  void read(BlobRecord& record);
  void read(Blob& record);
  template <class T>
  void getInfo(T& value) const;
  std::pair<unsigned int, unsigned int> getInfoRange() const;
  DataFormatVersion getFormat() const;
  std::vector<unsigned int> getInfoEndpoints() const;

 private:
  template <class R>
  void readRecord(R& record);
  template <class F>
  auto atPosition(F&& lookup) const;
  void onEraseRangeSignal(unsigned int first, unsigned int end);

  std::int32_t mPosition = -1;  // Guarded by the track's lock.
  boost::shared_ptr<Track::Impl> mpTrack;
  boost::shared_ptr<FileManager> mpFileManager;
  boost::signals2::connection mConnection;
};

#define VMARK_TRACKVAULT_DECLARE_READER_INFO(T)           \
  extern template void TrackReader::getInfo<T>(T&) const; \
  extern template void TrackReader::Impl::getInfo<T>(T&) const;
VMARK_TRACKVAULT_INFO_TYPES(VMARK_TRACKVAULT_DECLARE_READER_INFO)
#undef VMARK_TRACKVAULT_DECLARE_READER_INFO

}  // namespace vmark::trackvault
