#include "vmark/trackvault/Trackvault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "TrackTestSupport.h"

namespace vmark::trackvault {
namespace {

using namespace testing;  // NOLINT
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

struct Paths {
  TempDir tmp;
  fs::path data = tmp.path() / "data";
  fs::path db = tmp.path() / "db";
  boost::shared_ptr<Trackvault> Open() {
    Trackvault::Options o;
    o.ring = SmallRing(1, 4);
    o.track = Quiet();
    return Trackvault::create(data.string(), db.string(), o);
  }
};

std::vector<unsigned> Ids(const std::vector<boost::weak_ptr<Recording>>& list) {
  std::vector<unsigned> ids;
  for (const auto& w : list)
    ids.push_back(w.lock()->getId());
  return ids;
}

std::vector<unsigned> Ids(const std::vector<boost::weak_ptr<Track>>& list) {
  std::vector<unsigned> ids;
  for (const auto& w : list)
    ids.push_back(w.lock()->getId());
  return ids;
}

TEST(TrackvaultTest, EmptyCardGetsRecordingOneWithTrackOne) {
  Paths p;
  auto store = p.Open();
  EXPECT_TRUE(store->getRecordings().empty());
  auto rec = store->newRecording().lock();
  EXPECT_EQ(rec->getId(), 1u);
  EXPECT_TRUE(fs::is_directory(p.db / "1"));
  auto track = rec->newTrack().lock();
  EXPECT_EQ(track->getId(), 1u);
  EXPECT_TRUE(fs::is_directory(p.db / "1" / "1"));
}

TEST(TrackvaultTest, NewIdsFollowTheHighestFreeName) {
  const struct {
    const char* name;
    std::vector<std::string> dirs, files;
    std::vector<unsigned> loaded;
    unsigned next;
  } kCases[] = {
      {"above the highest", {"1", "2", "5"}, {}, {1, 2, 5}, 6},
      {"a file takes its name", {"1", "5"}, {"6"}, {1, 5}, 7},
      {"leading zeros", {"007"}, {}, {7}, 8},
      {"names that are no number stay", {"3", "abc"}, {}, {3}, 4},
      {"wrap after the largest", {"4294967295"}, {}, {4294967295u}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Paths p;
    for (const auto& d : c.dirs)
      fs::create_directories(p.db / d);
    for (const auto& f : c.files) {
      fs::create_directories(p.db);
      std::ofstream(p.db / f) << "x";
    }
    auto store = p.Open();
    EXPECT_EQ(Ids(store->getRecordings()), c.loaded);
    EXPECT_EQ(store->newRecording().lock()->getId(), c.next);
    for (const auto& d : c.dirs)
      EXPECT_TRUE(fs::exists(p.db / d)) << d;
    if (c.next == 0) {
      EXPECT_EQ(Ids(store->getRecordings()).front(), 0u);
    }
  }
}

TEST(TrackvaultTest, ErasedIdsBelowTheHighestAreNotReused) {
  Paths p;
  for (const char* d : {"1", "2", "5"})
    fs::create_directories(p.db / d);
  auto store = p.Open();
  EXPECT_EQ(store->newRecording().lock()->getId(), 6u);
  store->eraseRecording(6);
  EXPECT_FALSE(fs::exists(p.db / "6"));
  EXPECT_EQ(store->newRecording().lock()->getId(), 6u);
  store->eraseRecording(2);
  EXPECT_EQ(store->newRecording().lock()->getId(), 7u);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { store->eraseRecording(9); }),
            "No recording exists with id: 9");
}

TEST(TrackvaultTest, TrackThatDoesNotLoadIsSkippedAndKeepsItsId) {
  Paths p;
  {
    auto store = p.Open();
    auto rec = store->newRecording().lock();
    for (int i = 0; i < 3; ++i)
      rec->newTrack();
  }
  // Track 3: a committed copy that cannot be read, and no other.
  fs::remove_all(p.db / "1" / "3" / "FALSE");
  fs::create_directories(p.db / "1" / "3" / "FALSE");
  std::ofstream(p.db / "1" / "3" / "TRUE" / "TOC") << "garbage";
  auto store = p.Open();
  auto rec = store->getRecordings().at(0).lock();
  EXPECT_EQ(Ids(rec->getTracks()), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(rec->newTrack().lock()->getId(), 4u);
  EXPECT_TRUE(fs::exists(p.db / "1" / "3"));
}

TEST(TrackvaultTest, ErasedRecordingAnswersOnlyItsId) {
  Paths p;
  auto store = p.Open();
  auto rec = store->newRecording().lock();
  auto track = rec->newTrack().lock();
  *track << Owned("r0");
  auto reader = rec->createReaderForTrack(track->getId());
  store->eraseRecording(rec->getId());
  EXPECT_EQ(rec->getId(), 1u);
  EXPECT_FALSE(fs::exists(p.db / "1"));
  EXPECT_EQ(ThrownText<erased>([&] { rec->getTracks(); }), "Recording erased");
  EXPECT_EQ(ThrownText<erased>([&] { rec->setInfo(1); }), "Recording erased");
  EXPECT_EQ(ThrownText<erased>([&] { rec->newTrack(); }), "Recording erased");
  Blob b;
  EXPECT_EQ(ThrownText<erased>([&] { *reader >> b; }), "Track erased");
  EXPECT_EQ(reader->size(), 0u);
  EXPECT_TRUE(store->getRecordings().empty());
}

TEST(TrackvaultTest, TracksEraseAndReadThroughTheirRecording) {
  Paths p;
  auto store = p.Open();
  auto rec = store->newRecording().lock();
  auto t1 = rec->newTrack().lock();
  auto t2 = rec->newTrack().lock();
  *t2 << Owned("two");
  auto reader = rec->createReaderForTrack(2);
  reader->seekg(0u);
  Blob b;
  *reader >> b;
  EXPECT_EQ(Text(b), "two");
  rec->eraseTrack(1);
  EXPECT_FALSE(fs::exists(p.db / "1" / "1"));
  EXPECT_EQ(Ids(rec->getTracks()), (std::vector<unsigned>{2}));
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { rec->eraseTrack(1); }),
            "No track exists with id: 1");
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { rec->createReaderForTrack(7); }),
            "No track exists with id: 7");
}

TEST(TrackvaultTest, InfoIsReplacedWhole) {
  Paths p;
  auto store = p.Open();
  auto rec = store->newRecording().lock();
  std::string v = "untouched";
  EXPECT_THROW(rec->getInfo(v), std::ios_base::failure);
  EXPECT_EQ(v, "untouched");
  rec->setInfo(std::string("device A"));
  rec->setInfo(std::string("device B"));
  rec->getInfo(v);
  EXPECT_EQ(v, "device B");
  EXPECT_TRUE(fs::exists(p.db / "1" / "INFO"));
  EXPECT_FALSE(fs::exists(p.db / "1" / "TMPINFO"));
  store.reset();
  store = p.Open();
  std::string again;
  store->getRecordings().at(0).lock()->getInfo(again);
  EXPECT_EQ(again, "device B");
}

TEST(TrackvaultTest, RefusesEqualPathsBeforeCreatingAnything) {
  const struct {
    const char* data;
    const char* db;
  } kCases[] = {{"same", "same"}, {"same", "./same/"}, {"a/../same", "same/."}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.data << " " << c.db);
    TempDir tmp;
    EXPECT_EQ(ThrownText<std::runtime_error>([&] {
                Trackvault::create((tmp.path() / c.data).string(), (tmp.path() / c.db).string(),
                                   98u);
              }),
              "Data and DB paths must not be equal.");
    EXPECT_FALSE(fs::exists(tmp.path() / "same"));
  }
}

TEST(TrackvaultTest, RefusesASecondOpeningOfTheSameStore) {
  Paths p;
  auto store = p.Open();
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { p.Open(); }),
            "Recording store already in use: " + p.data.string());
  store.reset();
  EXPECT_NO_THROW(p.Open());
}

TEST(TrackvaultTest, OpeningFinishesErasuresCutShort) {
  Paths p;
  {
    auto store = p.Open();
    store->newRecording().lock()->newTrack();
  }
  fs::create_directories(p.db / ".erase-4" / "1" / "TRUE");
  fs::create_directories(p.db / "1" / ".erase-2" / "WORK");
  auto store = p.Open();
  EXPECT_FALSE(fs::exists(p.db / ".erase-4"));
  EXPECT_FALSE(fs::exists(p.db / "1" / ".erase-2"));
  EXPECT_EQ(Ids(store->getRecordings()), (std::vector<unsigned>{1}));
}

TEST(TrackvaultTest, CleanCloseKeepsEveryRecord) {
  Paths p;
  {
    auto store = p.Open();
    auto track = store->newRecording().lock()->newTrack().lock();
    for (int i = 0; i < 10; ++i)
      *track << Owned("r" + std::to_string(i));
  }
  auto store = p.Open();
  auto rec = store->getRecordings().at(0).lock();
  auto reader = rec->createReaderForTrack(1);
  ASSERT_EQ(reader->size(), 10u);
  reader->seekg(0u);
  for (int i = 0; i < 10; ++i) {
    Blob b;
    *reader >> b;
    EXPECT_EQ(Text(b), "r" + std::to_string(i));
  }
}

}  // namespace
}  // namespace vmark::trackvault
