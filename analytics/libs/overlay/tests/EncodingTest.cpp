#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/userdata/Arrow.h"
#include "analytics/userdata/Ellipse.h"
#include "analytics/userdata/FilledEllipse.h"
#include "analytics/userdata/FilledPolygon.h"
#include "analytics/userdata/Line.h"
#include "analytics/userdata/Polygon.h"
#include "analytics/userdata/Primitives.h"
#include "analytics/userdata/Text.h"
#include "analytics/userdata/Track.h"

namespace analytics::userdata {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes EncodeOne(const Primitive& primitive) {
  Bytes out(primitive.EncodedSize());
  const int written = primitive.Encode(out.data(), out.size());
  EXPECT_EQ(static_cast<size_t>(written), out.size());
  return out;
}

// A parsed record, as a viewer reads the block.
struct Record {
  int type, id, color;
  std::vector<std::pair<int, int>> points;
  Bytes tail;
};

size_t TailLength(int type, const std::uint8_t* tail) {
  switch (type) {
    case 3: case 5: case 7: case 8: return 1;
    case 6: return 1 + tail[0];
    default: return 0;
  }
}

// Parses a block; false when a record runs past the end.
bool Parse(const Bytes& block, std::vector<Record>& records) {
  size_t at = 0;
  while (at < block.size()) {
    if (at + 3 > block.size()) return false;
    Record r;
    r.type = block[at];
    r.id = block[at + 1];
    const size_t n = block[at + 2];
    at += 3;
    if (at + 4 * n + 1 > block.size()) return false;
    for (size_t i = 0; i < n; ++i, at += 4) {
      r.points.emplace_back(static_cast<std::int16_t>(block[at] << 8 | block[at + 1]),
                            static_cast<std::int16_t>(block[at + 2] << 8 | block[at + 3]));
    }
    r.color = block[at++];
    if (r.type == 6 && at >= block.size()) return false;
    const size_t tail = TailLength(r.type, block.data() + at);
    if (at + tail > block.size()) return false;
    r.tail.assign(block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at + tail));
    at += tail;
    records.push_back(r);
  }
  return true;
}

TEST(EncodingTest, ExamplesEncodeByteForByte) {
  Line line(5, Lime);
  line.SetPoints(Point(100, 200), Point(300, -1));
  EXPECT_EQ(EncodeOne(line),
            (Bytes{0x01, 0x05, 0x02, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x2C, 0xFF, 0xFF, 0x02}));
  Text text;
  text.Location(Point(40, 40));
  text.SetText("abc");
  EXPECT_EQ(EncodeOne(text),
            (Bytes{0x06, 0xFF, 0x01, 0x00, 0x28, 0x00, 0x28, 0x00, 0x03, 0x61, 0x62, 0x63}));
}

TEST(EncodingTest, EveryShapeHasItsTypeLengthAndTail) {
  std::vector<std::unique_ptr<Primitive>> shapes;
  auto polygon = std::make_unique<Polygon>(300, Blue);
  polygon->AddPoint(Point(70000, 65535));
  auto filled = std::make_unique<FilledPolygon>(2, Navy, Yellow);
  filled->AddPoint(Point(1, 2));
  auto ellipse = std::make_unique<Ellipse>(3, Gray);
  ellipse->Center(Point(7, 8));
  auto filled_ellipse = std::make_unique<FilledEllipse>(4, Teal, Silver);
  filled_ellipse->Center(Point(9, 10));
  auto track = std::make_unique<Track>(5, White);
  track->AddPoint(Point(1, 1));
  track->AddPoint(Point(2, 2));
  track->TrackDirection(SouthWest);
  auto arrow = std::make_unique<Arrow>(6, Black, NorthWest);
  arrow->Location(Point(-1, 0));
  const struct {
    Primitive* shape;
    Bytes expected;
  } kCases[] = {
      {polygon.get(), {0x02, 0x2C, 0x01, 0x11, 0x70, 0xFF, 0xFF, 0x01}},
      {filled.get(), {0x03, 0x02, 0x01, 0x00, 0x01, 0x00, 0x02, 0x08, 0x04}},
      {ellipse.get(), {0x04, 0x03, 0x01, 0x00, 0x07, 0x00, 0x08, 0x0B}},
      {filled_ellipse.get(), {0x05, 0x04, 0x01, 0x00, 0x09, 0x00, 0x0A, 0x0C, 0x0F}},
      {track.get(), {0x07, 0x05, 0x02, 0, 1, 0, 1, 0, 2, 0, 2, 0x0E, 0x05}},
      {arrow.get(), {0x08, 0x06, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0D, 0x07}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.shape->Type()));
    EXPECT_EQ(EncodeOne(*c.shape), c.expected);
    Bytes short_buffer(c.expected.size() - 1, 0xAA);
    EXPECT_EQ(c.shape->Encode(short_buffer.data(), short_buffer.size()), 0);
    EXPECT_EQ(short_buffer, Bytes(c.expected.size() - 1, 0xAA));
    EXPECT_EQ(c.shape->Encode(nullptr, 100), 0);
  }
  Line empty_line;
  Point from(5, 5), to(6, 6);
  empty_line.GetPoints(from, to);
  EXPECT_EQ(from, Point());
  EXPECT_EQ(to, Point());
  EXPECT_EQ(EndianReverse16(0x1234), 0x3412);
}

TEST(EncodingTest, ListEncodesRecordsBackToBackAndRefusesShortBuffers) {
  Primitives list;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Encode(nullptr, 0), 0);
  Bytes none(4, 0xAA);
  EXPECT_EQ(list.Encode(none.data(), none.size()), 0);
  list.ClearCmd(true);
  EXPECT_FALSE(list.Empty());

  auto* line = new Line(5, Lime);
  line->SetPoints(Point(100, 200), Point(300, -1));
  auto* text = new Text(-1, Red, "abc");
  text->Location(Point(40, 40));
  list.Add(line);
  list.Add(nullptr);
  list.Add(text);
  EXPECT_EQ(list.Size(), 2u);
  const int required = list.Encode(nullptr, 100);
  EXPECT_EQ(required, 24);
  Bytes buffer(static_cast<size_t>(required) - 1, 0xAA);
  EXPECT_EQ(list.Encode(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(buffer, Bytes(buffer.size(), 0xAA));
  buffer.assign(static_cast<size_t>(required), 0xAA);
  EXPECT_EQ(list.Encode(buffer.data(), buffer.size()), required);
  EXPECT_EQ(buffer.back(), 0x63);
  std::vector<Record> records;
  ASSERT_TRUE(Parse(buffer, records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].type, 1);
  EXPECT_EQ(records[1].tail, (Bytes{3, 'a', 'b', 'c'}));

  Line outside;
  list.Remove(&outside);
  list.Remove(text);
  EXPECT_EQ(list.Size(), 1u);
  delete text;
  list.SetHasBuildBackground(true);
  list.DeleteAll();
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_TRUE(list.ClearCmd());
  EXPECT_FALSE(list.HasBuildBackground());
}

TEST(EncodingTest, OversizedPolygonsAndTextsAreCutSoTheBlockParses) {
  Primitives list;
  auto* polygon = new Polygon(1, Red);
  for (int i = 0; i < 300; ++i) {
    polygon->AddPoint(Point(i, 2 * i));
  }
  auto* text = new Text(2, Blue, std::string(300, 'z'));
  text->Location(Point(1, 1));
  auto* after = new Ellipse(3, Lime);
  after->Center(Point(9, 9));
  list.Add(polygon);
  list.Add(text);
  list.Add(after);
  const int required = list.Encode(nullptr, 0);
  EXPECT_EQ(required, (4 * 255 + 4) + (4 + 4 + 1 + 255) + 8);
  Bytes buffer(static_cast<size_t>(required));
  ASSERT_EQ(list.Encode(buffer.data(), buffer.size()), required);
  std::vector<Record> records;
  ASSERT_TRUE(Parse(buffer, records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].points.size(), 255u);
  EXPECT_EQ(records[0].points.back(), std::make_pair(254, 508));
  EXPECT_EQ(records[1].tail.size(), 256u);
  EXPECT_EQ(records[1].tail[0], 255);
  EXPECT_EQ(records[2].type, 4);
  EXPECT_EQ(records[2].points.front(), std::make_pair(9, 9));
}

}  // namespace
}  // namespace analytics::userdata
