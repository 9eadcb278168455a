#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::castrel_events {

// The alarm-input or relay banks of the camera as the VMS addresses them:
// fixed banks first, each group by name; a bank's index is its position in
// that order; the port i of bank B has the token "B##i".
//
// Filled at construction by its owner and only read afterwards; no lock.
class __attribute__((visibility("default"))) IoBankCollection {
 public:
  struct Bank {
    std::string name;
    std::uint32_t port_count = 0;
    bool dynamic = false;
    // Fixed before dynamic, then by name (byte order).
    bool operator<(const Bank& other) const;
  };

  IoBankCollection();

  // Adds the count to the total and the bank to the sorted table.
  void AddBank(const std::string& name, std::uint32_t port_count, bool dynamic);
  const std::vector<Bank>& GetBankMap() const { return banks_; }
  std::uint32_t GetTotalPortCount() const { return total_; }
  // True when the first bank of that name has more than `index` ports.
  bool IsValid(const std::string& name, std::uint32_t index) const;

  static std::string ConvertBankToToken(const std::string& name, std::uint32_t index);
  // The bank and index of "name##index" (only the last "#" separates);
  // false, outputs untouched, for a token without "#", with "#" first or
  // last, or with a bad number; else IsValid of the result.
  bool TryConvertTokenToBank(const std::string& token, std::string& name,
                             std::uint32_t& index) const;
  // The base UDN for a fixed bank; for a dynamic one "uuid:" and the MD5 of
  // base + name as 8-4-4-16 lower-case hexadecimal digits.
  static std::string GenerateUdnForBank(const std::string& base_udn, const Bank& bank);
  // The decimal number at the end of the URI minus 1, at least 0.
  static int GetBankIndexFromUri(const std::string& uri);
  // The bank at GetBankIndexFromUri(uri); false, name untouched, when there
  // is none.
  bool TryGetBankNameFromUri(const std::string& uri, std::string& name) const;

 private:
  std::uint32_t total_ = 0;
  std::vector<Bank> banks_;
};

}  // namespace tavik::castrel_events
