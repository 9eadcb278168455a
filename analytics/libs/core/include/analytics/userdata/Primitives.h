#pragma once

#include <cstddef>
#include <vector>

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// The overlay primitives of one frame, in insertion order; owns them. One
// thread at a time.
class Primitives {
 public:
  Primitives();
  virtual ~Primitives();
  Primitives(const Primitives&) = delete;
  Primitives& operator=(const Primitives&) = delete;

  // Takes ownership; null is ignored.
  void Add(Primitive* primitive);
  // Takes the first occurrence out without deleting it; ownership returns.
  void Remove(Primitive* primitive);
  // Deletes every primitive and clears the build-background mark; the clear
  // command keeps its value.
  void DeleteAll();
  std::size_t Size() const { return m_primitives.size(); }
  // No primitive and no clear command.
  virtual bool Empty() const;
  const std::vector<Primitive*>& List() const { return m_primitives; }

  bool ClearCmd() const { return m_clearCmd; }
  void ClearCmd(bool clear) { m_clearCmd = clear; }
  bool HasBuildBackground() const { return m_hasBuildBackground; }
  void SetHasBuildBackground(bool value) { m_hasBuildBackground = value; }

  // The records back to back. A null buffer or a length of 0 asks for the
  // size; a shorter buffer gives 0 and is left untouched; else the size
  // written.
  int Encode(unsigned char* buffer, std::size_t length) const;

 private:
  std::vector<Primitive*> m_primitives;
  bool m_clearCmd;
  bool m_hasBuildBackground;
};

}  // namespace analytics::userdata
