#include "tavik/pemberk/BufferMetadata.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>

namespace tavik::pemberk {
namespace {

// A formatted stream read of an int: blanks skipped, optional sign, the
// decimal digits up to the first other character; 0 when none follow, and
// saturated at the int range like a stream's failed read of a large number.
int LeadingInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t magnitude = 0;
  const std::int64_t limit = negative ? -std::int64_t{INT_MIN} : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) {
      magnitude = limit;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

struct MetadataItem {
  MetadataItem() = default;
  MetadataItem(const MetadataItem& other)
      : value(other.value),
        text(other.text ? std::make_unique<std::string>(*other.text) : nullptr),
        item(other.item != nullptr ? other.item->Clone() : nullptr) {}
  MetadataItem& operator=(const MetadataItem&) = delete;
  ~MetadataItem() { ReleaseItem(); }

  void ReleaseItem() {
    if (item != nullptr) {
      IBufferMetadataItem* old = item;
      item = nullptr;
      old->RemoveRef();
    }
  }

  std::int32_t value = 0;
  std::unique_ptr<std::string> text;
  IBufferMetadataItem* item = nullptr;
};

const std::string kEmpty;

}  // namespace

class BufferMetadata::BufferMetadataImpl {
 public:
  // Mutable: GetString keeps the decimal text it makes.
  mutable std::map<std::string, MetadataItem> entries;
};

BufferMetadata::BufferMetadata() : impl_(std::make_unique<BufferMetadataImpl>()) {}
BufferMetadata::BufferMetadata(const BufferMetadata& other)
    : impl_(std::make_unique<BufferMetadataImpl>(*other.impl_)) {}
BufferMetadata& BufferMetadata::operator=(BufferMetadata other) {
  swap(other);
  return *this;
}
BufferMetadata::~BufferMetadata() = default;

void BufferMetadata::swap(BufferMetadata& other) noexcept {
  impl_.swap(other.impl_);
}

bool BufferMetadata::Contains(const std::string& name) const {
  return impl_->entries.count(name) != 0;
}

int BufferMetadata::GetInt(const std::string& name) const {
  const auto it = impl_->entries.find(name);
  return it == impl_->entries.end() ? 0 : it->second.value;
}

const std::string& BufferMetadata::GetString(const std::string& name) const {
  const auto it = impl_->entries.find(name);
  if (it == impl_->entries.end()) {
    return kEmpty;
  }
  MetadataItem& entry = it->second;
  if (entry.text) {
    return *entry.text;
  }
  if (entry.item != nullptr) {
    return kEmpty;
  }
  entry.text = std::make_unique<std::string>(std::to_string(entry.value));
  return *entry.text;
}

void BufferMetadata::GetString(const std::string& name, std::string& out) const {
  out = GetString(name);
}

IBufferMetadataItem* BufferMetadata::GetItem(const std::string& name) const {
  const auto it = impl_->entries.find(name);
  return it == impl_->entries.end() ? nullptr : it->second.item;
}

void BufferMetadata::SetValue(const std::string& name, int value) {
  MetadataItem& entry = impl_->entries[name];
  entry.value = value;
  entry.text.reset();
  entry.ReleaseItem();
}

void BufferMetadata::SetValue(const std::string& name, const std::string& text) {
  auto copy = std::make_unique<std::string>(text);
  MetadataItem& entry = impl_->entries[name];
  entry.text = std::move(copy);
  entry.value = LeadingInt(text);
  entry.ReleaseItem();
}

void BufferMetadata::SetValue(const std::string& name, IBufferMetadataItem* item) {
  MetadataItem* entry;
  try {
    entry = &impl_->entries[name];
  } catch (...) {
    // The entry was to take over the caller's reference.
    if (item != nullptr) {
      item->RemoveRef();
    }
    throw;
  }
  entry->text.reset();
  entry->value = 0;
  entry->ReleaseItem();
  entry->item = item;
}

}  // namespace tavik::pemberk
