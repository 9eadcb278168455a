#include "vmark/trackvault/TrackReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TrackTestSupport.h"

namespace vmark::trackvault {
namespace {

using namespace testing;  // NOLINT

std::string InvalidIndex(long long i) {
  return "Invalid index: " + std::to_string(i);
}

std::string ReadNext(TrackReader::Impl& r) {
  Blob b;
  r.read(b);
  return Text(b);
}

struct ReaderFixture : ::testing::Test {
  explicit ReaderFixture(FileManager::Options ring = SmallRing()) : s(ring) {}
  void Append(int n) {
    for (int i = 0; i < n; ++i)
      track->append(Owned("r" + std::to_string(next++)));
  }
  boost::shared_ptr<TrackReader::Impl> Reader() {
    return boost::make_shared<TrackReader::Impl>(track, s.fm);
  }
  StoreDirs s;
  boost::shared_ptr<Track::Impl> track = s.OpenTrack(1);
  int next = 0;
};

using TrackReaderTest = ReaderFixture;

TEST_F(TrackReaderTest, NewReaderHasNoPosition) {
  auto r = Reader();
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { r->tellg(); }), InvalidIndex(-1));
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { ReadNext(*r); }), InvalidIndex(-1));
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { r->seekg(std::streamoff(2), std::ios_base::cur); }),
            InvalidIndex(4294967295));
  r->seekg(0u);
  EXPECT_TRUE(r->atEnd());
}

TEST_F(TrackReaderTest, ReadersAndTheTrackKeepTheirOwnPositions) {
  Append(10);
  auto a = Reader();
  auto b = Reader();
  track->seekg(9u);
  a->seekg(2u);
  b->seekg(std::streamoff(-3), std::ios_base::end);
  EXPECT_EQ(ReadNext(*a), "r2");
  EXPECT_EQ(ReadNext(*a), "r3");
  EXPECT_EQ(ReadNext(*b), "r7");
  EXPECT_EQ(a->tellg(), 4);
  EXPECT_EQ(b->tellg(), 8);
  EXPECT_EQ(track->tellg(), 9);
  b->seekg(10u);
  EXPECT_TRUE(b->atEnd());
  Append(1);
  EXPECT_FALSE(b->atEnd());
  EXPECT_EQ(ReadNext(*b), "r10");
  EXPECT_EQ(b->tellg(), 11);
}

TEST_F(TrackReaderTest, ErasedRangesMoveOrDropThePosition) {
  const struct {
    unsigned first, last;
    long before;
    long after;  // -1: no position
  } kCases[] = {
      {0, 5, 3, -1}, {0, 5, 7, 2}, {8, 100, 10, 8}, {8, 100, 4, 4}, {2, 4, 4, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.first << "," << c.last << " at " << c.before);
    StoreDirs s;
    auto t = s.OpenTrack(1);
    for (int i = 0; i < 10; ++i)
      t->append(Owned("r" + std::to_string(i)));
    auto r = boost::make_shared<TrackReader::Impl>(t, s.fm);
    r->seekg(static_cast<unsigned>(c.before));
    Blob expected;
    if (c.before < 10) {
      t->seekg(static_cast<unsigned>(c.before));
      t->read(expected);
    }
    t->eraseRange(c.first, c.last);
    if (c.after < 0) {
      EXPECT_EQ(ThrownText<std::out_of_range>([&] { r->tellg(); }), InvalidIndex(-1));
      continue;
    }
    EXPECT_EQ(r->tellg(), c.after);
    if (c.before < 10) {
      EXPECT_EQ(ReadNext(*r), Text(expected));
    } else {
      EXPECT_TRUE(r->atEnd());
    }
  }
}

TEST_F(TrackReaderTest, LooksUpInfoAtItsPositionAndRestoresTheTrack) {
  Append(2);
  track->setInfo(std::string("from 2"));
  Append(2);
  track->setInfo(std::string("from 4"));
  Append(6);
  track->setFormat(DataFormatVersion("fmt", 3));
  track->seekg(9u);
  auto r = Reader();
  r->seekg(4u);
  std::string v;
  r->getInfo(v);
  EXPECT_EQ(v, "from 4");
  EXPECT_EQ(r->getInfoRange(), std::make_pair(4u, 10u));
  EXPECT_EQ(track->tellg(), 9);
  r->seekg(1u);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { r->getInfo(v); }), "No info set at index: 1");
  EXPECT_EQ(track->tellg(), 9);
  r->seekg(10u);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { r->getInfoRange(); }), InvalidIndex(10));
  EXPECT_EQ(r->getFormat(), DataFormatVersion("fmt", 3));
  EXPECT_EQ(track->tellg(), 9);
  EXPECT_EQ(r->getInfoEndpoints(), (std::vector<unsigned>{2, 4}));
}

TEST_F(TrackReaderTest, ReadersOfAnErasedTrackAreRefused) {
  Append(3);
  auto r = Reader();
  r->seekg(1u);
  track->eraseYourself();
  EXPECT_EQ(ThrownText<erased>([&] { ReadNext(*r); }), "Track erased");
  EXPECT_EQ(ThrownText<erased>([&] { r->seekg(0u); }), "Track erased");
  EXPECT_EQ(ThrownText<erased>([&] { r->tellg(); }), "Track erased");
  EXPECT_EQ(r->size(), 0u);
  EXPECT_FALSE(r->atEnd());
  EXPECT_EQ(ThrownText<erased>([&] { Reader(); }), "Track erased");
}

struct SmallRingReaderTest : ReaderFixture {
  SmallRingReaderTest() : ReaderFixture(SmallRing(1, 2)) {}
};

TEST_F(SmallRingReaderTest, FollowsALiveWriterThroughEveryPlaceARecordLives) {
  auto r = Reader();
  r->seekg(0u);
  int read = 0;
  const std::string pad = Payload("p", 300 << 10);
  // Thirteen records to a block; five blocks wrap the ring of two twice.
  for (int step = 0; step < 20; ++step) {
    for (int i = 0; i < 3; ++i)
      track->append(Owned("r" + std::to_string(next++) + pad));
    if (step % 4 == 3)
      s.fm->flush();
    while (!r->atEnd()) {
      const std::string got = ReadNext(*r);
      ASSERT_EQ(got.substr(0, got.size() - pad.size()), "r" + std::to_string(read));
      ++read;
    }
  }
  EXPECT_EQ(read, next);
  EXPECT_LT(track->size(), static_cast<unsigned>(next));  // the ring wrapped under the reader
}

}  // namespace
}  // namespace vmark::trackvault
