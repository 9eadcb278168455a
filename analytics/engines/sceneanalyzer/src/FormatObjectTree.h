#pragma once

#include <map>
#include <vector>

#include "analytics/ObjectTree.h"
#include "analytics/engines/SceneAnalyzerOutData.h"

namespace sceneanalyzer {

// Turns the core's per-frame objects and groups into merge, split and delete
// records, remembering which objects are reported under which merged id.
// One owner.
class FormatObjectTree {
 public:
  int FillObjectTree(OutData& out, analytics::ObjectTree& tree);
  void AddMergeGroup(std::vector<int>& ids, OutData& out, analytics::ObjectTree& tree);
  void RemoveMergeGroup(std::vector<unsigned>& ids, analytics::ObjectTree& tree);
  const std::map<int, int>& Groups() const { return m_group; }

 private:
  std::map<int, int> m_group;
};

}  // namespace sceneanalyzer
