#include "vmark/trackvault/FileManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "BlockImages.h"
#include "StoreTestSupport.h"

namespace vmark::trackvault {
namespace {

using testing::BlockImage;
using testing::GetU32;
using ::testing::HasSubstr;
using testing::Owned;
using testing::Payload;
using testing::ReadSlot;
using testing::ReadText;
using testing::TempDir;
using testing::WriteSlot;

constexpr std::uint32_t kMiB = 1u << 20;

FileManager::Options Ring(std::uint32_t files, std::uint32_t blocks) {
  FileManager::Options o;
  o.numFiles = files;
  o.blocksPerFile = blocks;
  return o;
}

template <class E, class F>
void ExpectThrowWithMessage(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// Header fields of a slot on disk: marker, count, first chunk number.
struct SlotHead {
  std::uint32_t marker, count, first, trailing;
};
SlotHead HeadOf(const std::filesystem::path& dir, unsigned file, unsigned slot) {
  const auto head = ReadSlot(dir, file, slot, 0, 16);
  const auto tail = ReadSlot(dir, file, slot, Block::size - 4, 4);
  return {GetU32(head, 0), GetU32(head, 8), GetU32(head, 12), GetU32(tail, 0)};
}

TEST(FileManagerTest, SizesTheRingFromCapacityAndPercentage) {
  const struct {
    std::uint64_t capacity;
    unsigned percent;
    std::uint32_t files;
  } kCases[] = {
      {8000000000ull, 80, 5},
      {8000000000ull, 13, 0},
      {1ull << 30, 100, 1},
      {(1ull << 30) - 1, 100, 0},
      {512000000000ull, 98, 254},  // 467 files would wrap the 8-bit
                                   // file number
      {64000000000ull, 98, 58},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.capacity << " at " << c.percent);
    EXPECT_EQ(FileManager::initNumFiles(c.capacity, c.percent), c.files);
  }
}

TEST(FileManagerTest, RefusesAShareWithoutAWholeFile) {
  TempDir dir;
  ExpectThrowWithMessage<max_percent_disk_usage_error>(
      [&] { FileManager fm(dir.path().string(), 0u); }, "MaxPercentDiskUsage too small.");
}

TEST(FileManagerTest, IsBetweenComparesCircularly) {
  const struct {
    std::uint32_t first, end, n;
    bool expected;
  } kCases[] = {
      {1, 5, 1, true},           {1, 5, 5, false},
      {1, 5, 0, false},          {0xfffffffe, 2, 0xffffffff, true},
      {0xfffffffe, 2, 1, true},  {0xfffffffe, 2, 2, false},
      {0xfffffffe, 2, 5, false}, {7, 7, 7, false},
      {7, 7, 8, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.end << " " << c.n);
    EXPECT_EQ(FileManager::isBetween(c.first, c.end, c.n), c.expected);
  }
}

TEST(FileManagerTest, EmptyStoreNumbersFromOneAndReadsBackAtOnce) {
  TempDir dir;
  FileManager fm(dir.path().string(), Ring(1, 4));
  EXPECT_FALSE(fm.isValidIndex(0));
  EXPECT_FALSE(fm.lastChunkOnDisk().has_value());
  EXPECT_EQ(fm.write(Owned("one")), 1u);
  EXPECT_EQ(fm.write(Owned("two")), 2u);
  EXPECT_FALSE(fm.isValidIndex(0));
  EXPECT_TRUE(fm.isValidIndex(2));
  EXPECT_FALSE(fm.isValidIndex(3));
  EXPECT_EQ(ReadText(fm, 1), "one");  // from the current block
  ExpectThrowWithMessage<std::runtime_error>([&] { ReadText(fm, 3); }, "No chunk found at index.");

  fm.flush();
  EXPECT_EQ(fm.lastChunkOnDisk(), 2u);
  EXPECT_EQ(ReadText(fm, 2), "two");  // from disk
  const SlotHead h = HeadOf(dir.path(), 0, 0);
  EXPECT_EQ(h.marker, 0u);
  EXPECT_EQ(h.trailing, 0u);
  EXPECT_EQ(h.count, 2u);
  EXPECT_FALSE(fm.isValidIndex(0));
}

TEST(FileManagerTest, The702ndSmallRecordStartsABlock) {
  TempDir dir;
  {
    FileManager fm(dir.path().string(), Ring(1, 4));
    for (int i = 1; i <= 702; ++i)
      ASSERT_EQ(fm.write(Owned("r" + std::to_string(i))), unsigned(i));
    fm.flush();
    EXPECT_EQ(ReadText(fm, 701), "r701");
    EXPECT_EQ(ReadText(fm, 702), "r702");
  }
  EXPECT_EQ(HeadOf(dir.path(), 0, 0).count, 701u);
  const SlotHead second = HeadOf(dir.path(), 0, 1);
  EXPECT_EQ(second.count, 1u);
  EXPECT_EQ(second.first, 702u);
  EXPECT_EQ(second.marker, 1u);
}

TEST(FileManagerTest, LargestBlobFillsABlockAlone) {
  TempDir dir;
  FileManager fm(dir.path().string(), Ring(1, 4));
  const std::string largest = Payload("big", Block::size - 28);
  fm.write(Owned("before"));
  ExpectThrowWithMessage<max_chunk_size_error>([&] { fm.write(Owned(largest + "x")); },
                                               "Chunk too big for block size.");
  EXPECT_EQ(fm.write(Owned(largest)), 2u);  // one number used: the failed append took none
  EXPECT_EQ(fm.write(Owned("after")), 3u);
  fm.flush();
  EXPECT_EQ(ReadText(fm, 2), largest);
  EXPECT_EQ(HeadOf(dir.path(), 0, 1).count, 1u);
  EXPECT_EQ(ReadText(fm, 3), "after");
}

TEST(FileManagerTest, BlobWithoutDataStoresNothing) {
  TempDir dir;
  FileManager fm(dir.path().string(), Ring(1, 4));
  EXPECT_THROW(fm.write(Blob(nullptr, 5)), std::length_error);
  EXPECT_EQ(fm.write(Owned("a")), 1u);
}

// Appends records of `size` bytes, `per_block` to a block, for `blocks`
// blocks, waiting for each block to reach the disk.
std::vector<unsigned> FillBlocks(FileManager& fm, int blocks, int per_block, std::uint32_t size,
                                 const std::string& tag) {
  std::vector<unsigned> chunks;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < per_block; ++i) {
      chunks.push_back(fm.write(Owned(Payload(tag + std::to_string(chunks.size()), size))));
    }
    fm.flush();
  }
  return chunks;
}

TEST(FileManagerTest, FullRingAnnouncesTheOldestBlockBeforeReusingIt) {
  TempDir dir;
  FileManager fm(dir.path().string(), Ring(1, 2));
  std::vector<std::pair<unsigned, unsigned>> signals;
  std::vector<std::string> seen_during_signal;
  fm.connectToOverwriteSignal([&](unsigned first, unsigned end) {
    signals.emplace_back(first, end);
    seen_during_signal.push_back(ReadText(fm, first).substr(0, 3));
  });
  const auto chunks = FillBlocks(fm, 2, 3, kMiB, "c");
  EXPECT_TRUE(signals.empty());
  FillBlocks(fm, 1, 3, kMiB, "d");
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0], std::make_pair(1u, 4u));
  EXPECT_EQ(seen_during_signal[0], "c0:");
  for (unsigned n : {1u, 2u, 3u}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(fm.isValidIndex(n));
    ExpectThrowWithMessage<std::runtime_error>([&] { ReadText(fm, n); },
                                               "No chunk found at index.");
  }
  EXPECT_EQ(ReadText(fm, 4).substr(0, 3), "c3:");
  EXPECT_EQ(ReadText(fm, 9).substr(0, 3), "d2:");
  EXPECT_EQ(HeadOf(dir.path(), 0, 0).first, 7u);
}

TEST(FileManagerTest, ReopeningAfterAWrapContinuesAfterTheNewestBlock) {
  TempDir dir;
  {
    FileManager fm(dir.path().string(), Ring(2, 2));
    FillBlocks(fm, 6, 2, kMiB, "w");  // chunks 1..12; blocks 1, 2 reused
  }
  FileManager fm(dir.path().string(), Ring(2, 2));
  EXPECT_FALSE(fm.isValidIndex(4));
  for (unsigned n = 5; n <= 12; ++n) {
    SCOPED_TRACE(n);
    const std::string tag = "w" + std::to_string(n - 1) + ":";
    EXPECT_EQ(ReadText(fm, n).substr(0, tag.size()), tag);
  }
  EXPECT_EQ(fm.lastChunkOnDisk(), 12u);
  std::vector<std::pair<unsigned, unsigned>> signals;
  fm.connectToOverwriteSignal(
      [&](unsigned first, unsigned end) { signals.emplace_back(first, end); });
  EXPECT_EQ(fm.write(Owned("next")), 13u);
  fm.flush();
  // The newest block lay in file 0 slot 1, so file 1 slot 0 (the oldest) goes next.
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0], std::make_pair(5u, 7u));
  const SlotHead h = HeadOf(dir.path(), 1, 0);
  EXPECT_EQ(h.first, 13u);
  EXPECT_EQ(h.marker, HeadOf(dir.path(), 0, 1).marker + 1);
}

TEST(FileManagerTest, MarkersCountOnAcrossRestarts) {
  TempDir dir;
  for (int run = 0; run < 3; ++run) {
    FileManager fm(dir.path().string(), Ring(1, 4));
    fm.write(Owned("run" + std::to_string(run)));
  }
  for (unsigned slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    const SlotHead h = HeadOf(dir.path(), 0, slot);
    EXPECT_EQ(h.marker, slot);
    EXPECT_EQ(h.trailing, slot);
    EXPECT_EQ(h.first, slot + 1);
  }
}

TEST(FileManagerTest, CleanCloseKeepsTheCurrentBlock) {
  TempDir dir;
  {
    FileManager fm(dir.path().string(), Ring(1, 4));
    for (int i = 1; i <= 10; ++i)
      fm.write(Owned("r" + std::to_string(i)));
  }
  FileManager fm(dir.path().string(), Ring(1, 4));
  EXPECT_EQ(fm.lastChunkOnDisk(), 10u);
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(ReadText(fm, unsigned(i)), "r" + std::to_string(i));
  EXPECT_EQ(fm.write(Owned("r11")), 11u);
}

TEST(FileManagerTest, AcceptsOneTornSlotAndWritesItNext) {
  TempDir dir;
  // A wrapped ring whose write into slot 1 was cut short.
  WriteSlot(dir.path(), 0, 0, BlockImage(4, 9, {"i", "j"}));
  auto torn = BlockImage(5, 11, {"k"});
  testing::PutU32(torn, Block::size - 4, 1);
  WriteSlot(dir.path(), 0, 1, torn);
  WriteSlot(dir.path(), 0, 2, BlockImage(2, 5, {"e", "f"}));
  WriteSlot(dir.path(), 0, 3, BlockImage(3, 7, {"g", "h"}));

  FileManager fm(dir.path().string(), Ring(1, 4));
  EXPECT_FALSE(fm.isValidIndex(4));
  EXPECT_EQ(ReadText(fm, 5), "e");
  EXPECT_EQ(ReadText(fm, 10), "j");
  bool signalled = false;
  fm.connectToOverwriteSignal([&](unsigned, unsigned) { signalled = true; });
  EXPECT_EQ(fm.write(Owned("new")), 11u);
  fm.flush();
  EXPECT_FALSE(signalled);
  const SlotHead h = HeadOf(dir.path(), 0, 1);
  EXPECT_EQ(h.first, 11u);
  EXPECT_EQ(h.marker, 5u);
  EXPECT_EQ(h.trailing, 5u);
  EXPECT_EQ(ReadText(fm, 5), "e");
}

TEST(FileManagerTest, RefusesInconsistentBlocks) {
  auto torn = [](std::uint32_t first) {
    auto image = BlockImage(9, first, {"t"});
    testing::PutU32(image, Block::size - 4, 10);
    return image;
  };
  auto zero_count = BlockImage(3, 3, {"z"});
  testing::PutU32(zero_count, 8, 0);
  auto huge_count = BlockImage(3, 3, {"z"});
  testing::PutU32(huge_count, 8, 5621);
  const struct {
    const char* name;
    std::vector<std::vector<std::uint8_t>> slots;
    const char* message;  // nullptr: opens
  } kCases[] = {
      {"two runs of torn slots",
       {BlockImage(0, 1, {"a"}), torn(2), BlockImage(2, 3, {"c"}), torn(4)},
       "Corrupt data."},
      {"one run of two torn slots",
       {BlockImage(0, 1, {"a"}), torn(2), torn(3), BlockImage(3, 2, {"d"})},
       nullptr},
      {"two breaks in chunk numbers",
       {BlockImage(0, 1, {"a"}), BlockImage(1, 5, {"b"}), BlockImage(2, 9, {"c"})},
       "Corrupt data."},
      {"older part not leading to newer",
       {BlockImage(3, 9, {"a"}), BlockImage(1, 5, {"b"}), BlockImage(2, 6, {"c"})},
       "Corrupt data."},
      {"header without chunks is a torn slot", {BlockImage(0, 1, {"a"}), zero_count}, nullptr},
      {"two damaged headers", {zero_count, BlockImage(1, 2, {"a"}), huge_count}, "Corrupt data"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (unsigned i = 0; i < c.slots.size(); ++i)
      WriteSlot(dir.path(), 0, i, c.slots[i]);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(FileManager(dir.path().string(), Ring(1, 4)));
    } else {
      ExpectThrowWithMessage<corrupt_data_error>(
          [&] { FileManager fm(dir.path().string(), Ring(1, 4)); }, c.message);
    }
  }
}

TEST(FileManagerTest, DamageFoundAfterStartIsCorruptData) {
  const struct {
    const char* name;
    std::size_t at;  // in the image of a block of two chunks
    std::uint32_t value;
  } kCases[] = {
      {"blob length past the block", 4 + 24 + 5, 0xffffff00},
      {"count above the limit", 8, 0x7fffffff},
      {"no chunks", 8, 0},
      {"offset outside the data area", 4 + 8 + 8 + 4, Block::size},
      {"chunk numbers not consecutive", 4 + 8 + 8, 77},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSlot(dir.path(), 0, 0, BlockImage(0, 1, {"a", "b"}));
    FileManager fm(dir.path().string(), Ring(1, 4));
    auto image = BlockImage(0, 1, {"a", "b"});
    testing::PutU32(image, c.at, c.value);
    WriteSlot(dir.path(), 0, 0, image);
    EXPECT_THROW(ReadText(fm, 2), corrupt_data_error);
  }
}

TEST(FileManagerTest, ChunkNumbersWrapPastTheLargest) {
  TempDir dir;
  WriteSlot(dir.path(), 0, 0, BlockImage(0, 0xfffffffe, {"a", "b", "c"}));
  FileManager fm(dir.path().string(), Ring(1, 2));
  EXPECT_EQ(ReadText(fm, 0xfffffffe), "a");
  EXPECT_EQ(ReadText(fm, 0xffffffff), "b");
  EXPECT_EQ(ReadText(fm, 0), "c");
  EXPECT_FALSE(fm.isValidIndex(0xfffffffd));
  EXPECT_EQ(fm.write(Owned("d")), 1u);
  EXPECT_TRUE(fm.isValidIndex(1));
  std::vector<std::pair<unsigned, unsigned>> signals;
  fm.connectToOverwriteSignal(
      [&](unsigned first, unsigned end) { signals.emplace_back(first, end); });
  fm.flush();
  FillBlocks(fm, 1, 1, kMiB, "e");
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0], std::make_pair(0xfffffffeu, 1u));
  EXPECT_FALSE(fm.isValidIndex(0));
  EXPECT_EQ(ReadText(fm, 1), "d");
}

TEST(FileManagerTest, RefusesForeignEntriesNamingThem) {
  const struct {
    const char* name;
    bool directory;
    const char* prefix;  // nullptr: accepted
  } kCases[] = {
      {"sub", true, "Foreign directory found on SD card: "},
      {"7", true, "Foreign directory found on SD card: "},
      {"notes.txt", false, "Foreign file found on SD card: "},
      {"-1", false, "Foreign file found on SD card: "},
      {"4294967296", false, "Foreign file found on SD card: "},
      {"9", false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto entry = dir.path() / c.name;
    if (c.directory) {
      std::filesystem::create_directory(entry);
    } else {
      std::ofstream(entry) << "x";
    }
    if (c.prefix == nullptr) {
      EXPECT_NO_THROW(FileManager(dir.path().string(), Ring(1, 4)));
    } else {
      ExpectThrowWithMessage<foreign_data_error>(
          [&] { FileManager fm(dir.path().string(), Ring(1, 4)); }, c.prefix + entry.string());
    }
  }
}

TEST(FileManagerTest, StalledDiskRefusesAFourthBlockButKeepsAppendsThatFit) {
  TempDir dir;
  FileManager fm(dir.path().string(), Ring(1, 2));
  testing::Gate gate;
  struct OpenOnExit {
    testing::Gate& g;
    ~OpenOnExit() { g.Open(); }
  } open_on_exit{gate};
  std::atomic<bool> stall = false;
  fm.connectToOverwriteSignal([&](unsigned, unsigned) {
    if (stall)
      gate.WaitOpen();
  });
  FillBlocks(fm, 2, 2, 3 * kMiB / 2, "s");  // the ring is full
  stall = true;

  // Two records to a block: the third append finishes the first block, whose
  // write then stalls in the overwrite slot.
  const std::string rec = Payload("q", 3 * kMiB / 2);
  std::vector<unsigned> chunks;
  for (int i = 0; i < 9; ++i) {
    try {
      chunks.push_back(fm.write(Owned(rec)));
    } catch (const max_buffer_size_error& e) {
      EXPECT_STREQ(e.what(), "Too many buffered blocks.");
      break;
    }
    if (chunks.size() == 3) {
      ASSERT_TRUE(gate.WaitForWaiter());
    }
  }
  // Three finished blocks wait; the refused record took no number.
  ASSERT_EQ(chunks.size(), 8u);
  EXPECT_EQ(fm.write(Owned("small")), chunks.back() + 1);
  EXPECT_EQ(ReadText(fm, chunks[0]).substr(0, 2), "q:");  // waiting block
  EXPECT_EQ(ReadText(fm, chunks[5]).substr(0, 2), "q:");
  EXPECT_EQ(ReadText(fm, chunks.back() + 1), "small");

  gate.Open();
  fm.flush();
  EXPECT_EQ(fm.lastChunkOnDisk(), chunks.back() + 1);
  EXPECT_EQ(ReadText(fm, chunks.back() + 1), "small");
}

// Runs `body` in a child process; its exit status is the test's verdict.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
      rc = 98;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileManagerTest, DeadWriterFailsTheAppendThatFinishesABlock) {
  TempDir dir;
  const int rc = RunInChild([&] {
    // Room for one block and a half: the second block write comes up short.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{6 * kMiB, 6 * kMiB};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 10;
    FileManager fm(dir.path().string(), Ring(1, 4));
    std::vector<unsigned> chunks;
    for (int i = 0; i < 2; ++i)
      chunks.push_back(fm.write(Owned(Payload("a", 3 * kMiB / 2))));
    fm.flush();
    for (int i = 0; i < 2; ++i)
      chunks.push_back(fm.write(Owned(Payload("b", 3 * kMiB / 2))));
    // The next append finishes block 2, which the writer then fails to write.
    chunks.push_back(fm.write(Owned(Payload("c", 3 * kMiB / 2))));
    try {
      fm.flush();
      return 11;
    } catch (const fatal_write_error& e) {
      if (std::string(e.what()) != "Disk writer thread died")
        return 12;
    }
    // Records that fit the current block still go in.
    chunks.push_back(fm.write(Owned("small")));
    try {
      for (int i = 0; i < 3; ++i)
        fm.write(Owned(Payload("d", 3 * kMiB / 2)));
      return 13;
    } catch (const fatal_write_error& e) {
      if (std::string(e.what()) != "Disk writer thread died")
        return 14;
    }
    if (ReadText(fm, chunks[0]).substr(0, 2) != "a:")
      return 15;
    if (ReadText(fm, chunks[3]).substr(0, 2) != "b:")
      return 16;
    if (ReadText(fm, chunks[4]).substr(0, 2) != "c:")
      return 17;
    if (ReadText(fm, chunks[5]) != "small")
      return 18;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace vmark::trackvault
