#include "FormatObjectTree.h"

#include <gtest/gtest.h>

namespace sceneanalyzer {
namespace {

using analytics::ObjectTree;

struct Obj {
  int id, status;
};

OutData Record(std::vector<Obj> objects, std::vector<std::vector<int>> groups) {
  OutData out{};
  for (const Obj& o : objects) {
    out.objects[out.numMetadataObjs].objid = o.id;
    out.objects[out.numMetadataObjs++].objStatus = o.status;
  }
  for (const auto& g : groups) {
    OutGroup& og = out.groups[out.numGroups++];
    og.numTracks = static_cast<int>(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) og.trackIds[i] = g[i];
  }
  return out;
}

TEST(FormatObjectTreeTest, MergesJoinsAndSplits) {
  FormatObjectTree f;
  ObjectTree t1;
  OutData r1 = Record({{5, 1}, {9, 1}}, {{5, 9}});
  f.FillObjectTree(r1, t1);
  ASSERT_EQ(t1.GetMergeNodes().size(), 1u);
  EXPECT_EQ(t1.GetMergeNodes().begin()->first, 5u);
  EXPECT_EQ(t1.GetMergeNodes().begin()->second, (std::vector<unsigned>{5, 9}));
  EXPECT_EQ(f.Groups(), (std::map<int, int>{{5, 5}, {9, 5}}));

  ObjectTree t2;
  OutData r2 = Record({{12, 1}}, {{5, 12}});
  f.FillObjectTree(r2, t2);
  ASSERT_EQ(t2.GetMergeNodes().size(), 1u);
  EXPECT_EQ(t2.GetMergeNodes().begin()->second, (std::vector<unsigned>{12, 5}));
  EXPECT_EQ(f.Groups().at(12), 5);

  // A single split member splits the whole group.
  ObjectTree t3;
  OutData r3 = Record({{9, 2}}, {});
  f.FillObjectTree(r3, t3);
  ASSERT_EQ(t3.GetSplitNodes().size(), 1u);
  EXPECT_EQ(t3.GetSplitNodes().begin()->first, 5u);
  EXPECT_EQ(t3.GetSplitNodes().begin()->second, (std::vector<unsigned>{5, 9, 12}));
  EXPECT_TRUE(f.Groups().empty());
}

TEST(FormatObjectTreeTest, PartOfAGroupLeavesAndTheRestDissolves) {
  FormatObjectTree f;
  ObjectTree t1;
  OutData r1 = Record({{5, 1}, {9, 1}, {12, 1}}, {{5, 9, 12}});
  f.FillObjectTree(r1, t1);
  ObjectTree t2;
  OutData r2 = Record({{9, 2}, {12, 2}}, {});
  f.FillObjectTree(r2, t2);
  ASSERT_EQ(t2.GetSplitNodes().size(), 1u);
  EXPECT_EQ(t2.GetSplitNodes().begin()->second, (std::vector<unsigned>{9, 12, 5}));
  EXPECT_TRUE(f.Groups().empty());
}

TEST(FormatObjectTreeTest, DeletesComeFirstAndUnknownIdsMakeNoRecord) {
  FormatObjectTree f;
  ObjectTree t;
  OutData r = Record({{3, 1}, {4, 4}, {6, 2}}, {});
  f.FillObjectTree(r, t);
  EXPECT_EQ(t.GetDeleteNodes(), (std::list<unsigned>{4}));
  EXPECT_TRUE(t.GetMergeNodes().empty());
  EXPECT_TRUE(t.GetSplitNodes().empty());
}

}  // namespace
}  // namespace sceneanalyzer
