#include "analytics/Guid.h"

#include <uuid/uuid.h>

#include <cstring>

#include "analytics/Trace.h"

namespace analytics {

Guid::Guid() { uuid_clear(m_guid); }

Guid::Guid(REFIID bytes) { std::memcpy(m_guid, bytes, sizeof m_guid); }

Guid::Guid(const char* text) {
  if (text == nullptr || uuid_parse(text, m_guid) != 0) {
    uuid_clear(m_guid);
  }
}

Guid::Guid(const Guid& other) { std::memcpy(m_guid, other.m_guid, sizeof m_guid); }

Guid& Guid::operator=(const Guid& other) {
  if (this != &other) {
    std::memcpy(m_guid, other.m_guid, sizeof m_guid);
  }
  return *this;
}

Guid Guid::Generate() {
  GUID bytes;
  uuid_generate(bytes);
  return Guid(bytes);
}

void Guid::Clear() { uuid_clear(m_guid); }

bool Guid::IsNull() const { return uuid_is_null(m_guid) != 0; }

bool GuidEqual(const Guid& a, const Guid& b) { return uuid_compare(a.Handle(), b.Handle()) == 0; }

bool operator==(const Guid& a, const Guid& b) { return GuidEqual(a, b); }

Guid& operator<<(Guid& guid, const std::string& text) {
  GUID bytes;
  if (uuid_parse(text.c_str(), bytes) == 0) {
    guid = Guid(bytes);
  }
  return guid;
}

std::string& operator<<(std::string& text, const Guid& guid) {
  SCENA_TRACE("Unparsing...\n");
  char buffer[37];
  uuid_unparse(guid.Handle(), buffer);
  text = buffer;
  return text;
}

}  // namespace analytics
