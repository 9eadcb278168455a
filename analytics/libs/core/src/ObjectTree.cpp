#include "analytics/ObjectTree.h"

#include <algorithm>
#include <iterator>

namespace analytics {
namespace {

void AddRecord(IntVecMap& records, unsigned key, const std::vector<unsigned>& ids) {
  auto found = records.find(key);
  if (found == records.end()) {
    records.emplace(key, ids);
    return;
  }
  std::vector<unsigned> added = ids;
  std::sort(added.begin(), added.end());
  std::vector<unsigned>& stored = found->second;
  std::sort(stored.begin(), stored.end());
  std::vector<unsigned> joined;
  std::set_union(stored.begin(), stored.end(), added.begin(), added.end(),
                 std::back_inserter(joined));
  stored = std::move(joined);
}

}  // namespace

void ObjectTree::AddRenameNode(unsigned from, unsigned to) { m_renameNodes.emplace_back(from, to); }

void ObjectTree::AddSplitNode(unsigned from, const std::vector<unsigned>& to) {
  AddRecord(m_splitNodes, from, to);
}

void ObjectTree::AddMergeNode(const std::vector<unsigned>& from, unsigned to) {
  AddRecord(m_mergeNodes, to, from);
}

void ObjectTree::AddDeleteNode(unsigned id) { m_deleteNodes.push_back(id); }

bool ObjectTree::HasObjectTreeNodes() const {
  return !m_renameNodes.empty() || !m_splitNodes.empty() || !m_mergeNodes.empty() ||
         !m_deleteNodes.empty();
}

}  // namespace analytics
