#include "vmark/trackvault/Trackvault.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <mutex>

#include "Io.h"
#include "Leftovers.h"

namespace vmark::trackvault {
namespace {
namespace fs = boost::filesystem;
using Lock = std::unique_lock<boost::recursive_mutex>;

fs::path Normalised(const fs::path& p) {
  return fs::absolute(p).lexically_normal();
}

// Refused before anything is created: the block store would otherwise lay
// its data files among the recordings.
void CheckPaths(const fs::path& data_path, const fs::path& db_path) {
  fs::path a = Normalised(data_path), b = Normalised(db_path);
  if (a.filename_is_dot())
    a = a.parent_path();
  if (b.filename_is_dot())
    b = b.parent_path();
  if (a == b)
    throw std::runtime_error("Data and DB paths must not be equal.");
}

// An advisory lock on the data directory, held while the store is open, so
// that a second process never writes the same card.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir) {
    fs::create_directories(dir);
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      throw std::runtime_error("Error opening directory " + dir.string() + ": " +
                               detail::ErrnoText());
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw std::runtime_error("Recording store already in use: " + dir.string());
    }
  }
  ~DirectoryLock() { ::close(fd_); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

class Trackvault::Impl : private boost::noncopyable {
 public:
  Impl(const fs::path& data_path, const fs::path& db_path, const TrackOptions& track_options,
       const std::function<boost::shared_ptr<FileManager>()>& make_store)
      : mDataLock((CheckPaths(data_path, db_path), data_path)),
        mDbPath(db_path),
        mpFileManager(make_store()),
        mTrackOptions(track_options) {
    fs::create_directories(mDbPath);
    detail::RemoveEraseLeftovers(mDbPath);
    for (fs::directory_iterator it(mDbPath), end; it != end; ++it) {
      try {
        if (!fs::is_directory(it->path()))
          continue;
        auto impl = boost::make_shared<Recording::Impl>(it->path(), mpFileManager, mTrackOptions);
        mRecordings.push_back(Recording::create(Trackvault::recordingCreateKey(), impl));
      } catch (const std::exception&) {
        // Left on the card; its name keeps its id taken.
      }
    }
    std::sort(mRecordings.begin(), mRecordings.end(), SharedPtrDeepLess<Recording>());
  }

  ~Impl() {
    // Every record on disk first, so that the tracks' final commits, made as
    // the recordings go, name all of them.
    try {
      mpFileManager->flush();
    } catch (...) {
    }
    mRecordings.clear();
  }

  boost::weak_ptr<Recording> newRecording() {
    Lock lock(mMutex);
    const unsigned int id =
        findNextAvailableId(mDbPath, mRecordings.empty() ? 0 : mRecordings.back()->getId());
    auto impl = boost::make_shared<Recording::Impl>(mDbPath / std::to_string(id), mpFileManager,
                                                    mTrackOptions);
    auto recording = Recording::create(Trackvault::recordingCreateKey(), impl);
    mRecordings.push_back(recording);
    std::sort(mRecordings.begin(), mRecordings.end(), SharedPtrDeepLess<Recording>());
    return recording;
  }

  void eraseRecording(unsigned int id) {
    Lock lock(mMutex);
    const auto it = std::find_if(mRecordings.begin(), mRecordings.end(), [id](const auto& r) {
      return SharedPtrIdEqual<Recording>()(r, id);
    });
    if (it == mRecordings.end())
      throw std::runtime_error("No recording exists with id: " + std::to_string(id));
    (*it)->getImpl(Trackvault::recordingImplKey())->eraseYourself();
    mRecordings.erase(it);
  }

  std::vector<boost::weak_ptr<Recording>> getRecordings() const {
    Lock lock(mMutex);
    return {mRecordings.begin(), mRecordings.end()};
  }

 private:
  DirectoryLock mDataLock;  // Released last, after the block store's final writes.
  const fs::path mDbPath;
  boost::shared_ptr<FileManager> mpFileManager;
  const TrackOptions mTrackOptions;
  std::vector<boost::shared_ptr<Recording>> mRecordings;  // Guarded by mMutex.
  mutable boost::recursive_mutex mMutex;
};

boost::shared_ptr<Trackvault> Trackvault::create(const fs::path& data_path, const fs::path& db_path,
                                                 unsigned int max_percent_disk_usage) {
  return boost::make_shared<Trackvault>(CreateKey(), data_path, db_path, max_percent_disk_usage);
}

boost::shared_ptr<Trackvault> Trackvault::create(const fs::path& data_path, const fs::path& db_path,
                                                 const Options& options) {
  return boost::make_shared<Trackvault>(CreateKey(), data_path, db_path, options);
}

Trackvault::Trackvault(const CreateKey& /*key*/, const fs::path& data_path, const fs::path& db_path,
                       unsigned int max_percent_disk_usage)
    : mpImpl(boost::make_shared<Impl>(data_path, db_path, TrackOptions(), [&] {
        return boost::make_shared<FileManager>(data_path, max_percent_disk_usage);
      })) {}

Trackvault::Trackvault(const CreateKey& /*key*/, const fs::path& data_path, const fs::path& db_path,
                       const Options& options)
    : mpImpl(boost::make_shared<Impl>(data_path, db_path, options.track, [&] {
        return boost::make_shared<FileManager>(data_path, options.ring);
      })) {}

Trackvault::~Trackvault() = default;

boost::weak_ptr<Recording> Trackvault::newRecording() {
  return mpImpl->newRecording();
}
void Trackvault::eraseRecording(unsigned int id) {
  mpImpl->eraseRecording(id);
}
std::vector<boost::weak_ptr<Recording>> Trackvault::getRecordings() const {
  return mpImpl->getRecordings();
}

}  // namespace vmark::trackvault
