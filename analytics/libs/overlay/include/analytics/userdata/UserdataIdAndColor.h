#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// Gives each object an engine tracks a stable overlay id (17 to 255) and
// colour (Blue to Silver) for its Track primitive, and takes them back once
// the object has not been asked for through ten updates. When ids or colours
// run out, objects share (with a message on standard error). One per engine
// instance; one thread at a time.
class UserdataIdAndColor {
 public:
  static constexpr std::uint8_t kDefaultTtl = 10;
  static constexpr int kMinColor = 1;
  static constexpr int kMaxColor = 15;
  static constexpr int kMinObjectId = 16;
  static constexpr int kMaxObjectId = 255;

  struct ColorIdTtl {
    std::uint8_t userdataId;
    Color color;
    std::uint8_t ttl;
  };

  UserdataIdAndColor();

  // Frees everything: colours 15 down to 1, ids 17 up to 255.
  void Reset();
  // The object's pair, new or kept; renews its lifetime.
  void GetIdAndColor(int objectId, short& id, Color& color);
  // Ages every pair by one update; releases those that reached the end.
  void UpdateColorIdMap();
  // Finds the pair closest to expiry.
  void UpdateMinTtl();

  const std::map<int, ColorIdTtl>& Map() const { return m_colorIdMap; }

 private:
  std::list<Color> m_freeColorList;
  std::list<std::uint8_t> m_freeObjIdList;
  std::map<int, ColorIdTtl> m_colorIdMap;
  int m_minTtlKey;
  std::uint8_t m_minTtl;
};

}  // namespace analytics::userdata
