#include "analytics/userdata/UserdataIdAndColor.h"

#include <cstdio>
#include <vector>

namespace analytics::userdata {

UserdataIdAndColor::UserdataIdAndColor() {
  Reset();
}

void UserdataIdAndColor::Reset() {
  m_freeColorList.clear();
  m_freeObjIdList.clear();
  m_colorIdMap.clear();
  m_minTtlKey = -1;
  m_minTtl = kDefaultTtl;
  for (int c = kMaxColor; c >= kMinColor; --c) {
    m_freeColorList.push_back(static_cast<Color>(c));
  }
  for (int id = kMinObjectId + 1; id <= kMaxObjectId; ++id) {
    m_freeObjIdList.push_back(static_cast<std::uint8_t>(id));
  }
}

void UserdataIdAndColor::GetIdAndColor(int objectId, short& id, Color& color) {
  auto found = m_colorIdMap.find(objectId);
  if (found != m_colorIdMap.end()) {
    id = found->second.userdataId;
    color = found->second.color;
    found->second.ttl = kDefaultTtl;
    if (objectId == m_minTtlKey && m_minTtl < kDefaultTtl) {
      UpdateMinTtl();
    }
    return;
  }

  std::uint8_t new_id = 0;
  Color new_color = Red;
  if (!m_freeObjIdList.empty()) {
    new_id = m_freeObjIdList.front();
    m_freeObjIdList.pop_front();
    if (!m_freeColorList.empty()) {
      new_color = m_freeColorList.front();
      m_freeColorList.pop_front();
    } else if (m_minTtlKey >= 0) {
      new_color = m_colorIdMap.at(m_minTtlKey).color;
    } else if (!m_colorIdMap.empty()) {
      new_color = m_colorIdMap.begin()->second.color;
      std::fprintf(stderr, "Possible duplicate color(%d)\n", static_cast<int>(new_color));
    }
  } else if (m_minTtlKey >= 0) {
    // The object closest to expiry gives up its pair.
    const auto giver = m_colorIdMap.find(m_minTtlKey);
    new_id = giver->second.userdataId;
    new_color = giver->second.color;
    m_colorIdMap.erase(giver);
    UpdateMinTtl();
  } else {
    new_id = m_colorIdMap.begin()->second.userdataId;
    std::fprintf(stderr, "Possible duplicate object id(%d)", static_cast<int>(new_id));
    if (!m_freeColorList.empty()) {
      new_color = m_freeColorList.front();
      m_freeColorList.pop_front();
    } else {
      new_color = m_colorIdMap.begin()->second.color;
      std::fprintf(stderr, " and color(%d)", static_cast<int>(new_color));
    }
    std::fprintf(stderr, "\n");
  }
  m_colorIdMap[objectId] = ColorIdTtl{new_id, new_color, kDefaultTtl};
  id = new_id;
  color = new_color;
}

void UserdataIdAndColor::UpdateMinTtl() {
  m_minTtl = kDefaultTtl;
  m_minTtlKey = -1;
  for (const auto& [key, entry] : m_colorIdMap) {
    if (entry.ttl < m_minTtl) {
      m_minTtl = entry.ttl;
      m_minTtlKey = key;
    }
  }
}

void UserdataIdAndColor::UpdateColorIdMap() {
  std::vector<int> released;
  for (auto& [key, entry] : m_colorIdMap) {
    if (entry.ttl < 2) {
      m_freeObjIdList.push_back(entry.userdataId);
      m_freeColorList.push_back(entry.color);
      released.push_back(key);
    } else {
      --entry.ttl;
      if (entry.ttl < m_minTtl) {
        m_minTtl = entry.ttl;
        m_minTtlKey = key;
      }
    }
  }
  bool min_released = false;
  for (int key : released) {
    m_colorIdMap.erase(key);
    min_released = min_released || key == m_minTtlKey;
  }
  if (min_released) {
    UpdateMinTtl();
  }
}

}  // namespace analytics::userdata
