#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ios>
#include <string>
#include <utility>
#include <vector>

#include "vmark/trackvault/FileManager.h"
#include "vmark/trackvault/Track.h"

namespace vmark::trackvault {

// Settings of a track beside its directory.
struct TrackOptions {
  // Period of the DB writer's commits.
  std::chrono::milliseconds dbWriterPeriod{std::chrono::minutes(1)};
};

// The state of a track: its table of contents (the chunk number of every
// record, in record order), its info and format entries, and their two
// committed copies "TRUE" and "FALSE" in the track directory:
//   TRUE/, FALSE/   TOC, FORMATDB, FORMATS, INFODB, INFOS, COMMIT
//   WORK/           FORMATS, INFOS (the live entry data)
//   TMP             scratch file while entries are compacted
// A DB-writer thread commits into the copy the next-copy flag names, once a
// period; a copy counts only while its COMMIT exists, and the newer COMMIT
// (whole seconds, ties to TRUE) is the one loaded. A commit names only
// records whose blocks are on disk.
//
// Thread-safe: every operation takes the recursive lock; the DB writer holds
// it while it commits. The erase-range signal runs on the erasing thread with
// the lock held. Make it with open(), which also ties the block store's
// overwrite signal to the track's lifetime.
class Track::Impl : public boost::enable_shared_from_this<Track::Impl> {
 public:
  using Options = TrackOptions;

  static constexpr std::ios_base::iostate ioExceptions =
      std::ios_base::failbit | std::ios_base::badbit;
  static constexpr std::ios_base::openmode ioInputMode = std::ios_base::in | std::ios_base::binary;
  static constexpr std::ios_base::openmode ioOutputMode =
      std::ios_base::out | std::ios_base::binary;

  // Loads the track in `directory` (created when missing; its name is the
  // decimal id) and starts its DB writer.
  static boost::shared_ptr<Impl> open(const boost::filesystem::path& directory,
                                      boost::shared_ptr<FileManager> file_manager,
                                      const Options& options = Options());

  Impl(const boost::filesystem::path& directory, boost::shared_ptr<FileManager> file_manager,
       const Options& options = Options());
  virtual ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  unsigned int getId() const { return mId; }
  unsigned int size() const;
  void seekg(unsigned int index);
  void seekg(std::streampos offset, std::ios_base::seekdir way);
  long tellg() const;
  bool atEnd() const;
  void append(const BlobRecord& record);
  void append(const Blob& record);
  void read(BlobRecord& record);
  void read(Blob& record);
  void eraseRange(unsigned int first, unsigned int last);
  boost::signals2::connection connectToEraseRangeSignal(const EraseRangeSignal::slot_type& slot);
  void eraseYourself();

  void lock() const { mLock.lock(); }
  void unlock() const { mLock.unlock(); }
  bool try_lock() const { return mLock.try_lock(); }
  bool timed_lock(const boost::posix_time::time_duration& relative) const {
    return mLock.timed_lock(relative);
  }

  template <class T>
  void setInfo(const T& value);
  template <class T>
  void getInfo(T& value) const;
  std::pair<unsigned int, unsigned int> getInfoRange() const;
  std::vector<unsigned int> getInfoEndpoints() const;
  void setFormat(const DataFormatVersion& format);
  DataFormatVersion getFormat() const;

  bool isValidIndex(long index) const;
  bool atEndIndex(long index) const;
  bool isErased() const;
  // The chunk number of record `index`; the caller holds the lock and checked it.
  unsigned int chunkAt(long index) const { return mTOC[static_cast<std::size_t>(index)]; }

  // The track's own read index, for readers that borrow it; the caller holds
  // the lock.
  long currentIndex() const { return mCurrentIndex; }
  void setCurrentIndex(long index) { mCurrentIndex = index; }

  // Commits the next copy now, as the DB writer does once a period.
  void commitDB();
  // The message of a stopped DB writer; empty while it runs.
  std::string writerError() const;

 private:
  struct AuxList;
  enum Copy { kTrue = 0, kFalse = 1 };

  void startWriter();
  void connectOverwrite();
  void load();
  void loadCopy(Copy copy);
  void loadTOC(const boost::filesystem::path& file);
  void loadAux(AuxList& list, Copy copy);
  void validateDB();
  void saveTOC(Copy copy);
  void saveAux(const AuxList& list, Copy copy);
  void commitMarker(Copy copy);
  std::size_t tocEndOnDisk() const;

  template <class T>
  void setAuxData(AuxList& list, const T& value);
  template <class T>
  void readAuxData(const AuxList& list, std::size_t entry, T& value) const;
  std::size_t findAuxDataFor(const AuxList& list, unsigned int index) const;
  void eraseAuxDataRange(AuxList& list, unsigned int first, unsigned int last);
  void checkPosition(long index, bool end_allowed) const;

  void onOverwriteSignal(unsigned int first, unsigned int end);
  void threadFunction();

  const boost::filesystem::path mDirectory;
  const boost::filesystem::path mCopyDir[2];
  const boost::filesystem::path mWorkDir;
  const boost::filesystem::path mTmpFile;
  const unsigned int mId;
  const Options mOptions;

  mutable boost::recursive_timed_mutex mLock;
  long mCurrentIndex = -1;             // Guarded by mLock.
  std::vector<unsigned int> mTOC;      // Guarded by mLock.
  std::unique_ptr<AuxList> mpFormats;  // Guarded by mLock.
  std::unique_ptr<AuxList> mpInfos;    // Guarded by mLock.
  boost::shared_ptr<FileManager> mpFileManager;
  bool mErased = false;  // Guarded by mLock.
  boost::signals2::scoped_connection mOverwriteConnection;
  EraseRangeSignal mEraseRangeSignal;
  bool mTocDirty[2] = {false, false};  // Guarded by mLock.
  bool mNextCopyIsTrue = true;         // Guarded by mLock.

  // The DB writer.
  boost::thread mWriter;
  std::condition_variable_any mWakeUp;
  bool mStopWriter = false;                                           // Guarded by mLock.
  bool mWriterStopped = false;                                        // Guarded by mLock.
  std::string mWriterMessage = "DB writer thread died with error: ";  // Guarded by mLock.
};

#define VMARK_TRACKVAULT_DECLARE_IMPL_INFO(T)             \
  extern template void Track::Impl::setInfo<T>(const T&); \
  extern template void Track::Impl::getInfo<T>(T&) const;
VMARK_TRACKVAULT_INFO_TYPES(VMARK_TRACKVAULT_DECLARE_IMPL_INFO)
#undef VMARK_TRACKVAULT_DECLARE_IMPL_INFO

}  // namespace vmark::trackvault
