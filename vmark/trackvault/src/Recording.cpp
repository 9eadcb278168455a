#include "vmark/trackvault/Recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <fstream>
#include <mutex>

#include "Archives.h"
#include "Io.h"
#include "Leftovers.h"

namespace vmark::trackvault {
namespace {
namespace fs = boost::filesystem;
using Lock = std::unique_lock<boost::recursive_mutex>;

void SyncPath(const fs::path& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("fsync error: " + path.string() + ": " + detail::ErrnoText());
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc < 0)
    throw std::runtime_error("fsync error: " + path.string() + ": " + detail::ErrnoText());
}
}  // namespace

unsigned int findNextAvailableId(const fs::path& directory, unsigned int id) {
  unsigned int candidate = id;
  for (std::uint64_t tries = 0; tries < 0xffffffffull; ++tries) {
    ++candidate;
    if (!fs::exists(directory / boost::lexical_cast<std::string>(candidate)))
      return candidate;
  }
  throw std::runtime_error("Can't find a free ID in: " + directory.string());
}

Recording::Impl::Impl(const fs::path& directory, boost::shared_ptr<FileManager> file_manager,
                      const TrackOptions& track_options)
    : mDirectory(directory),
      mInfoFile(directory / "INFO"),
      mTmpInfoFile(directory / "TMPINFO"),
      mId(boost::lexical_cast<unsigned int>(directory.filename().string())),
      mpFileManager(std::move(file_manager)),
      mTrackOptions(track_options) {
  fs::create_directories(mDirectory);
  detail::RemoveEraseLeftovers(mDirectory);
  for (fs::directory_iterator it(mDirectory), end; it != end; ++it) {
    try {
      if (!fs::is_directory(it->path()))
        continue;
      auto impl = Track::Impl::open(it->path(), mpFileManager, mTrackOptions);
      mTracks.push_back(Track::create(Recording::trackCreateKey(), impl));
    } catch (const std::exception&) {
      // A track that does not load stays on the card and keeps its id taken.
    }
  }
  std::sort(mTracks.begin(), mTracks.end(), SharedPtrDeepLess<Track>());
}

Recording::Impl::~Impl() = default;

void Recording::Impl::checkNotErased() const {
  if (mErased)
    throw erased("Recording erased");
}

std::vector<boost::weak_ptr<Track>> Recording::Impl::getTracks() const {
  Lock lock(mLock);
  checkNotErased();
  return {mTracks.begin(), mTracks.end()};
}

boost::shared_ptr<Track> Recording::Impl::newTrack() {
  Lock lock(mLock);
  checkNotErased();
  const unsigned int id =
      findNextAvailableId(mDirectory, mTracks.empty() ? 0 : mTracks.back()->getId());
  auto impl = Track::Impl::open(mDirectory / std::to_string(id), mpFileManager, mTrackOptions);
  auto track = Track::create(Recording::trackCreateKey(), impl);
  mTracks.push_back(track);
  std::sort(mTracks.begin(), mTracks.end(), SharedPtrDeepLess<Track>());
  return track;
}

boost::shared_ptr<Track> Recording::Impl::findTrack(unsigned int id) const {
  const auto it = std::find_if(
      mTracks.begin(), mTracks.end(),
      [id](const boost::shared_ptr<Track>& t) { return SharedPtrIdEqual<Track>()(t, id); });
  if (it == mTracks.end())
    throw std::runtime_error("No track exists with id: " + std::to_string(id));
  return *it;
}

void Recording::Impl::eraseTrack(unsigned int id) {
  Lock lock(mLock);
  checkNotErased();
  auto track = findTrack(id);
  track->getImpl(Recording::trackImplKey())->eraseYourself();
  mTracks.erase(std::find(mTracks.begin(), mTracks.end(), track));
}

boost::shared_ptr<TrackReader> Recording::Impl::createReaderForTrack(unsigned int id) const {
  Lock lock(mLock);
  checkNotErased();
  auto impl = findTrack(id)->getImpl(Recording::trackImplKey());
  return TrackReader::create(Recording::readerCreateKey(),
                             boost::make_shared<TrackReader::Impl>(impl, mpFileManager));
}

void Recording::Impl::eraseYourself() {
  Lock lock(mLock);
  if (mErased)
    return;
  mErased = true;
  // Renamed first, to a name no loader takes: the erasure has happened whole
  // or, before the rename, not at all, and the next opening removes the rest.
  const fs::path doomed = mDirectory.parent_path() / (".erase-" + mDirectory.filename().string());
  fs::rename(mDirectory, doomed);
  for (auto& track : mTracks) {
    try {
      track->getImpl(Recording::trackImplKey())->eraseYourself();
    } catch (const std::exception&) {
      // The track directory went with the rename.
    }
  }
  mTracks.clear();
  fs::remove_all(doomed);
}

template <class T>
void Recording::Impl::setInfo(const T& value) {
  Lock lock(mLock);
  checkNotErased();
  {
    std::ofstream out;
    out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    out.open(mTmpInfoFile.string(),
             std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    {
      boost::archive::binary_oarchive ar(out);
      ar << value;
    }
    out.close();
  }
  // Durable before it replaces INFO, and the replacement durable after.
  SyncPath(mTmpInfoFile, false);
  fs::rename(mTmpInfoFile, mInfoFile);
  SyncPath(mDirectory, true);
}

template <class T>
void Recording::Impl::getInfo(T& value) const {
  Lock lock(mLock);
  checkNotErased();
  std::ifstream in;
  in.exceptions(std::ios_base::badbit | std::ios_base::failbit);
  in.open(mInfoFile.string(), std::ios_base::in | std::ios_base::binary);
  detail::CheckSignature(in);
  boost::archive::binary_iarchive ar(in);
  T loaded;
  detail::LoadBounded(ar, loaded, detail::FileSizeOf(mInfoFile.string()));
  value = std::move(loaded);
}

boost::shared_ptr<Recording> Recording::create(const CreateKey& key, boost::shared_ptr<Impl> impl) {
  return boost::make_shared<Recording>(key, std::move(impl));
}
Recording::Recording(const CreateKey& /*key*/, boost::shared_ptr<Impl> impl)
    : mpImpl(std::move(impl)) {}
Recording::~Recording() = default;
boost::shared_ptr<Recording::Impl> Recording::getImpl(const ImplKey& /*key*/) const {
  return mpImpl;
}
unsigned int Recording::getId() const {
  return mpImpl->getId();
}
std::vector<boost::weak_ptr<Track>> Recording::getTracks() const {
  return mpImpl->getTracks();
}
boost::weak_ptr<Track> Recording::newTrack() {
  return mpImpl->newTrack();
}
void Recording::eraseTrack(unsigned int id) {
  mpImpl->eraseTrack(id);
}
boost::shared_ptr<TrackReader> Recording::createReaderForTrack(unsigned int id) const {
  return mpImpl->createReaderForTrack(id);
}
bool Recording::operator<(const Recording& other) const {
  return getId() < other.getId();
}
template <class T>
void Recording::getInfo(T& value) const {
  mpImpl->getInfo(value);
}
template <class T>
void Recording::setInfo(const T& value) {
  mpImpl->setInfo(value);
}

#define VMARK_TRACKVAULT_INSTANTIATE_RECORDING_INFO(T) \
  template void Recording::getInfo<T>(T&) const;       \
  template void Recording::setInfo<T>(const T&);       \
  template void Recording::Impl::getInfo<T>(T&) const; \
  template void Recording::Impl::setInfo<T>(const T&);
VMARK_TRACKVAULT_RECORDING_INFO_TYPES(VMARK_TRACKVAULT_INSTANTIATE_RECORDING_INFO)
#undef VMARK_TRACKVAULT_INSTANTIATE_RECORDING_INFO

}  // namespace vmark::trackvault
