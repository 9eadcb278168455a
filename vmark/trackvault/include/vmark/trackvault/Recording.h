#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>
#include <string>
#include <vector>

#include "vmark/trackvault/FileManager.h"
#include "vmark/trackvault/Track.h"
#include "vmark/trackvault/TrackImpl.h"
#include "vmark/trackvault/TrackReader.h"

namespace vmark::trackvault {

class Trackvault;

// The first id after `id` (wrapping past 4294967295) whose decimal name is
// not taken in `directory` by an entry of any kind. Throws
// std::runtime_error "Can't find a free ID in: …" when every id is taken.
unsigned int findNextAvailableId(const boost::filesystem::path& directory, unsigned int id);

// Orders shared pointers by their pointees.
template <class T>
struct SharedPtrDeepLess {
  bool operator()(const boost::shared_ptr<T>& a, const boost::shared_ptr<T>& b) const {
    return *a < *b;
  }
};

// Whether a shared pointer's pointee has the given id.
template <class T>
struct SharedPtrIdEqual {
  bool operator()(const boost::shared_ptr<T>& p, unsigned int id) const { return p->getId() == id; }
};

// A numbered directory of tracks with one typed info value ("INFO").
//
// A handle over a shared Recording::Impl; made only by the store, which owns
// it and hands out weak pointers. Thread-safe (one recursive lock). After it
// is erased only getId, operator< and getImpl work; the rest throws erased
// ("Recording erased").
class Recording : private boost::noncopyable {
 public:
  class Impl;
  class CreateKey {
    friend class Trackvault;
    CreateKey() = default;
  };
  class ImplKey {
    friend class Trackvault;
    ImplKey() = default;
  };

  static boost::shared_ptr<Recording> create(const CreateKey& key, boost::shared_ptr<Impl> impl);
  Recording(const CreateKey& key, boost::shared_ptr<Impl> impl);
  virtual ~Recording();

  boost::shared_ptr<Impl> getImpl(const ImplKey& key) const;
  unsigned int getId() const;
  std::vector<boost::weak_ptr<Track>> getTracks() const;
  boost::weak_ptr<Track> newTrack();
  void eraseTrack(unsigned int id);
  boost::shared_ptr<TrackReader> createReaderForTrack(unsigned int id) const;
  // Throws std::ios_base::failure when no value was ever set; `value` is
  // then untouched.
  template <class T>
  void getInfo(T& value) const;
  template <class T>
  void setInfo(const T& value);
  bool operator<(const Recording& other) const;

 private:
  // Tokens of tracks and readers, which only recordings make.
  static Track::CreateKey trackCreateKey() { return Track::CreateKey(); }
  static Track::ImplKey trackImplKey() { return Track::ImplKey(); }
  static TrackReader::CreateKey readerCreateKey() { return TrackReader::CreateKey(); }

  boost::shared_ptr<Impl> mpImpl;
};

class Recording::Impl : private boost::noncopyable {
 public:
  // Loads the recording in `directory` (created when missing) and its tracks;
  // tracks that fail to load are skipped. Throws when the name is not a
  // decimal number.
  Impl(const boost::filesystem::path& directory, boost::shared_ptr<FileManager> file_manager,
       const TrackOptions& track_options = TrackOptions());
  virtual ~Impl();

  unsigned int getId() const { return mId; }
  std::vector<boost::weak_ptr<Track>> getTracks() const;
  boost::shared_ptr<Track> newTrack();
  void eraseTrack(unsigned int id);
  boost::shared_ptr<TrackReader> createReaderForTrack(unsigned int id) const;
  template <class T>
  void getInfo(T& value) const;
  template <class T>
  void setInfo(const T& value);
  bool operator<(const Impl& other) const { return mId < other.mId; }
  // Marks the recording erased, then removes its tracks and directory. A
  // removal cut short leaves a directory the next opening removes.
  void eraseYourself();

 private:
  friend class Recording;
  boost::shared_ptr<Track> findTrack(unsigned int id) const;
  void checkNotErased() const;

  const boost::filesystem::path mDirectory;
  const boost::filesystem::path mInfoFile;
  const boost::filesystem::path mTmpInfoFile;
  const unsigned int mId;
  std::vector<boost::shared_ptr<Track>> mTracks;  // Guarded by mLock.
  boost::shared_ptr<FileManager> mpFileManager;
  const TrackOptions mTrackOptions;
  bool mErased = false;  // Guarded by mLock.
  mutable boost::recursive_mutex mLock;
};

// The 17 value types of a recording's info.
#define VMARK_TRACKVAULT_RECORDING_INFO_TYPES(X)                                                 \
  X(long double)                                                                                 \
  X(double)                                                                                      \
  X(float) X(unsigned long) X(long) X(unsigned int) X(int) X(unsigned short) X(short) X(wchar_t) \
      X(unsigned char) X(signed char) X(char) X(bool) X(std::string) X(std::vector<Blob>) X(Blob)

#define VMARK_TRACKVAULT_DECLARE_RECORDING_INFO(T)            \
  extern template void Recording::getInfo<T>(T&) const;       \
  extern template void Recording::setInfo<T>(const T&);       \
  extern template void Recording::Impl::getInfo<T>(T&) const; \
  extern template void Recording::Impl::setInfo<T>(const T&);
VMARK_TRACKVAULT_RECORDING_INFO_TYPES(VMARK_TRACKVAULT_DECLARE_RECORDING_INFO)
#undef VMARK_TRACKVAULT_DECLARE_RECORDING_INFO

}  // namespace vmark::trackvault
