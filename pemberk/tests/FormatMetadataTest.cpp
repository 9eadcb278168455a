#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "tavik/pemberk/BufferFormat.h"
#include "tavik/pemberk/BufferMetadata.h"

namespace tavik::pemberk {
namespace {

using testing::ExceptionText;

BufferFormat Format(const std::map<std::string, int>& properties, std::uint32_t code = 0) {
  BufferFormat format;
  format.SetFormat(code);
  for (const auto& [name, value] : properties) {
    format.Set(name.c_str(), value);
  }
  return format;
}

TEST(FormatMetadataTest, SinkFormatIsCompatibleWhenTheSourceHasEveryProperty) {
  const struct {
    BufferFormat sink;
    BufferFormat source;
    bool compatible;
  } kCases[] = {
      {Format({{"width", 640}}), Format({{"width", 640}, {"height", 480}}), true},
      {Format({{"width", 640}, {"height", 480}}), Format({{"width", 640}}), false},
      {Format({{"width", 640}}), Format({{"width", 720}}), false},
      {Format({}), Format({{"width", 720}}), true},
      {Format({}, 1), Format({}, 2), true},
      {Format({{"Width", 640}}), Format({{"width", 640}}), false},
      {Format({{"width", 640}}, 7), Format({{"width", 640}}, 9), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    EXPECT_EQ(c.sink.IsCompatibleWith(c.source), c.compatible);
  }
  EXPECT_FALSE(Format({}, 1) == Format({}, 2));
  EXPECT_TRUE(Format({{"a", 1}}, 3) == Format({{"a", 1}}, 3));
  EXPECT_FALSE(Format({{"a", 1}}) == Format({{"a", 1}, {"b", 2}}));
}

TEST(FormatMetadataTest, FormatLookupsAndDeepCopies) {
  BufferFormat format = Format({{"width", 640}});
  int value = 5;
  EXPECT_FALSE(format.Get("missing", value));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(format.Get("width", value));
  EXPECT_EQ(value, 640);
  EXPECT_EQ(ExceptionText([&] { format.GetInt("missing"); }), "Missing format property missing");

  BufferFormat copy = format;
  copy.Set("width", 720);
  EXPECT_EQ(format.GetInt("width"), 640);
  format = copy;
  EXPECT_EQ(format.GetInt("width"), 720);
}

TEST(FormatMetadataTest, ValuesAndTheirTexts) {
  const struct {
    std::string text;
    int value;
  } kTexts[] = {
      {"1729", 1729},
      {"23extra", 23},
      {"notanumber", 0},
      {"  -12", -12},
      {"+8", 8},
      {"", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"-", 0},
  };
  BufferMetadata metadata;
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.text);
    metadata.SetValue("v", c.text);
    EXPECT_EQ(metadata.GetInt("v"), c.value);
    EXPECT_EQ(metadata.GetString("v"), c.text);
  }
  metadata.SetValue("v", 42);
  EXPECT_EQ(metadata.GetString("v"), "42");
  metadata.SetValue("v", -5);
  std::string out = "old";
  metadata.GetString("v", out);
  EXPECT_EQ(out, "-5");
  EXPECT_TRUE(metadata.Contains("v"));
  EXPECT_FALSE(metadata.Contains("w"));
  EXPECT_EQ(metadata.GetInt("w"), 0);
  EXPECT_EQ(metadata.GetString("w"), "");
  EXPECT_EQ(metadata.GetItem("v"), nullptr);
}

// An item that counts live instances; shared by reference or copied by
// doClone according to its kind.
class Item : public IBufferMetadataItem {
 public:
  enum Kind { kShared, kCloned, kNoClone };
  Item(Kind kind, int payload, int* alive)
      : IBufferMetadataItem(kind == kShared), kind_(kind), payload_(payload), alive_(alive) {
    ++*alive_;
  }
  Item(const Item& other)
      : IBufferMetadataItem(other),
        kind_(other.kind_),
        payload_(other.payload_),
        alive_(other.alive_) {
    ++*alive_;
  }
  ~Item() override { --*alive_; }
  IBufferMetadataItem* doClone() const override {
    return kind_ == kCloned ? new Item(*this) : IBufferMetadataItem::doClone();
  }
  int payload() const { return payload_; }

 private:
  Kind kind_;
  int payload_;
  int* alive_;
};

TEST(FormatMetadataTest, CopiesShareOrCloneItemsByTheirKind) {
  int alive = 0;
  {
    BufferMetadata metadata;
    metadata.SetValue("shared", new Item(Item::kShared, 1, &alive));
    metadata.SetValue("cloned", new Item(Item::kCloned, 2, &alive));
    EXPECT_EQ(metadata.GetInt("shared"), 0);
    EXPECT_EQ(metadata.GetString("shared"), "");
    EXPECT_TRUE(metadata.Contains("shared"));

    BufferMetadata copy(metadata);
    EXPECT_EQ(copy.GetItem("shared"), metadata.GetItem("shared"));
    ASSERT_NE(copy.GetItemAs<Item>("cloned"), nullptr);
    EXPECT_NE(copy.GetItem("cloned"), metadata.GetItem("cloned"));
    EXPECT_EQ(copy.GetItemAs<Item>("cloned")->payload(), 2);
    EXPECT_EQ(alive, 3);

    // Replacing the shared item in one copy leaves it alive in the other;
    // replacing a cloned one deletes it.
    copy.SetValue("shared", 5);
    copy.SetValue("cloned", "x");
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(metadata.GetItemAs<Item>("shared")->payload(), 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(FormatMetadataTest, CopyingAnItemWithoutDoCloneThrowsAndKeepsNothing) {
  int alive = 0;
  {
    BufferMetadata metadata;
    metadata.SetValue("a", new Item(Item::kShared, 1, &alive));
    metadata.SetValue("b", new Item(Item::kNoClone, 2, &alive));
    const std::string text = ExceptionText([&] { BufferMetadata copy(metadata); });
    EXPECT_EQ(text,
              "IBufferMetadataItem::doClone was not implemented in class "
              "tavik::pemberk::(anonymous namespace)::Item. doClone must be implemented unless "
              "refCounted is true.");
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(FormatMetadataTest, AssignedCollectionsAreIndependent) {
  BufferMetadata a;
  a.SetValue("v", 1);
  BufferMetadata b;
  b.SetValue("other", 2);
  b = a;
  EXPECT_FALSE(b.Contains("other"));
  b.SetValue("v", 3);
  EXPECT_EQ(a.GetInt("v"), 1);
  EXPECT_EQ(b.GetInt("v"), 3);
}

}  // namespace
}  // namespace tavik::pemberk
