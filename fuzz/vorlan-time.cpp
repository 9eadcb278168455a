// Reads arbitrary text as a client's or certificate's time (ASN.1 digits or
// xsd:dateTime): the parser either gives a value that writes and reads back
// to the same instant, or throws the plain int 22.
#include <openssl/asn1.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/vorlan/VorlanTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavik::vorlan::VorlanTime t;
  try {
    t = tavik::vorlan::VorlanTime(text);
  } catch (int e) {
    if (e != 22)
      std::abort();
    return 0;
  }
  if (t.GetMicroseconds() >= 1000000)
    std::abort();
  try {
    if (tavik::vorlan::VorlanTime(t.ToXsd(true)) != t)
      std::abort();
  } catch (int) {
    std::abort();
  }
  try {
    ASN1_STRING* asn1 = t.ToAsn1(true);
    ASN1_STRING_free(asn1);
  } catch (int e) {
    if (e != 5)
      std::abort();
  }
  (void)t.ToTimeval();
  (void)(t + tavik::vorlan::Duration::FromDays(3650.5)).ToXsd(false);
  return 0;
}
