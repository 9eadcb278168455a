#include "analytics/Metadata.h"

namespace analytics {

Metadata::Metadata(const std::string& id, const TimeStamp& timeStamp)
    : m_id(id), m_timeStamp(timeStamp), m_primitives(std::make_unique<userdata::Primitives>()) {}

Metadata::~Metadata() = default;

void Metadata::Data(size_t size, void* data) {
  m_size = static_cast<std::uint32_t>(size);
  m_data = data;
}

void Metadata::Add(userdata::Primitive* primitive) { m_primitives->Add(primitive); }

}  // namespace analytics
