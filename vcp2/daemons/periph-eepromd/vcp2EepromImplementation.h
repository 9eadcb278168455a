#pragma once

// The back ends that hold an EEPROM's contents.
//
// Confined to the transport thread that delivers commands.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class vcp2EepromImplementation {
 public:
  explicit vcp2EepromImplementation(void* logCookie) : _logCookie(logCookie) {}
  virtual ~vcp2EepromImplementation();
  // count, or -1 with errno (EINVAL for a range beyond the device).
  virtual ssize_t readData(void* buffer, off_t offset, size_t count) = 0;
  virtual ssize_t writeData(const void* data, off_t offset, size_t count) = 0;
  virtual uint32_t size() = 0;

 protected:
  void* _logCookie;
};

// A file holding the EEPROM: read once into RAM, which serves every read;
// writes go to the file, then to RAM. Never reaches outside the file.
class fileEepromImplementation : public vcp2EepromImplementation {
 public:
  // Throws std::invalid_argument when the file cannot be opened or read.
  fileEepromImplementation(void* logCookie, const std::string& path);
  ~fileEepromImplementation() override;
  ssize_t readData(void* buffer, off_t offset, size_t count) override;
  // A write cut short leaves the RAM copy as it was and answers -1.
  ssize_t writeData(const void* data, off_t offset, size_t count) override;
  uint32_t size() override { return static_cast<uint32_t>(_size); }

 private:
  bool inside(off_t offset, size_t count) const;

  std::string _path;
  int _size;
  int _fd;
  std::vector<uint8_t> _cache;
};
