// An H.264 clip stored NAL unit by NAL unit plays back unchanged.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TrackTestSupport.h"
#include "vmark/trackvault/Trackvault.h"

namespace vmark::trackvault {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr)
    return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr)
    out += buf;
  ::pclose(p);
  return out;
}

std::vector<char> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits an Annex B stream before each start code; every unit keeps its own.
std::vector<std::vector<char>> NalUnits(const std::vector<char>& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::vector<char>> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       s.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

TEST(ReplayTest, StoredClipReadsBackByteForByteAndPlays) {
  TempDir tmp;
  const fs::path clip = tmp.path() / "clip.h264";
  const fs::path back = tmp.path() / "back.h264";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -frames:v 30 -c:v libx264 -g 10 -f "
      "h264 " +
      clip.string() + " 2>&1");
  const auto original = Bytes(clip);
  ASSERT_FALSE(original.empty()) << "ffmpeg made no clip";
  const auto units = NalUnits(original);
  ASSERT_GT(units.size(), 30u);

  Trackvault::Options o;
  o.ring = testing::SmallRing(1, 4);
  o.track = testing::Quiet();
  const auto data = (tmp.path() / "data").string(), db = (tmp.path() / "db").string();
  {
    auto store = Trackvault::create(data, db, o);
    auto track = store->newRecording().lock()->newTrack().lock();
    for (std::size_t i = 0; i < units.size(); ++i) {
      // A record like a sink's: a 16-byte header, then the payload.
      const std::uint32_t header[4] = {static_cast<std::uint32_t>(i), 0, 0, 0};
      BlobRecord r;
      r.emplace_back(header, sizeof header);
      r.emplace_back(units[i].data(), static_cast<std::uint32_t>(units[i].size()));
      *track << r;
    }
  }
  auto store = Trackvault::create(data, db, o);
  auto reader = store->getRecordings().at(0).lock()->createReaderForTrack(1);
  ASSERT_EQ(reader->size(), units.size());
  reader->seekg(0u);
  std::ofstream out(back, std::ios::binary);
  while (!reader->atEnd()) {
    BlobRecord r;
    *reader >> r;
    ASSERT_EQ(r.size(), 2u);
    out.write(reinterpret_cast<const char*>(r[1].data()), r[1].size());
  }
  out.close();
  EXPECT_EQ(Bytes(back), original);
  const std::string count =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
      "csv=p=0 ";
  const std::string frames = Shell(count + back.string());
  EXPECT_EQ(frames, "30\n");
  EXPECT_EQ(frames, Shell(count + clip.string()));
}

}  // namespace
}  // namespace vmark::trackvault
