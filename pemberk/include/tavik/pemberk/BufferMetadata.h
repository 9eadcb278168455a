#pragma once

#include <memory>
#include <string>

#include "tavik/pemberk/IBufferMetadataItem.h"

namespace tavik::pemberk {

// Named entries describing one buffer: each an integer, a text or an object
// item. Names compare byte-wise and case-sensitively.
//
// A copy copies every entry: integers and texts by value, reference-counted
// items shared, other items through their doClone. Missing names are not
// errors: GetInt gives 0, GetString the empty text, GetItem null.
//
// No lock: one thread at a time, also for const access (GetString makes and
// keeps an entry's decimal text).
class BufferMetadata {
 public:
  class BufferMetadataImpl;

  BufferMetadata();
  // Throws what an item's Clone throws; nothing is kept then.
  BufferMetadata(const BufferMetadata& other);
  // Copy-and-swap.
  BufferMetadata& operator=(BufferMetadata other);
  virtual ~BufferMetadata();

  void swap(BufferMetadata& other) noexcept;

  bool Contains(const std::string& name) const;
  int GetInt(const std::string& name) const;
  // The stored text; the empty text for an object entry; else the decimal
  // text of the value. The empty text for a missing name.
  void GetString(const std::string& name, std::string& out) const;
  // As above; the reference stays valid until the entry changes or the
  // metadata is destroyed.
  const std::string& GetString(const std::string& name) const;
  // The entry's object, still owned by the metadata; null when there is
  // none.
  IBufferMetadataItem* GetItem(const std::string& name) const;
  template <typename T>
  T* GetItemAs(const std::string& name) const {
    return dynamic_cast<T*>(GetItem(name));
  }

  // Each creates the entry when needed and replaces what it held.
  void SetValue(const std::string& name, int value);
  // The value becomes the text's leading integer as a stream reads it
  // ("23extra" gives 23, "x" 0); numbers beyond 32 bits saturate.
  void SetValue(const std::string& name, const std::string& text);
  void SetValue(const std::string& name, const char* text) { SetValue(name, std::string(text)); }
  // Takes over one reference of `item` (the caller's); the value becomes 0.
  void SetValue(const std::string& name, IBufferMetadataItem* item);

 private:
  std::unique_ptr<BufferMetadataImpl> impl_;
};

}  // namespace tavik::pemberk
