#include "FormatObjectTree.h"

#include <algorithm>

namespace sceneanalyzer {
namespace {

template <typename T>
void EraseFirst(std::vector<T>& v, T value) {
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}

}  // namespace

int FormatObjectTree::FillObjectTree(OutData& out, analytics::ObjectTree& tree) {
  std::vector<int> merged;
  std::vector<unsigned> split;
  const int n = std::clamp(out.numMetadataObjs, 0, kMaxOutObjects);
  for (int i = 0; i < n; ++i) {
    const MetadataObject& o = out.objects[i];
    switch (o.objStatus) {
      case 1: merged.push_back(o.objid); break;
      case 4: tree.AddDeleteNode(static_cast<unsigned>(o.objid)); break;
      case 2: split.push_back(static_cast<unsigned>(o.objid)); break;
      default: break;
    }
  }
  if (!split.empty()) RemoveMergeGroup(split, tree);
  if (!merged.empty()) AddMergeGroup(merged, out, tree);
  return 0;
}

void FormatObjectTree::AddMergeGroup(std::vector<int>& ids, OutData& out,
                                     analytics::ObjectTree& tree) {
  const int groups = std::clamp(out.numGroups, 0, kMaxOutGroups);
  while (!ids.empty()) {
    const int id = ids.back();
    const OutGroup* group = nullptr;
    for (int g = 0; g < groups && group == nullptr; ++g) {
      const OutGroup& candidate = out.groups[g];
      const int count = std::clamp(candidate.numTracks, 0, 8);
      if (std::find(candidate.trackIds, candidate.trackIds + count, id) !=
          candidate.trackIds + count) {
        group = &candidate;
      }
    }
    if (group == nullptr || m_group.count(id) != 0) {
      ids.pop_back();
      continue;
    }
    const int count = std::clamp(group->numTracks, 0, 8);
    const int target = group->trackIds[0];
    std::vector<int> members(group->trackIds, group->trackIds + count);
    auto known = std::find_if(members.begin(), members.end(),
                              [&](int m) { return m_group.count(m) != 0; });
    if (known == members.end()) {
      std::vector<unsigned> from;
      for (int m : members) {
        m_group[m] = target;
        EraseFirst(ids, m);
        from.push_back(static_cast<unsigned>(m));
      }
      tree.AddMergeNode(from, static_cast<unsigned>(target));
    } else {
      const int existing = m_group[*known];
      m_group[id] = existing;
      ids.pop_back();
      tree.AddMergeNode({static_cast<unsigned>(id), static_cast<unsigned>(existing)},
                        static_cast<unsigned>(existing));
    }
  }
}

void FormatObjectTree::RemoveMergeGroup(std::vector<unsigned>& ids, analytics::ObjectTree& tree) {
  std::sort(ids.begin(), ids.end());
  while (!ids.empty()) {
    const int id = static_cast<int>(ids.back());
    auto entry = m_group.find(id);
    if (entry == m_group.end()) {
      ids.pop_back();
      continue;
    }
    const int target = entry->second;
    std::vector<unsigned> members;
    for (const auto& [key, value] : m_group) {
      if (value == target) members.push_back(static_cast<unsigned>(key));
    }
    std::vector<unsigned> common;
    for (unsigned m : members) {
      if (std::find(ids.begin(), ids.end(), m) != ids.end()) common.push_back(m);
    }
    if (common.size() < 2) common = members;
    for (unsigned m : common) {
      EraseFirst(ids, m);
      m_group.erase(static_cast<int>(m));
    }
    if (common.size() == members.size()) {
      tree.AddSplitNode(static_cast<unsigned>(target), common);
    } else if (std::find(common.begin(), common.end(), static_cast<unsigned>(target)) !=
               common.end()) {
      m_group[target] = target;
      tree.AddSplitNode(static_cast<unsigned>(target), common);
    } else {
      common.push_back(static_cast<unsigned>(target));
      int left = 0;
      for (const auto& [key, value] : m_group) left += value == target;
      if (left == 1 && m_group.count(target) != 0) m_group.erase(target);
      tree.AddSplitNode(static_cast<unsigned>(target), common);
    }
  }
}

}  // namespace sceneanalyzer
