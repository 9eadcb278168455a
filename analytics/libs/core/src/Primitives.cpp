#include "analytics/userdata/Primitives.h"

#include <algorithm>

#include "analytics/Trace.h"

namespace analytics::userdata {

Primitives::Primitives() : m_clearCmd(false), m_hasBuildBackground(false) {}

Primitives::~Primitives() {
  for (Primitive* primitive : m_primitives) {
    delete primitive;
  }
}

void Primitives::Add(Primitive* primitive) {
  if (primitive != nullptr) {
    m_primitives.push_back(primitive);
  }
}

void Primitives::Remove(Primitive* primitive) {
  auto found = std::find(m_primitives.begin(), m_primitives.end(), primitive);
  if (found != m_primitives.end()) {
    m_primitives.erase(found);
  }
}

void Primitives::DeleteAll() {
  for (Primitive* primitive : m_primitives) {
    delete primitive;
  }
  m_primitives.clear();
  m_hasBuildBackground = false;
}

bool Primitives::Empty() const { return m_primitives.empty() && !m_clearCmd; }

int Primitives::Encode(unsigned char* buffer, std::size_t length) const {
  std::size_t required = 0;
  for (const Primitive* primitive : m_primitives) {
    required += primitive->EncodedSize();
  }
  if (buffer == nullptr || length == 0) {
    return static_cast<int>(required);
  }
  if (length < required) {
    return 0;
  }
  std::size_t position = 0;
  std::size_t total = 0;
  for (const Primitive* primitive : m_primitives) {
    total += static_cast<std::size_t>(primitive->Encode(buffer + position, length - position));
    position += primitive->EncodedSize();
  }
  if (total != required) {
    Trace()(0, "Primitives::Encode() - required(%d) != totalEncoded(%d)\n",
            static_cast<int>(required), static_cast<int>(total));
  }
  return static_cast<int>(required);
}

}  // namespace analytics::userdata
