#pragma once

#include <string>
#include <vector>

#include "tavik/vorlan/StreamDescription.h"

namespace tavik::vorlan {

// The streams of one stream configuration: a name and three video and three
// audio descriptions, element n of each with stream type n. The users index
// and change the descriptions in place. A plain value.
class StreamCollection {
 public:
  StreamCollection();
  StreamCollection(const StreamCollection& other);
  StreamCollection& operator=(StreamCollection other);
  ~StreamCollection();
  void swap(StreamCollection& other) noexcept;

  // Video 0, 1, 2 and audio 0 and 2 (audio 1 takes no part), then the names;
  // vectors shorter than that throw std::out_of_range.
  bool operator==(const StreamCollection& other) const;
  bool operator!=(const StreamCollection& other) const { return !(*this == other); }
  // As operator== with StreamDescription::Matches.
  bool Matches(const StreamCollection& other) const;

  std::string name;
  std::vector<StreamDescription> video;
  std::vector<StreamDescription> audio;
};

}  // namespace tavik::vorlan
