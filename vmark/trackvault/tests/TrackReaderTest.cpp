#include "vmark/trackvault/TrackReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST_F(TrackReaderTest, AReaderWithoutPositionStaysWithoutOneWhateverTheSeek) {
  // Positions are signed 32-bit: a reader without a position that records
  // before it lost is below -1, and a relative seek from there is refused
  // rather than wrapped onto a valid index.
  const struct {
    unsigned erased;       // records erased from the front
    std::int32_t offset;   // then seekg(offset, cur)
    long long position;    // shown by tellg's refusal
    long long target;      // shown by the seek's refusal (unsigned)
  } kCases[] = {
      {0, 1, -1, 4294967295},        {3, 3, -4, 4294967292},       {3, 4, -4, 4294967292},
      {3, 10, -4, 4294967292},       {5, -2, -6, 4294967290},      {5, 6, -6, 4294967290},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.erased << " erased, offset " << c.offset);
    StoreDirs s;
    auto t = s.OpenTrack(1);
    for (int i = 0; i < 10; ++i)
      t->append(Owned("r" + std::to_string(i)));
    auto r = boost::make_shared<TrackReader::Impl>(t, s.fm);
    if (c.erased > 0)
      t->eraseRange(0, c.erased);
    EXPECT_EQ(ThrownText<std::out_of_range>([&] { r->tellg(); }), InvalidIndex(c.position));
    EXPECT_EQ(ThrownText<std::out_of_range>(
                  [&] { r->seekg(std::streamoff(c.offset), std::ios_base::cur); }),
              InvalidIndex(c.target));
    EXPECT_EQ(ThrownText<std::out_of_range>([&] { ReadNext(*r); }), InvalidIndex(c.position));
    EXPECT_FALSE(r->atEnd());
  }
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

// The block store reuses the oldest block of a ring of three while a reader
// keeps going back to the oldest record: a record whose block went between
// taking its chunk number and reading it is an invalid index, never another
// error.
TEST(SmallRingStressTest, ReadsAtTheOldestRecordMeetReusedBlocksAsInvalidIndexes) {
  StoreDirs s(SmallRing(1, 3));
  auto track = s.OpenTrack(1);
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  std::string writer_error;
  std::thread writer([&] {
    const Blob record = Owned(Payload("w", 64 << 10));
    try {
      while (!stop) {
        try {
          track->append(record);
          ++appended;
        } catch (const max_buffer_size_error&) {
          std::this_thread::yield();
        }
      }
    } catch (const std::exception& e) {
      writer_error = e.what();
    }
  });
  auto r = boost::make_shared<TrackReader::Impl>(track, s.fm);
  int reads = 0;
  int gone = 0;
  std::string failure;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (failure.empty() && std::chrono::steady_clock::now() < until) {
    try {
      r->seekg(0u);
      if (r->atEnd())
        continue;
      Blob b;
      r->read(b);
      ++reads;
    } catch (const std::out_of_range&) {
      ++gone;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  stop = true;
  writer.join();
  EXPECT_EQ(failure, "") << reads << " reads, " << gone << " gone";
  EXPECT_EQ(writer_error, "");
  EXPECT_GT(reads, 0);
  // The ring wrapped many times under the reader.
  EXPECT_GT(appended.load(), 10 * 3 * 63);
}

}  // namespace
}  // namespace vmark::trackvault
