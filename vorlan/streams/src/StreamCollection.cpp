#include "tavik/vorlan/StreamCollection.h"

#include <utility>

namespace tavik::vorlan {

StreamCollection::StreamCollection() {
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s)
    video.emplace_back(tMedia::kVideo, s);
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s)
    audio.emplace_back(tMedia::kAudio, s);
}

StreamCollection::StreamCollection(const StreamCollection& other) = default;

StreamCollection& StreamCollection::operator=(StreamCollection other) {
  swap(other);
  return *this;
}

StreamCollection::~StreamCollection() = default;

void StreamCollection::swap(StreamCollection& other) noexcept {
  name.swap(other.name);
  video.swap(other.video);
  audio.swap(other.audio);
}

bool StreamCollection::operator==(const StreamCollection& o) const {
  for (std::size_t i : {0u, 1u, 2u}) {
    if (video.at(i) != o.video.at(i))
      return false;
  }
  // The second audio stream shares the first one's source and target.
  for (std::size_t i : {0u, 2u}) {
    if (audio.at(i) != o.audio.at(i))
      return false;
  }
  return name == o.name;
}

bool StreamCollection::Matches(const StreamCollection& o) const {
  for (std::size_t i : {0u, 1u, 2u}) {
    if (!video.at(i).Matches(o.video.at(i)))
      return false;
  }
  for (std::size_t i : {0u, 2u}) {
    if (!audio.at(i).Matches(o.audio.at(i)))
      return false;
  }
  return name == o.name;
}

}  // namespace tavik::vorlan
