#pragma once

#include <cstdint>
#include <memory>

namespace tavik::pemberk {

// What flows through a source or sink, or what one buffer carries: a format
// code and named integer properties. The framework gives neither a meaning;
// plug-ins define their own codes and names.
//
// Property names compare byte-wise and case-sensitively; a name ends at its
// first NUL. Copies are deep. A plain value: one thread at a time.
class BufferFormat {
 public:
  class BufferFormatImpl;

  BufferFormat();
  BufferFormat(const BufferFormat& other);
  // Copy-and-swap.
  BufferFormat& operator=(BufferFormat other);
  virtual ~BufferFormat();

  void swap(BufferFormat& other) noexcept;

  std::uint32_t GetFormat() const;
  void SetFormat(std::uint32_t format);

  // Inserts the property or overwrites its value.
  void Set(const char* name, std::int32_t value);
  // Stores the value in `value` and returns true when the property exists;
  // otherwise returns false and leaves `value` unchanged.
  bool Get(const char* name, int& value) const;
  // The value; throws tavik::osa::Exception "Missing format property <name>".
  int GetInt(const char* name) const;

  // Same code and exactly the same properties.
  bool operator==(const BufferFormat& other) const;
  bool operator!=(const BufferFormat& other) const { return !(*this == other); }

  // True when every property of this format is present in `other` with the
  // same value; properties only `other` has and the codes do not matter. Ask
  // it of a sink's format (its requirements) with the source's format.
  bool IsCompatibleWith(const BufferFormat& other) const;

 private:
  std::unique_ptr<BufferFormatImpl> impl_;
};

}  // namespace tavik::pemberk
