#include "vmark/trackvault/TrackReader.h"

#include <boost/make_shared.hpp>
#include <mutex>
#include <string>

#include "vmark/trackvault/TrackImpl.h"

namespace vmark::trackvault {
namespace {
using Lock = std::unique_lock<Track::Impl>;
}  // namespace

TrackReader::Impl::Impl(boost::shared_ptr<Track::Impl> track,
                        boost::shared_ptr<FileManager> file_manager)
    : mpTrack(std::move(track)), mpFileManager(std::move(file_manager)) {
  mConnection = mpTrack->connectToEraseRangeSignal(
      [this](unsigned int first, unsigned int end) { onEraseRangeSignal(first, end); });
}

TrackReader::Impl::~Impl() {
  // Under the track's lock: the signal runs only with it held, so no slot of
  // this reader runs after this.
  try {
    Lock lock(*mpTrack);
    mConnection.disconnect();
  } catch (...) {
  }
}

unsigned int TrackReader::Impl::getId() const {
  return mpTrack->getId();
}
unsigned int TrackReader::Impl::size() const {
  return mpTrack->size();
}

void TrackReader::Impl::seekg(unsigned int index) {
  Lock lock(*mpTrack);
  if (mpTrack->isErased())
    throw erased("Track erased");
  if (!mpTrack->isValidIndex(static_cast<long>(index)) &&
      !mpTrack->atEndIndex(static_cast<long>(index))) {
    throw std::out_of_range("Invalid index: " + std::to_string(index));
  }
  mPosition = static_cast<std::int32_t>(index);
}

void TrackReader::Impl::seekg(std::streampos offset, std::ios_base::seekdir way) {
  Lock lock(*mpTrack);
  const auto delta =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::streamoff>(offset)));
  // Positions are signed 32-bit and wrap as such: a reader without a
  // position stays negative whatever the offset.
  const auto add = [](std::uint32_t base, std::int32_t d) {
    return static_cast<std::int32_t>(base + static_cast<std::uint32_t>(d));
  };
  std::int32_t target;
  if (way == std::ios_base::beg) {
    target = delta;
  } else if (way == std::ios_base::cur) {
    target = mPosition < 0 ? mPosition : add(static_cast<std::uint32_t>(mPosition), delta);
  } else if (way == std::ios_base::end) {
    target = add(mpTrack->size(), delta);
  } else {
    throw std::runtime_error("Internal error: unknown value for aWay seekdir parameter.");
  }
  seekg(static_cast<unsigned int>(target));
}

long TrackReader::Impl::tellg() const {
  Lock lock(*mpTrack);
  if (mpTrack->isErased())
    throw erased("Track erased");
  if (!mpTrack->isValidIndex(mPosition) && !mpTrack->atEndIndex(mPosition)) {
    throw std::out_of_range("Invalid index: " + std::to_string(mPosition));
  }
  return mPosition;
}

bool TrackReader::Impl::atEnd() const {
  Lock lock(*mpTrack);
  return mpTrack->atEndIndex(mPosition);
}

template <class R>
void TrackReader::Impl::readRecord(R& record) {
  unsigned int chunk;
  std::int32_t position;
  {
    Lock lock(*mpTrack);
    if (mpTrack->isErased())
      throw erased("Track erased");
    if (!mpTrack->isValidIndex(mPosition))
      throw std::out_of_range("Invalid index: " + std::to_string(mPosition));
    position = mPosition;
    chunk = mpTrack->chunkAt(mPosition);
    ++mPosition;
  }
  // Without the track's lock: playback never holds up recording.
  try {
    mpFileManager->read(chunk, record);
  } catch (const std::runtime_error&) {
    // The block store reused the chunk's block between the look-up and the
    // read: the record is gone as if erased before it, which readers handle
    // as an invalid index (they seek again).
    if (!mpFileManager->isValidIndex(chunk))
      throw std::out_of_range("Invalid index: " + std::to_string(position));
    throw;
  }
}

void TrackReader::Impl::read(BlobRecord& record) {
  readRecord(record);
}
void TrackReader::Impl::read(Blob& record) {
  readRecord(record);
}

// Runs `lookup` with the track moved to this reader's position, then puts
// the track's own index back, also when the lookup throws.
template <class F>
auto TrackReader::Impl::atPosition(F&& lookup) const {
  Lock lock(*mpTrack);
  const long saved = mpTrack->currentIndex();
  mpTrack->seekg(static_cast<unsigned int>(mPosition));
  struct Restore {
    Track::Impl& track;
    long index;
    ~Restore() { track.setCurrentIndex(index); }
  } restore{*mpTrack, saved};
  return lookup(*mpTrack);
}

template <class T>
void TrackReader::Impl::getInfo(T& value) const {
  atPosition([&](Track::Impl& t) { t.getInfo(value); });
}

std::pair<unsigned int, unsigned int> TrackReader::Impl::getInfoRange() const {
  return atPosition([](Track::Impl& t) { return t.getInfoRange(); });
}

DataFormatVersion TrackReader::Impl::getFormat() const {
  return atPosition([](Track::Impl& t) { return t.getFormat(); });
}

std::vector<unsigned int> TrackReader::Impl::getInfoEndpoints() const {
  return mpTrack->getInfoEndpoints();
}

void TrackReader::Impl::onEraseRangeSignal(unsigned int first, unsigned int end) {
  // Called by the track with its lock held, in the old numbering.
  const auto p = static_cast<unsigned int>(mPosition);
  if (first > p)
    return;
  mPosition = p < end ? -1 : static_cast<std::int32_t>(p - (end - first));
}

boost::shared_ptr<TrackReader> TrackReader::create(const CreateKey& key,
                                                   boost::shared_ptr<Impl> impl) {
  return boost::make_shared<TrackReader>(key, std::move(impl));
}
TrackReader::TrackReader(const CreateKey& /*key*/, boost::shared_ptr<Impl> impl)
    : mpImpl(std::move(impl)) {}
TrackReader::~TrackReader() = default;
unsigned int TrackReader::getId() const {
  return mpImpl->getId();
}
unsigned int TrackReader::size() const {
  return mpImpl->size();
}
TrackReader& TrackReader::seekg(unsigned int index) {
  mpImpl->seekg(index);
  return *this;
}
TrackReader& TrackReader::seekg(std::streampos offset, std::ios_base::seekdir way) {
  mpImpl->seekg(offset, way);
  return *this;
}
long TrackReader::tellg() const {
  return mpImpl->tellg();
}
bool TrackReader::atEnd() const {
  return mpImpl->atEnd();
}
TrackReader& TrackReader::operator>>(BlobRecord& record) {
  mpImpl->read(record);
  return *this;
}
TrackReader& TrackReader::operator>>(Blob& record) {
  mpImpl->read(record);
  return *this;
}
template <class T>
void TrackReader::getInfo(T& value) const {
  mpImpl->getInfo(value);
}
std::pair<unsigned int, unsigned int> TrackReader::getInfoRange() const {
  return mpImpl->getInfoRange();
}
DataFormatVersion TrackReader::getFormat() const {
  return mpImpl->getFormat();
}
std::vector<unsigned int> TrackReader::getInfoEndpoints() const {
  return mpImpl->getInfoEndpoints();
}

#define VMARK_TRACKVAULT_INSTANTIATE_READER_INFO(T) \
  template void TrackReader::getInfo<T>(T&) const;  \
  template void TrackReader::Impl::getInfo<T>(T&) const;
VMARK_TRACKVAULT_INFO_TYPES(VMARK_TRACKVAULT_INSTANTIATE_READER_INFO)
#undef VMARK_TRACKVAULT_INSTANTIATE_READER_INFO

}  // namespace vmark::trackvault
