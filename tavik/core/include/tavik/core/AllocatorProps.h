#pragma once

namespace tavik::core {

// The kind of memory an allocator hands out, as a set of property bits.
// A plain value.
class AllocatorProps {
 public:
  // The allocator hands out memory from a store of fixed size that it fills
  // once; when the store is exhausted TryAllocate returns null.
  static constexpr int kFixedCapacity = 1;
  // Handles are physically contiguous and have a physical address.
  static constexpr int kContiguous = 2;
  // Handles have a CPU pointer.
  static constexpr int kAddressable = 4;

  AllocatorProps(int mask) : mask_(mask) {}  // NOLINT: implicit from a mask by design.
  AllocatorProps(const AllocatorProps& other) = default;
  AllocatorProps& operator=(const AllocatorProps& other) = default;
  ~AllocatorProps() = default;

  // True when every bit of `required` is set.
  bool Supports(int required) const { return (mask_ & required) == required; }
  // True when every bit of `required` and no bit of `forbidden` is set.
  bool Supports(int required, int forbidden) const {
    return Supports(required) && (mask_ & forbidden) == 0;
  }
  // A new set with `bits` added; this one is unchanged.
  AllocatorProps Add(int bits) const { return AllocatorProps(mask_ | bits); }

  int GetMask() const { return mask_; }
  bool operator==(const AllocatorProps& other) const { return mask_ == other.mask_; }

 private:
  int mask_;
};

}  // namespace tavik::core
