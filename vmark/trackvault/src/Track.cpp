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
#include <limits>
#include <mutex>

#include "Archives.h"
#include "Io.h"
#include "vmark/trackvault/TrackImpl.h"

namespace vmark::trackvault {
namespace {

namespace fs = boost::filesystem;
using Lock = std::unique_lock<boost::recursive_timed_mutex>;

constexpr unsigned int kLastIndex = std::numeric_limits<unsigned int>::max();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::out_of_range InvalidIndex(long index) {
  return std::out_of_range("Invalid index: " + std::to_string(index));
}
std::out_of_range InvalidIndex(unsigned int index) {
  return std::out_of_range("Invalid index: " + std::to_string(index));
}

// Makes a written file or a directory entry survive a power cut.
void SyncPath(const fs::path& path, bool directory = false) {
  const int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("fsync error: " + path.string() + ": " + detail::ErrnoText());
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc < 0)
    throw std::runtime_error("fsync error: " + path.string() + ": " + detail::ErrnoText());
}

std::ofstream OpenOut(const fs::path& path, std::ios_base::openmode extra) {
  std::ofstream out;
  out.exceptions(Track::Impl::ioExceptions);
  out.open(path.string(), Track::Impl::ioOutputMode | extra);
  return out;
}

std::ifstream OpenIn(const fs::path& path) {
  std::ifstream in;
  in.exceptions(Track::Impl::ioExceptions);
  in.open(path.string(), Track::Impl::ioInputMode);
  return in;
}

}  // namespace

// One kind of entries: record indexes from which each entry applies and the
// offsets of their archives in the WORK data file.
struct Track::Impl::AuxList {
  AuxList(const fs::path& dir, const char* data, const char* db) : dataName(data), dbName(db) {
    work = dir / "WORK" / data;
  }
  std::vector<unsigned int> indexes;
  std::vector<unsigned int> offsets;
  fs::path work;
  const char* dataName;
  const char* dbName;
  bool dirty[2] = {false, false};
};

boost::shared_ptr<Track::Impl> Track::Impl::open(const fs::path& directory,
                                                 boost::shared_ptr<FileManager> file_manager,
                                                 const Options& options) {
  auto impl = boost::make_shared<Impl>(directory, std::move(file_manager), options);
  impl->connectOverwrite();
  return impl;
}

Track::Impl::Impl(const fs::path& directory, boost::shared_ptr<FileManager> file_manager,
                  const Options& options)
    : mDirectory(directory),
      mCopyDir{directory / "TRUE", directory / "FALSE"},
      mWorkDir(directory / "WORK"),
      mTmpFile(directory / "TMP"),
      mId(boost::lexical_cast<unsigned int>(directory.filename().string())),
      mOptions(options),
      mpFormats(std::make_unique<AuxList>(directory, "FORMATS", "FORMATDB")),
      mpInfos(std::make_unique<AuxList>(directory, "INFOS", "INFODB")),
      mpFileManager(std::move(file_manager)) {
  fs::create_directories(mCopyDir[kTrue]);
  fs::create_directories(mCopyDir[kFalse]);
  fs::create_directories(mWorkDir);
  load();
  startWriter();
}

Track::Impl::~Impl() {
  try {
    {
      Lock lock(mLock);
      mStopWriter = true;
    }
    mWakeUp.notify_all();
    if (mWriter.joinable())
      mWriter.join();
    mOverwriteConnection.disconnect();
  } catch (...) {
  }
}

void Track::Impl::startWriter() {
  boost::thread::attributes attrs;
  attrs.set_stack_size(51200);
  mWriter = boost::thread(attrs, [this] { threadFunction(); });
}

void Track::Impl::connectOverwrite() {
  // The slot holds the track alive while it runs, and finds nothing once the
  // track is gone: disconnecting does not wait for a slot already running.
  boost::weak_ptr<Impl> weak = shared_from_this();
  mOverwriteConnection =
      mpFileManager->connectToOverwriteSignal([weak](unsigned int first, unsigned int end) {
        if (auto self = weak.lock())
          self->onOverwriteSignal(first, end);
      });
}

// --- loading ---

void Track::Impl::load() {
  Lock lock(mLock);
  const fs::path marker[2] = {mCopyDir[kTrue] / "COMMIT", mCopyDir[kFalse] / "COMMIT"};
  const bool has[2] = {fs::exists(marker[kTrue]), fs::exists(marker[kFalse])};
  if (has[kTrue] && has[kFalse]) {
    const Copy first =
        fs::last_write_time(marker[kTrue]) >= fs::last_write_time(marker[kFalse]) ? kTrue : kFalse;
    try {
      loadCopy(first);
    } catch (...) {
      mTOC.clear();
      mpFormats->indexes.clear();
      mpFormats->offsets.clear();
      mpInfos->indexes.clear();
      mpInfos->offsets.clear();
      loadCopy(first == kTrue ? kFalse : kTrue);
    }
  } else if (has[kTrue]) {
    loadCopy(kTrue);
  } else if (has[kFalse]) {
    loadCopy(kFalse);
  }
}

void Track::Impl::loadCopy(Copy copy) {
  const fs::path toc = mCopyDir[copy] / "TOC";
  if (fs::exists(toc))
    loadTOC(toc);
  loadAux(*mpFormats, copy);
  loadAux(*mpInfos, copy);
  // Entries of records the copy does not name collapse into one at its end,
  // so that they apply to the records appended next.
  const auto n = static_cast<unsigned int>(mTOC.size());
  eraseAuxDataRange(*mpFormats, n, kLastIndex);
  eraseAuxDataRange(*mpInfos, n, kLastIndex);
  validateDB();
  mNextCopyIsTrue = copy == kFalse;
  // The other copy may be older than what was loaded: every kind goes to it
  // at its next commit, so that a renewed marker never names stale files.
  for (int c = 0; c < 2; ++c) {
    mTocDirty[c] = true;
    mpFormats->dirty[c] = true;
    mpInfos->dirty[c] = true;
  }
}

void Track::Impl::loadTOC(const fs::path& file) {
  std::ifstream in = OpenIn(file);
  detail::CheckSignature(in);
  boost::archive::binary_iarchive ar(in);
  std::vector<unsigned int> toc;
  detail::LoadBounded(ar, toc, detail::FileSizeOf(file.string()));
  mTOC.swap(toc);
}

void Track::Impl::loadAux(AuxList& list, Copy copy) {
  const fs::path db = mCopyDir[copy] / list.dbName;
  const fs::path data = mCopyDir[copy] / list.dataName;
  if (!fs::exists(db) && !fs::exists(data))
    return;
  std::vector<unsigned int> indexes, offsets;
  {
    std::ifstream in = OpenIn(db);
    detail::CheckSignature(in);
    boost::archive::binary_iarchive ar(in);
    const std::uint64_t size = detail::FileSizeOf(db.string());
    detail::LoadBounded(ar, indexes, size);
    detail::LoadBounded(ar, offsets, size);
  }
  // Lookups rely on parallel lists of increasing indexes, and compaction on
  // increasing offsets inside the data file.
  if (indexes.size() != offsets.size())
    throw corrupt_data_error("Corrupt data");
  const std::uint64_t data_size = detail::FileSizeOf(data.string());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (offsets[i] >= data_size)
      throw corrupt_data_error("Corrupt data");
    if (i > 0 && (indexes[i] <= indexes[i - 1] || offsets[i] <= offsets[i - 1])) {
      throw corrupt_data_error("Corrupt data");
    }
  }
  fs::copy_file(data, list.work, fs::copy_options::overwrite_existing);
  list.indexes.swap(indexes);
  list.offsets.swap(offsets);
}

void Track::Impl::validateDB() {
  Lock lock(mLock);
  auto held = [this](unsigned int chunk) { return mpFileManager->isValidIndex(chunk); };
  const auto first = std::find_if(mTOC.begin(), mTOC.end(), held);
  if (first == mTOC.end()) {
    mTOC.clear();
    eraseAuxDataRange(*mpFormats, 0, kLastIndex);
    eraseAuxDataRange(*mpInfos, 0, kLastIndex);
    return;
  }
  const auto k = static_cast<unsigned int>(first - mTOC.begin());
  mTOC.erase(mTOC.begin(), first);
  eraseAuxDataRange(*mpFormats, 0, k);
  eraseAuxDataRange(*mpInfos, 0, k);
  const auto last = std::find_if(mTOC.rbegin(), mTOC.rend(), held);
  const auto n = static_cast<unsigned int>(mTOC.rend() - last);
  if (n != mTOC.size()) {
    mTOC.resize(n);
    eraseAuxDataRange(*mpFormats, n, kLastIndex);
    eraseAuxDataRange(*mpInfos, n, kLastIndex);
  }
}

// --- commits ---

std::size_t Track::Impl::tocEndOnDisk() const {
  const auto last = mpFileManager->lastChunkOnDisk();
  if (!last)
    return 0;
  // Records not yet on disk form the tail: their chunk numbers follow the
  // newest one on disk (circularly).
  std::size_t end = mTOC.size();
  while (end > 0 && mTOC[end - 1] - *last - 1 < 0x80000000u)
    --end;
  return end;
}

void Track::Impl::saveTOC(Copy copy) {
  const std::size_t end = tocEndOnDisk();
  const std::vector<unsigned int> named(mTOC.begin(),
                                        mTOC.begin() + static_cast<std::ptrdiff_t>(end));
  const fs::path file = mCopyDir[copy] / "TOC";
  {
    std::ofstream out = OpenOut(file, std::ios_base::trunc);
    boost::archive::binary_oarchive ar(out);
    ar << named;
  }
  SyncPath(file);
  // The copy stays behind until every record is on disk.
  mTocDirty[copy] = end != mTOC.size();
}

void Track::Impl::saveAux(const AuxList& list, Copy copy) {
  const fs::path data = mCopyDir[copy] / list.dataName;
  const fs::path db = mCopyDir[copy] / list.dbName;
  if (fs::exists(list.work)) {
    fs::copy_file(list.work, data, fs::copy_options::overwrite_existing);
  } else {
    OpenOut(data, std::ios_base::trunc).close();
  }
  SyncPath(data);
  {
    std::ofstream out = OpenOut(db, std::ios_base::trunc);
    boost::archive::binary_oarchive ar(out);
    ar << list.indexes;
    ar << list.offsets;
  }
  SyncPath(db);
}

void Track::Impl::commitMarker(Copy copy) {
  const fs::path marker = mCopyDir[copy] / "COMMIT";
  const fs::path other = mCopyDir[copy == kTrue ? kFalse : kTrue] / "COMMIT";
  OpenOut(marker, std::ios_base::trunc).close();
  // The copy written last must rank newer, also for two commits within one
  // second or a clock set back.
  boost::system::error_code ec;
  const std::time_t other_time = fs::last_write_time(other, ec);
  if (!ec && fs::last_write_time(marker) <= other_time)
    fs::last_write_time(marker, other_time + 1);
  SyncPath(marker);
  SyncPath(mCopyDir[copy], true);
}

void Track::Impl::commitDB() {
  Lock lock(mLock);
  if (mErased)
    return;
  const Copy x = mNextCopyIsTrue ? kTrue : kFalse;
  const fs::path marker = mCopyDir[x] / "COMMIT";
  if (fs::remove(marker))
    SyncPath(mCopyDir[x], true);
  if (mTocDirty[x])
    saveTOC(x);
  for (AuxList* list : {mpFormats.get(), mpInfos.get()}) {
    if (list->dirty[x]) {
      saveAux(*list, x);
      list->dirty[x] = false;
    }
  }
  commitMarker(x);
  mNextCopyIsTrue = !mNextCopyIsTrue;
}

void Track::Impl::threadFunction() {
  Lock lock(mLock);
  try {
    while (!mStopWriter) {
      mWakeUp.wait_for(lock, mOptions.dbWriterPeriod, [this] { return mStopWriter; });
      commitDB();
    }
  } catch (const std::exception& e) {
    // Also the final commit at close: no exception ends the process.
    mWriterMessage += e.what();
  } catch (...) {
  }
  mWriterStopped = true;
}

std::string Track::Impl::writerError() const {
  Lock lock(mLock);
  return mWriterStopped ? mWriterMessage : std::string();
}

// --- records and positions ---

bool Track::Impl::isErased() const {
  Lock lock(mLock);
  return mErased;
}

unsigned int Track::Impl::size() const {
  Lock lock(mLock);
  return static_cast<unsigned int>(mTOC.size());
}

bool Track::Impl::isValidIndex(long index) const {
  Lock lock(mLock);
  return !mErased && index >= 0 && static_cast<std::size_t>(index) < mTOC.size();
}

bool Track::Impl::atEndIndex(long index) const {
  Lock lock(mLock);
  return !mErased && index >= 0 && static_cast<std::size_t>(index) == mTOC.size();
}

void Track::Impl::seekg(unsigned int index) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  if (index > mTOC.size())
    throw InvalidIndex(index);
  mCurrentIndex = static_cast<long>(index);
}

void Track::Impl::seekg(std::streampos offset, std::ios_base::seekdir way) {
  Lock lock(mLock);
  const auto delta =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::streamoff>(offset)));
  long target;
  if (way == std::ios_base::beg) {
    target = delta;
  } else if (way == std::ios_base::cur) {
    target = mCurrentIndex < 0 ? mCurrentIndex : mCurrentIndex + delta;
  } else if (way == std::ios_base::end) {
    target = static_cast<long>(size()) + delta;
  } else {
    throw std::runtime_error("Internal error: unknown value for aWay seekdir parameter.");
  }
  seekg(static_cast<unsigned int>(target));
}

long Track::Impl::tellg() const {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  if (!isValidIndex(mCurrentIndex) && !atEndIndex(mCurrentIndex))
    throw InvalidIndex(mCurrentIndex);
  return mCurrentIndex;
}

bool Track::Impl::atEnd() const {
  return atEndIndex(mCurrentIndex);
}

void Track::Impl::append(const BlobRecord& record) {
  Lock lock(mLock);
  if (mWriterStopped)
    throw fatal_write_error(mWriterMessage);
  if (mErased)
    throw erased("Track erased");
  mTOC.push_back(mpFileManager->write(record));
  mTocDirty[kTrue] = mTocDirty[kFalse] = true;
}

void Track::Impl::append(const Blob& record) {
  Lock lock(mLock);
  if (mWriterStopped)
    throw fatal_write_error(mWriterMessage);
  if (mErased)
    throw erased("Track erased");
  mTOC.push_back(mpFileManager->write(record));
  mTocDirty[kTrue] = mTocDirty[kFalse] = true;
}

void Track::Impl::read(BlobRecord& record) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  if (!isValidIndex(mCurrentIndex))
    throw InvalidIndex(mCurrentIndex);
  mpFileManager->read(chunkAt(mCurrentIndex), record);
  ++mCurrentIndex;
}

void Track::Impl::read(Blob& record) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  if (!isValidIndex(mCurrentIndex))
    throw InvalidIndex(mCurrentIndex);
  mpFileManager->read(chunkAt(mCurrentIndex), record);
  ++mCurrentIndex;
}

void Track::Impl::eraseRange(unsigned int first, unsigned int last) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  if (!isValidIndex(static_cast<long>(first)) || first >= last)
    throw InvalidIndex(first);
  const auto end = static_cast<unsigned int>(std::min<std::size_t>(mTOC.size(), last));
  mEraseRangeSignal(first, end);
  mTOC.erase(mTOC.begin() + first, mTOC.begin() + end);
  const auto i = static_cast<unsigned int>(mCurrentIndex);
  if (first <= i) {
    mCurrentIndex =
        i < last ? -1 : static_cast<long>(static_cast<std::int32_t>(i - (last - first)));
  }
  mTocDirty[kTrue] = mTocDirty[kFalse] = true;
  for (AuxList* list : {mpFormats.get(), mpInfos.get()}) {
    if (!list->indexes.empty()) {
      eraseAuxDataRange(*list, first, last);
      list->dirty[kTrue] = list->dirty[kFalse] = true;
    }
  }
}

boost::signals2::connection Track::Impl::connectToEraseRangeSignal(
    const EraseRangeSignal::slot_type& slot) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  return mEraseRangeSignal.connect(slot);
}

void Track::Impl::onOverwriteSignal(unsigned int first, unsigned int end) {
  Lock lock(mLock);
  if (mTOC.empty())
    return;
  unsigned int n = 0;
  while (n < mTOC.size() && FileManager::isBetween(first, end, mTOC[n]))
    ++n;
  if (n != 0)
    eraseRange(0, n);
}

void Track::Impl::eraseYourself() {
  Lock lock(mLock);
  if (mErased)
    return;
  mErased = true;
  mCurrentIndex = -1;
  mTOC.clear();
  fs::remove_all(mDirectory);
}

// --- info and format entries ---

void Track::Impl::checkPosition(long index, bool end_allowed) const {
  if (!isValidIndex(index) && !(end_allowed && atEndIndex(index)))
    throw InvalidIndex(index);
}

std::size_t Track::Impl::findAuxDataFor(const AuxList& list, unsigned int index) const {
  Lock lock(mLock);
  if (mErased || list.indexes.empty())
    return kNone;
  if (!isValidIndex(static_cast<long>(index)) && !atEndIndex(static_cast<long>(index)))
    return kNone;
  const auto it = std::upper_bound(list.indexes.begin(), list.indexes.end(), index);
  if (it == list.indexes.begin())
    return kNone;
  return static_cast<std::size_t>(it - list.indexes.begin()) - 1;
}

template <class T>
void Track::Impl::setAuxData(AuxList& list, const T& value) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  const auto n = static_cast<unsigned int>(mTOC.size());
  if (!list.indexes.empty() && list.indexes.back() == n) {
    list.indexes.pop_back();
    list.offsets.pop_back();
  }
  const auto offset = static_cast<unsigned int>(detail::FileSizeOf(list.work.string()));
  {
    std::ofstream out = OpenOut(list.work, std::ios_base::app);
    boost::archive::binary_oarchive ar(out);
    ar << value;
  }
  list.offsets.push_back(offset);
  list.indexes.push_back(n);
}

template <class T>
void Track::Impl::readAuxData(const AuxList& list, std::size_t entry, T& value) const {
  const unsigned int offset = list.offsets[entry];
  const std::uint64_t size = detail::FileSizeOf(list.work.string());
  if (offset >= size)
    throw corrupt_data_error("Corrupt data");
  std::ifstream in = OpenIn(list.work);
  in.seekg(offset);
  detail::CheckSignature(in);
  boost::archive::binary_iarchive ar(in);
  T loaded;
  detail::LoadBounded(ar, loaded, size - offset);
  value = std::move(loaded);
}

template <class T>
void Track::Impl::setInfo(const T& value) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  setAuxData(*mpInfos, value);
  mpInfos->dirty[kTrue] = mpInfos->dirty[kFalse] = true;
}

template <class T>
void Track::Impl::getInfo(T& value) const {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  checkPosition(mCurrentIndex, true);
  const std::size_t e = findAuxDataFor(*mpInfos, static_cast<unsigned int>(mCurrentIndex));
  if (e == kNone)
    throw std::runtime_error("No info set at index: " + std::to_string(mCurrentIndex));
  readAuxData(*mpInfos, e, value);
}

std::pair<unsigned int, unsigned int> Track::Impl::getInfoRange() const {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  checkPosition(mCurrentIndex, false);
  const std::size_t e = findAuxDataFor(*mpInfos, static_cast<unsigned int>(mCurrentIndex));
  if (e == kNone)
    throw std::runtime_error("No info set at index: " + std::to_string(mCurrentIndex));
  const auto& idx = mpInfos->indexes;
  return {idx[e], e + 1 < idx.size() ? idx[e + 1] : static_cast<unsigned int>(mTOC.size())};
}

std::vector<unsigned int> Track::Impl::getInfoEndpoints() const {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  return mpInfos->indexes;
}

void Track::Impl::setFormat(const DataFormatVersion& format) {
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  setAuxData(*mpFormats, format);
  mpFormats->dirty[kTrue] = mpFormats->dirty[kFalse] = true;
}

DataFormatVersion Track::Impl::getFormat() const {
  DataFormatVersion format;
  Lock lock(mLock);
  if (mErased)
    throw erased("Track erased");
  checkPosition(mCurrentIndex, true);
  const std::size_t e = findAuxDataFor(*mpFormats, static_cast<unsigned int>(mCurrentIndex));
  if (e != kNone)
    readAuxData(*mpFormats, e, format);
  return format;
}

void Track::Impl::eraseAuxDataRange(AuxList& list, unsigned int first, unsigned int last) {
  Lock lock(mLock);
  if (mErased || first >= last)
    return;
  auto& idx = list.indexes;
  auto& off = list.offsets;
  const std::size_t lo =
      static_cast<std::size_t>(std::lower_bound(idx.begin(), idx.end(), first) - idx.begin());
  if (lo == idx.size())
    return;
  const std::size_t hi =
      static_cast<std::size_t>(std::upper_bound(idx.begin(), idx.end(), last) - idx.begin());
  std::size_t s = hi == lo ? lo : hi - 1;
  if (s != lo) {
    // Two or more entries start inside: all but the last go with their bytes.
    const unsigned int cut_from = off[lo];
    const unsigned int cut_to = off[s];
    {
      std::ifstream in = OpenIn(list.work);
      std::ofstream out = OpenOut(mTmpFile, std::ios_base::trunc);
      std::vector<char> head(cut_from);
      if (cut_from > 0) {
        in.read(head.data(), cut_from);
        out.write(head.data(), cut_from);
      }
      in.seekg(cut_to);
      in.exceptions(std::ios_base::badbit);
      out << in.rdbuf();
    }
    fs::rename(mTmpFile, list.work);
    idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(lo),
              idx.begin() + static_cast<std::ptrdiff_t>(s));
    off.erase(off.begin() + static_cast<std::ptrdiff_t>(lo),
              off.begin() + static_cast<std::ptrdiff_t>(s));
    for (std::size_t i = lo; i < off.size(); ++i)
      off[i] -= cut_to - cut_from;
    s = lo;
  }
  const unsigned int d = last - first;
  idx[s] = idx[s] <= last ? first : idx[s] - d;
  for (std::size_t i = s + 1; i < idx.size(); ++i)
    idx[i] -= d;
}

#define VMARK_TRACKVAULT_INSTANTIATE_IMPL_INFO(T)  \
  template void Track::Impl::setInfo<T>(const T&); \
  template void Track::Impl::getInfo<T>(T&) const;
VMARK_TRACKVAULT_INFO_TYPES(VMARK_TRACKVAULT_INSTANTIATE_IMPL_INFO)
#undef VMARK_TRACKVAULT_INSTANTIATE_IMPL_INFO

// --- the handle ---

boost::shared_ptr<Track> Track::create(const CreateKey& key, boost::shared_ptr<Impl> impl) {
  return boost::make_shared<Track>(key, std::move(impl));
}

Track::Track(const CreateKey& /*key*/, boost::shared_ptr<Impl> impl) : mpImpl(std::move(impl)) {}
Track::~Track() = default;

boost::shared_ptr<Track::Impl> Track::getImpl(const ImplKey& /*key*/) const {
  return mpImpl;
}
unsigned int Track::getId() const {
  return mpImpl->getId();
}
unsigned int Track::size() const {
  return mpImpl->size();
}
Track& Track::seekg(unsigned int index) {
  mpImpl->seekg(index);
  return *this;
}
Track& Track::seekg(std::streampos offset, std::ios_base::seekdir way) {
  mpImpl->seekg(offset, way);
  return *this;
}
long Track::tellg() const {
  return mpImpl->tellg();
}
bool Track::atEnd() const {
  return mpImpl->atEnd();
}
Track& Track::operator<<(const BlobRecord& record) {
  mpImpl->append(record);
  return *this;
}
Track& Track::operator<<(const Blob& record) {
  mpImpl->append(record);
  return *this;
}
Track& Track::operator>>(BlobRecord& record) {
  mpImpl->read(record);
  return *this;
}
Track& Track::operator>>(Blob& record) {
  mpImpl->read(record);
  return *this;
}
void Track::eraseRange(unsigned int first, unsigned int last) {
  mpImpl->eraseRange(first, last);
}
boost::signals2::connection Track::connectToEraseRangeSignal(
    const EraseRangeSignal::slot_type& slot) {
  return mpImpl->connectToEraseRangeSignal(slot);
}
void Track::lock() const {
  mpImpl->lock();
}
void Track::unlock() const {
  mpImpl->unlock();
}
bool Track::try_lock() const {
  return mpImpl->try_lock();
}
bool Track::timed_lock(const boost::posix_time::time_duration& relative) const {
  return mpImpl->timed_lock(relative);
}
bool Track::operator<(const Track& other) const {
  return getId() < other.getId();
}
std::pair<unsigned int, unsigned int> Track::getInfoRange() const {
  return mpImpl->getInfoRange();
}
std::vector<unsigned int> Track::getInfoEndpoints() const {
  return mpImpl->getInfoEndpoints();
}
void Track::setFormat(const DataFormatVersion& format) {
  mpImpl->setFormat(format);
}
DataFormatVersion Track::getFormat() const {
  return mpImpl->getFormat();
}

template <class T>
void Track::setInfo(const T& value) {
  mpImpl->setInfo(value);
}
template <class T>
void Track::getInfo(T& value) const {
  mpImpl->getInfo(value);
}

#define VMARK_TRACKVAULT_INSTANTIATE_TRACK_INFO(T) \
  template void Track::setInfo<T>(const T&);       \
  template void Track::getInfo<T>(T&) const;
VMARK_TRACKVAULT_INFO_TYPES(VMARK_TRACKVAULT_INSTANTIATE_TRACK_INFO)
#undef VMARK_TRACKVAULT_INSTANTIATE_TRACK_INFO

}  // namespace vmark::trackvault
