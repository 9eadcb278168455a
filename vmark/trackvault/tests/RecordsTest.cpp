#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BlockImages.h"
#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Block.h"
#include "vmark/trackvault/Errors.h"

namespace vmark::trackvault {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Blob& b) {
  Bytes out(b.numBytes());
  out.resize(b.write(out.data()));
  return out;
}

Bytes Encode(const BlobRecord& r) {
  Bytes out(r.numBytes());
  out.resize(r.write(out.data()));
  return out;
}

std::string Text(const Blob& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// An anonymous file holding `bytes`, positioned at its start.
class MemFile {
 public:
  explicit MemFile(const Bytes& bytes) : fd_(::memfd_create("records", 0)) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~MemFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(RecordsTest, BlobEncodingsMatchTheirByteImages) {
  const std::string abc = "abc";
  const struct {
    const char* name;
    Blob blob;
    Bytes image;
  } kCases[] = {
      {"empty", Blob(), {0, 0, 0, 0}},
      {"abc", Blob(abc.data(), 3), {3, 0, 0, 0, 'a', 'b', 'c'}},
      {"length without data", Blob(nullptr, 0), {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.blob), c.image);
    EXPECT_EQ(c.blob.numBytes(), c.image.size());
    Blob flat;
    EXPECT_EQ(flat.read(c.image.data()), c.image.size());
    EXPECT_EQ(flat.size(), c.blob.size());
    MemFile file(c.image);
    Blob from_fd;
    EXPECT_EQ(from_fd.read(file.fd()), c.image.size());
    EXPECT_EQ(Text(from_fd), Text(flat));
  }
}

TEST(RecordsTest, BlobWithLengthButNoDataRefusesToWrite) {
  const Blob b(nullptr, 5);
  EXPECT_EQ(b.numBytes(), 4u);
  Bytes out(16, 0xee);
  try {
    b.write(out.data());
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "mLength > 0, but mpData == 0");
  }
  std::stringstream s;
  boost::archive::binary_oarchive ar(s);
  EXPECT_THROW(ar << b, std::length_error);
}

TEST(RecordsTest, ReadBlobOwnsItsBytesAndCopiesKeepTheirOwn) {
  const Bytes image = {3, 0, 0, 0, 'x', 'y', 'z'};
  Blob owner;
  owner.read(image.data());
  EXPECT_NE(owner.data(), image.data() + 4);
  EXPECT_EQ(Text(owner), "xyz");

  const Blob copy(owner);  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_NE(copy.data(), owner.data());
  EXPECT_EQ(Text(copy), "xyz");
  Blob assigned;
  assigned = owner;
  EXPECT_NE(assigned.data(), owner.data());
  EXPECT_EQ(Text(assigned), "xyz");

  const std::string outside = "outside";
  const Blob borrower(outside.data(), 7);
  const Blob borrowed_copy(borrower);  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(borrowed_copy.data(), reinterpret_cast<const std::uint8_t*>(outside.data()));

  // A read of length 0 leaves the blob's pointer where it was.
  Blob keeps;
  keeps.read(image.data());
  const std::uint8_t* before = keeps.data();
  const Bytes zero = {0, 0, 0, 0};
  keeps.read(zero.data());
  EXPECT_EQ(keeps.size(), 0u);
  EXPECT_EQ(keeps.data(), before);
}

TEST(RecordsTest, RecordEncodingCountsItsBlobs) {
  EXPECT_EQ(Encode(BlobRecord()), (Bytes{0, 0, 0, 0}));
  const Bytes a(16, 1), b(100, 2);
  BlobRecord r;
  r.emplace_back(a.data(), 16);
  r.emplace_back(b.data(), 100);
  EXPECT_EQ(r.numBytes(), 128u);
  EXPECT_EQ(Encode(r).size(), 128u);
}

TEST(RecordsTest, ReadLimitKeepsLeadingBlobsInEveryForm) {
  const std::string head = "head", body = "payload";
  BlobRecord stored;
  stored.emplace_back(head.data(), 4);
  stored.emplace_back(body.data(), 7);
  const Bytes flat = Encode(stored);
  std::stringstream archive;
  {
    boost::archive::binary_oarchive ar(archive);
    ar << stored;
  }
  const struct {
    std::int32_t limit;
    std::vector<std::string> expected;
    std::uint32_t consumed;
  } kCases[] = {
      {-1, {"head", "payload"}, 4 + 8 + 11},
      {1, {"head"}, 4 + 8},
      {0, {}, 4},
      {5, {"head", "payload"}, 4 + 8 + 11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    auto texts = [](const BlobRecord& r) {
      std::vector<std::string> t;
      for (const Blob& b : r)
        t.push_back(Text(b));
      return t;
    };
    BlobRecord from_flat(c.limit);
    EXPECT_EQ(from_flat.read(flat.data()), c.consumed);
    EXPECT_EQ(texts(from_flat), c.expected);

    MemFile file(flat);
    BlobRecord from_fd(c.limit);
    EXPECT_EQ(from_fd.read(file.fd()), c.consumed);
    EXPECT_EQ(texts(from_fd), c.expected);

    std::stringstream in(archive.str());
    boost::archive::binary_iarchive ar(in);
    BlobRecord loaded(c.limit);
    ar >> loaded;
    EXPECT_EQ(texts(loaded), c.expected);
  }
}

TEST(RecordsTest, ArchiveKeepsBlobsAndVectorsOfBlobs) {
  const std::string a = "first", b;
  std::vector<Blob> saved{Blob(a.data(), 5), Blob(b.data(), 0)};
  std::stringstream s;
  {
    boost::archive::binary_oarchive ar(s);
    ar << saved;
  }
  boost::archive::binary_iarchive ar(s);
  std::vector<Blob> loaded;
  ar >> loaded;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(Text(loaded[0]), "first");
  EXPECT_EQ(loaded[1].size(), 0u);
}

TEST(RecordsTest, DamagedLengthsNeverReadPastTheirBudget) {
  const struct {
    const char* name;
    Bytes image;
    std::uint32_t budget;
  } kCases[] = {
      {"blob length past budget", {0xff, 0xff, 0xff, 0xff}, 64},
      {"blob bytes past budget", {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 11},
      {"length word past budget", {1, 0, 0, 0, 7}, 3},
      {"blob count past budget", {0xff, 0xff, 0xff, 0x7f}, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BlobRecord flat;
    EXPECT_THROW(flat.read(c.image.data(), c.budget), corrupt_data_error);
    MemFile file(c.image);
    BlobRecord from_fd;
    EXPECT_THROW(from_fd.read(file.fd(), c.budget), corrupt_data_error);
  }
}

TEST(RecordsTest, ShortDescriptorReadIsAReadError) {
  MemFile file(Bytes{9, 0, 0, 0, 'a'});
  Blob b;
  try {
    b.read(file.fd());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("read error: "));
  }
}

TEST(RecordsTest, HeaderSizesAndReadBound) {
  BlockHeader h;
  h.addrs().resize(701);
  EXPECT_EQ(h.numBytes(), 5616u);
  h.addrs().resize(702);
  EXPECT_EQ(h.numBytes(), 5624u);

  const struct {
    std::uint32_t count;
    bool ok;
  } kCases[] = {{5620, true}, {5621, false}, {0xffffffff, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    Bytes image(8 + 8 * 5621, 0);
    testing::PutU32(image, 4, c.count);
    BlockHeader flat;
    MemFile file(image);
    BlockHeader from_fd;
    if (c.ok) {
      EXPECT_EQ(flat.read(image.data()), 8 + 8 * c.count);
      EXPECT_EQ(from_fd.read(file.fd()), 8 + 8 * c.count);
      EXPECT_EQ(from_fd.addrs().size(), c.count);
    } else {
      try {
        flat.read(image.data());
        FAIL() << "no exception";
      } catch (const corrupt_data_error& e) {
        EXPECT_STREQ(e.what(), "Corrupt data");
      }
      EXPECT_THROW(from_fd.read(file.fd()), corrupt_data_error);
    }
  }
}

TEST(RecordsTest, ChunkAddressAndHeaderImages) {
  BlockHeader h;
  h.addrs() = {ChunkAddr(7, 0), ChunkAddr(8, 12)};
  Bytes out(h.numBytes());
  h.write(out.data());
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0}));
  BlockHeader back;
  back.read(out.data());
  EXPECT_EQ(back.addrs(), h.addrs());
}

TEST(RecordsTest, OnlySoundHeadersDescribeStoredBlocks) {
  const std::uint32_t area = Block::size - 8 - 24;  // two addresses
  const struct {
    const char* name;
    std::vector<ChunkAddr> addrs;
    bool sound;
  } kCases[] = {
      {"consecutive", {{7, 0}, {8, 12}}, true},
      {"wrapping numbers", {{0xffffffff, 0}, {0, 12}}, true},
      {"no address", {}, false},
      {"gap in numbers", {{7, 0}, {9, 12}}, false},
      {"offset past area", {{7, 0}, {8, area}}, false},
      {"offsets going back", {{7, 12}, {8, 0}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BlockHeader h;
    h.addrs() = c.addrs;
    EXPECT_EQ(h.isSound(), c.sound);
  }
}

TEST(RecordsTest, FinishedBlockHasHeaderRightAlignedAndMarkersAtBothEnds) {
  Block block(0);
  const std::string a = "abc", b = "de";
  const Blob r1(a.data(), 3), r2(b.data(), 2);
  std::uint32_t used = r1.write(block.buffer() + Block::data_offset);
  BlockHeader h;
  h.addrs() = {ChunkAddr(1, 0), ChunkAddr(2, used)};
  used += r2.write(block.buffer() + Block::data_offset + used);
  // Garbage where the zero fill belongs.
  std::memset(block.buffer() + Block::data_offset + used, 0xab, 64);
  block.finish(h, used, 0x01020304);

  EXPECT_EQ(block.imageOffset(), 5620u - 24u);
  const Bytes image(block.image(), block.image() + Block::size);
  EXPECT_EQ(image, testing::BlockImage(0x01020304, 1, {"abc", "de"}));
}

}  // namespace
}  // namespace vmark::trackvault
