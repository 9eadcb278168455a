#include "tavik/vorlan/StringSet.h"

namespace tavik::vorlan {

std::set<std::string> MakeStringSet(const char* const* texts, int count) {
  std::set<std::string> out;
  if (texts == nullptr)
    return out;
  for (int i = 0; i < count; ++i) {
    if (texts[i] != nullptr)
      out.insert(texts[i]);
  }
  return out;
}

}  // namespace tavik::vorlan
