#pragma once

#include "tavik/osa/Interlocked.h"

namespace tavik::pemberk {

// Base of the object entries of BufferMetadata.
//
// A reference-counted item is shared by every copy of the metadata that holds
// it: Clone adds a reference and returns the same item, RemoveRef deletes it
// with the last reference. Any other item belongs to one entry: Clone makes
// an independent copy through doClone, RemoveRef deletes it at once.
//
// The count changes under the item's own lock, so copies of a buffer may
// clone and release a shared item on different threads. Whatever else a
// subclass keeps is its own to guard.
class IBufferMetadataItem {
 public:
  // Starts with one reference, the creator's, which passes to the first
  // metadata entry that stores the item.
  explicit IBufferMetadataItem(bool ref_counted);
  // Copies the flag only: the copy has one reference and its own lock.
  IBufferMetadataItem(const IBufferMetadataItem& other);
  IBufferMetadataItem& operator=(const IBufferMetadataItem&) = delete;
  // Prints a note to standard output when a reference-counted item is
  // deleted while others still hold it; deletes it regardless.
  virtual ~IBufferMetadataItem();

  // A new copy of the item, for classes that are not reference-counted. The
  // base throws tavik::osa::Exception naming the class.
  virtual IBufferMetadataItem* doClone() const;

  // The same item with one more reference, or doClone's copy.
  IBufferMetadataItem* Clone();
  // Gives up one reference (or the item itself when not reference-counted).
  void RemoveRef();

  bool IsRefCounted() const { return ref_counted_; }

 private:
  bool ref_counted_;
  int ref_count_ = 1;
  osa::InterlockedObj interlocked_;
};

}  // namespace tavik::pemberk
