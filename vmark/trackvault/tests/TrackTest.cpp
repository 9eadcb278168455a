#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/serialization/string.hpp>
#include <fstream>
#include <sstream>

#include "TrackTestSupport.h"
#include "vmark/trackvault/TrackImpl.h"

namespace vmark::trackvault {
namespace {

using namespace testing;  // NOLINT
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
namespace fs = std::filesystem;

void AppendN(Track::Impl& t, int n, const std::string& tag = "r") {
  const auto base = t.size();
  for (int i = 0; i < n; ++i)
    t.append(Owned(tag + std::to_string(base + i)));
}

std::string InvalidIndex(long long i) {
  return "Invalid index: " + std::to_string(i);
}

TEST(TrackTest, NewTrackHasNoPositionUntilSought) {
  StoreDirs s;
  auto t = s.OpenTrack(3);
  EXPECT_EQ(t->getId(), 3u);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->tellg(); }), InvalidIndex(-1));
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { ReadNext(*t); }), InvalidIndex(-1));
  EXPECT_FALSE(t->atEnd());
  t->seekg(0u);
  EXPECT_TRUE(t->atEnd());
  for (const char* d : {"TRUE", "FALSE", "WORK"})
    EXPECT_TRUE(fs::is_directory(s.db / "3" / d)) << d;
}

TEST(TrackTest, SeeksAcceptValidAndEndIndexes) {
  StoreDirs s;
  auto t = s.OpenTrack(1);
  AppendN(*t, 5);
  const struct {
    const char* name;
    std::function<void(Track::Impl&)> seek;
    long expected;      // position afterwards, when no error
    std::string error;  // "Invalid index: …" or empty
  } kCases[] = {
      {"to the end", [](auto& x) { x.seekg(5u); }, 5, ""},
      {"past the end", [](auto& x) { x.seekg(6u); }, 0, InvalidIndex(6)},
      {"back from the end", [](auto& x) { x.seekg(std::streamoff(-1), std::ios_base::end); }, 4,
       ""},
      {"from the start", [](auto& x) { x.seekg(std::streamoff(2), std::ios_base::beg); }, 2, ""},
      {"before the start", [](auto& x) { x.seekg(std::streamoff(-1), std::ios_base::beg); }, 0,
       InvalidIndex(4294967295)},
      {"relative",
       [](auto& x) {
         x.seekg(1u);
         x.seekg(std::streamoff(3), std::ios_base::cur);
       },
       4, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    t->seekg(0u);
    if (c.error.empty()) {
      c.seek(*t);
      EXPECT_EQ(t->tellg(), c.expected);
    } else {
      EXPECT_EQ(ThrownText<std::out_of_range>([&] { c.seek(*t); }), c.error);
      EXPECT_EQ(t->tellg(), 0);
    }
  }
  t->seekg(5u);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { ReadNext(*t); }), InvalidIndex(5));
  t->seekg(1u);
  EXPECT_EQ(ReadNext(*t), "r1");
  EXPECT_EQ(t->tellg(), 2);
  EXPECT_EQ(ThrownText<std::runtime_error>(
                [&] { t->seekg(std::streamoff(0), std::ios_base::seekdir(7)); }),
            "Internal error: unknown value for aWay seekdir parameter.");
}

TEST(TrackTest, RelativeSeekWithoutPositionFailsAsLargestIndex) {
  StoreDirs s;
  auto t = s.OpenTrack(1);
  AppendN(*t, 2);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->seekg(std::streamoff(1), std::ios_base::cur); }),
            InvalidIndex(4294967295));
}

TEST(TrackTest, EraseRangeSignalsClampedEndAndMovesTheIndex) {
  const struct {
    unsigned first, last;
    long index_before;
    std::pair<unsigned, unsigned> signal;
    unsigned size_after;
    long index_after;
  } kCases[] = {
      {1, 100, 3, {1, 5}, 1, -1}, {1, 100, 5, {1, 5}, 1, -1}, {1, 100, 0, {1, 5}, 1, 0},
      {1, 3, 4, {1, 3}, 3, 2},    {1, 3, 2, {1, 3}, 3, -1},   {0, 5, 5, {0, 5}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.first << "," << c.last << " at " << c.index_before);
    StoreDirs s;
    auto t = s.OpenTrack(1);
    AppendN(*t, 5);
    t->seekg(static_cast<unsigned>(c.index_before));
    std::vector<std::pair<unsigned, unsigned>> signals;
    t->connectToEraseRangeSignal([&](unsigned f, unsigned e) {
      signals.emplace_back(f, e);
      EXPECT_EQ(t->size(), 5u);  // before anything changes
    });
    t->eraseRange(c.first, c.last);
    EXPECT_THAT(signals, ElementsAre(c.signal));
    EXPECT_EQ(t->size(), c.size_after);
    if (c.index_after < 0) {
      EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->tellg(); }), InvalidIndex(-1));
    } else {
      EXPECT_EQ(t->tellg(), c.index_after);
    }
  }
}

TEST(TrackTest, EraseRangeRefusesInvalidFirst) {
  StoreDirs s;
  auto t = s.OpenTrack(1);
  AppendN(*t, 5);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->eraseRange(2, 2); }), InvalidIndex(2));
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->eraseRange(5, 7); }), InvalidIndex(5));
  EXPECT_EQ(t->size(), 5u);
}

std::vector<char> ArchiveOf(const std::string& value) {
  std::ostringstream s;
  {
    boost::archive::binary_oarchive ar(s);
    ar << value;
  }
  const std::string b = s.str();
  return {b.begin(), b.end()};
}

std::vector<char> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A track of `records` records with text info entries set when the track
// held each of `starts` records; the value of each is "v<start>".
boost::shared_ptr<Track::Impl> WithInfos(StoreDirs& s, unsigned records,
                                         std::vector<unsigned> starts) {
  auto t = s.OpenTrack(1);
  for (unsigned i = 0; i <= records; ++i) {
    if (std::find(starts.begin(), starts.end(), i) != starts.end())
      t->setInfo(std::string("v") + std::to_string(i));
    if (i < records)
      t->append(Owned("r" + std::to_string(i)));
  }
  return t;
}

TEST(TrackTest, ErasingRecordsMovesInfoEntries) {
  const struct {
    const char* name;
    std::vector<unsigned> starts;
    unsigned first, last;
    std::vector<unsigned> endpoints;
    std::vector<std::string> kept;  // values left in the data file, in order
  } kCases[] = {
      {"all after the range", {10, 20}, 0, 5, {5, 15}, {"v10", "v20"}},
      {"all before the range", {0, 5}, 7, 9, {0, 5}, {"v0", "v5"}},
      {"one starts at the end", {0, 10}, 3, 10, {0, 3}, {"v0", "v10"}},
      {"compaction", {0, 5, 7, 20}, 3, 10, {0, 3, 13}, {"v0", "v7", "v20"}},
      {"everything", {0, 5, 7, 20}, 0, 4294967295u, {0}, {"v20"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StoreDirs s;
    auto t = WithInfos(s, 25, c.starts);
    t->eraseRange(c.first, c.last);
    EXPECT_EQ(t->getInfoEndpoints(), c.endpoints);
    std::vector<char> expected;
    for (const auto& v : c.kept) {
      const auto a = ArchiveOf(v);
      expected.insert(expected.end(), a.begin(), a.end());
    }
    EXPECT_EQ(FileBytes(s.db / "1" / "WORK" / "INFOS"), expected);
    // Each entry still reads its own value.
    for (std::size_t i = 0; i < c.endpoints.size(); ++i) {
      if (c.endpoints[i] > t->size())
        continue;
      t->seekg(c.endpoints[i]);
      std::string v;
      t->getInfo(v);
      EXPECT_EQ(v, c.kept[c.kept.size() - c.endpoints.size() + i]);
    }
  }
}

TEST(TrackTest, InfoAppliesFromTheNextRecord) {
  StoreDirs s;
  auto t = s.OpenTrack(1);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] {
              std::string v;
              t->getInfo(v);
            }),
            InvalidIndex(-1));
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->getFormat(); }), InvalidIndex(-1));
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->getInfoRange(); }), InvalidIndex(-1));
  AppendN(*t, 10);
  t->setInfo(std::string("first"));
  t->setInfo(std::string("second"));  // replaces: no record in between
  EXPECT_THAT(t->getInfoEndpoints(), ElementsAre(10u));
  EXPECT_EQ(FileBytes(s.db / "1" / "WORK" / "INFOS").size(),
            ArchiveOf("first").size() + ArchiveOf("second").size());
  t->seekg(9u);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] {
              std::string v;
              t->getInfo(v);
            }),
            "No info set at index: 9");
  t->seekg(10u);
  std::string v = "untouched";
  t->getInfo(v);
  EXPECT_EQ(v, "second");
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { t->getInfoRange(); }), InvalidIndex(10));
  AppendN(*t, 3);
  EXPECT_EQ(t->getInfoRange(), std::make_pair(10u, 13u));
  EXPECT_EQ(t->getFormat(), DataFormatVersion("Unversioned", 0));
  t->setFormat(DataFormatVersion("h264", 2));
  t->seekg(13u);
  EXPECT_EQ(t->getFormat(), DataFormatVersion("h264", 2));
  t->seekg(12u);
  EXPECT_EQ(t->getFormat(), DataFormatVersion("Unversioned", 0));
}

TEST(TrackTest, InfoKeepsEveryValueType) {
  StoreDirs s;
  auto t = s.OpenTrack(1);
  t->seekg(0u);
  auto round_trip = [&](auto value) {
    t->setInfo(value);
    decltype(value) back{};
    t->getInfo(back);
    return back == value;
  };
  EXPECT_TRUE(round_trip(3.25L));
  EXPECT_TRUE(round_trip(-7L));
  EXPECT_TRUE(round_trip(L'x'));
  EXPECT_TRUE(round_trip(true));
  EXPECT_TRUE(round_trip(std::string("text")));
  const std::string bytes = "blob";
  Blob blob(bytes.data(), 4);
  t->setInfo(blob);
  Blob back;
  t->getInfo(back);
  EXPECT_EQ(Text(back), "blob");
  t->setInfo(std::vector<Blob>{blob, blob});
  std::vector<Blob> many;
  t->getInfo(many);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(Text(many[1]), "blob");
}

TEST(TrackTest, OverwriteDropsTheLeadingRecordsOfTheReusedBlock) {
  StoreDirs s(SmallRing(1, 2));
  auto a = s.OpenTrack(1);
  auto b = s.OpenTrack(2);
  std::vector<std::pair<unsigned, unsigned>> erased_a;
  a->connectToEraseRangeSignal([&](unsigned f, unsigned e) { erased_a.emplace_back(f, e); });
  const std::string big = Payload("x", 900 << 10);
  for (int i = 0; i < 3; ++i)
    a->append(Owned(big));  // block 1: a0 a1 a2 b0
  b->append(Owned(big));
  s.fm->flush();
  for (int i = 0; i < 3; ++i)
    a->append(Owned(big));  // block 2
  s.fm->flush();
  a->seekg(4u);
  a->append(Owned("tail"));
  s.fm->flush();  // block 3 reuses block 1
  EXPECT_THAT(erased_a, ElementsAre(std::make_pair(0u, 3u)));
  EXPECT_EQ(a->size(), 4u);
  EXPECT_EQ(a->tellg(), 1);
  EXPECT_EQ(b->size(), 0u);
  a->seekg(3u);
  EXPECT_EQ(ReadNext(*a), "tail");
}

TEST(TrackTest, OverwriteDropsRecordsOnBothSidesOfTheChunkNumberWrap) {
  StoreDirs s(SmallRing(1, 2));
  s.fm.reset();
  WriteSlot(s.data, 0, 0, BlockImage(0, 0xfffffffe, {"a", "b", "c"}));
  // A committed copy naming those chunks.
  const fs::path dir = s.db / "1";
  fs::create_directories(dir / "TRUE");
  {
    std::ofstream out(dir / "TRUE" / "TOC", std::ios::binary);
    boost::archive::binary_oarchive ar(out);
    ar << std::vector<unsigned>{0xfffffffe, 0xffffffff, 0};
  }
  std::ofstream(dir / "TRUE" / "COMMIT").close();
  s.Open(SmallRing(1, 2));
  auto t = s.OpenTrack(1);
  ASSERT_EQ(t->size(), 3u);
  t->seekg(0u);
  EXPECT_EQ(ReadNext(*t), "a");
  std::vector<std::pair<unsigned, unsigned>> erased;
  t->connectToEraseRangeSignal([&](unsigned f, unsigned e) { erased.emplace_back(f, e); });
  t->append(Owned(Payload("d", 3 << 20)));
  s.fm->flush();
  t->append(Owned(Payload("e", 3 << 20)));
  s.fm->flush();
  EXPECT_THAT(erased, ElementsAre(std::make_pair(0u, 3u)));
  t->seekg(0u);
  EXPECT_EQ(ReadNext(*t).substr(0, 2), "d:");
}

// --- commits ---

struct stat StatOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st;
}

TEST(TrackTest, CommitsAlternateAndRewriteOnlyWhatChanged) {
  StoreDirs s;
  auto t = s.OpenTrack(1);
  const fs::path dir = s.db / "1";
  AppendN(*t, 3);
  s.fm->flush();
  t->commitDB();
  EXPECT_TRUE(fs::exists(dir / "TRUE" / "COMMIT"));
  EXPECT_FALSE(fs::exists(dir / "FALSE" / "COMMIT"));
  t->commitDB();
  EXPECT_TRUE(fs::exists(dir / "FALSE" / "COMMIT"));
  const auto toc_before = StatOf(dir / "TRUE" / "TOC");
  const auto marker_before = fs::last_write_time(dir / "TRUE" / "COMMIT");
  t->commitDB();  // TRUE again, nothing changed
  const auto toc_after = StatOf(dir / "TRUE" / "TOC");
  EXPECT_EQ(toc_after.st_mtim.tv_nsec, toc_before.st_mtim.tv_nsec);
  EXPECT_EQ(toc_after.st_mtim.tv_sec, toc_before.st_mtim.tv_sec);
  // The marker written last ranks newer, even within one second.
  EXPECT_GT(fs::last_write_time(dir / "TRUE" / "COMMIT"),
            fs::last_write_time(dir / "FALSE" / "COMMIT"));
  EXPECT_GE(fs::last_write_time(dir / "TRUE" / "COMMIT"), marker_before);
}

TEST(TrackTest, CommitNamesOnlyRecordsOnDisk) {
  StoreDirs s;
  const fs::path dir = s.db / "1";
  {
    auto t = s.OpenTrack(1);
    AppendN(*t, 2);
    s.fm->flush();
    AppendN(*t, 2);  // still in the current block
    t->commitDB();
    t->commitDB();
    for (const char* copy : {"TRUE", "FALSE"}) {
      std::ifstream in(dir / copy / "TOC", std::ios::binary);
      boost::archive::binary_iarchive ar(in);
      std::vector<unsigned> toc;
      ar >> toc;
      EXPECT_THAT(toc, ElementsAre(1u, 2u)) << copy;
    }
    s.fm->flush();
  }  // the final commit names all four
  s.Open();
  auto t = s.OpenTrack(1);
  EXPECT_EQ(t->size(), 4u);
  t->seekg(3u);
  EXPECT_EQ(ReadNext(*t), "r3");
}

void Touch(const fs::path& p, std::time_t when) {
  std::ofstream(p).close();
  boost::filesystem::last_write_time(p.string(), when);
}

TEST(TrackTest, LoadsTheNewerCopyAndFallsBack) {
  const struct {
    const char* name;
    int true_age, false_age;  // seconds before now; -1: no marker
    bool damage_true_toc;
    std::vector<std::string> expected;
  } kCases[] = {
      {"equal times favour TRUE", 5, 5, false, {"t0", "t1"}},
      {"FALSE newer", 9, 5, false, {"f0"}},
      {"TRUE unreadable", 5, 9, true, {"f0"}},
      {"only FALSE", -1, 9, false, {"f0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StoreDirs s;
    std::vector<unsigned> chunks;
    for (const char* r : {"f0", "t0", "t1"})
      chunks.push_back(s.fm->write(Owned(r)));
    s.fm->flush();
    const fs::path dir = s.db / "1";
    auto put = [&](const char* copy, std::vector<unsigned> toc, int age) {
      fs::create_directories(dir / copy);
      {
        std::ofstream out(dir / copy / "TOC", std::ios::binary);
        boost::archive::binary_oarchive ar(out);
        ar << toc;
      }
      if (age >= 0)
        Touch(dir / copy / "COMMIT", std::time(nullptr) - age);
    };
    put("TRUE", {chunks[1], chunks[2]}, c.true_age);
    put("FALSE", {chunks[0]}, c.false_age);
    if (c.damage_true_toc)
      std::ofstream(dir / "TRUE" / "TOC") << "garbage";
    auto t = s.OpenTrack(1);
    std::vector<std::string> got;
    t->seekg(0u);
    while (!t->atEnd())
      got.push_back(ReadNext(*t));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TrackTest, ARestartNeverRevivesAnOlderCopy) {
  StoreDirs s;
  {
    auto t = s.OpenTrack(1);
    AppendN(*t, 1);
    s.fm->flush();
    t->commitDB();  // TRUE: r0
    t->commitDB();  // FALSE: r0
    AppendN(*t, 1);
    s.fm->flush();
    t->commitDB();  // TRUE: r0 r1
  }                 // the final commit: FALSE: r0 r1
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    auto t = s.OpenTrack(1);
    EXPECT_EQ(t->size(), 2u);
    t->commitDB();  // no appends: the other copy still gets the loaded state
  }
  auto t = s.OpenTrack(1);
  EXPECT_EQ(t->size(), 2u);
}

TEST(TrackTest, DeadDbWriterFailsAppendsWithItsCause) {
  StoreDirs s;
  TrackOptions fast;
  fast.dbWriterPeriod = std::chrono::milliseconds(20);
  auto t = s.OpenTrack(1, fast);
  // A directory where the TOC file belongs makes the commit of TRUE fail.
  fs::create_directories(s.db / "1" / "TRUE" / "TOC" / "x");
  AppendN(*t, 1);
  ASSERT_TRUE(WaitFor([&] { return !t->writerError().empty(); }));
  const std::string text = ThrownText<fatal_write_error>([&] { AppendN(*t, 1); });
  EXPECT_THAT(text, StartsWith("DB writer thread died with error: "));
  EXPECT_GT(text.size(), std::string("DB writer thread died with error: ").size());
  EXPECT_EQ(text, t->writerError());
}

TEST(TrackTest, ErasedTrackRefusesEverythingButItsId) {
  StoreDirs s;
  auto t = s.OpenTrack(4);
  AppendN(*t, 2);
  t->eraseYourself();
  EXPECT_FALSE(fs::exists(s.db / "4"));
  EXPECT_EQ(t->size(), 0u);
  EXPECT_FALSE(t->atEnd());
  EXPECT_EQ(t->getId(), 4u);
  EXPECT_EQ(ThrownText<erased>([&] { AppendN(*t, 1); }), "Track erased");
  EXPECT_EQ(ThrownText<erased>([&] { t->getInfoEndpoints(); }), "Track erased");
  EXPECT_EQ(ThrownText<erased>([&] { t->seekg(0u); }), "Track erased");
  t->eraseYourself();
  t->commitDB();
  EXPECT_FALSE(fs::exists(s.db / "4"));
}

}  // namespace
}  // namespace vmark::trackvault
