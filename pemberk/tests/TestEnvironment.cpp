// The settings client of every pipeline environment in these tests reads a
// local file instead of asking a settings server.

#include <cstdlib>

namespace {

const bool kLocalSettings = [] {
  setenv("TAVIK_SETTINGS_LOCALFILE", TAVIK_SOURCE_DIR "/pemberk/tests/data/local-settings.ini", 0);
  return true;
}();

}  // namespace
