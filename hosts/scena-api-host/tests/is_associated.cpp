// Asks the camera's own video analytics service, as the event compatibility
// library does, whether an analytics profile is tied to a camera preset.
//
//   scena-api-is-associated PRESET [ENDPOINT]
//
// Prints "true" or "false" and exits 0; a failed call prints "fault: TEXT"
// and exits 1. ENDPOINT defaults to the library's own (the front web server
// on port 80).
#include <cstdio>
#include <string>

#include "castrel/events/VideoAnalyticsApi.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PRESET [ENDPOINT]\n", argv[0]);
    return 2;
  }
  try {
    const castrel::events::VideoAnalyticsApi api = argc == 3
                                                       ? castrel::events::VideoAnalyticsApi(argv[2])
                                                       : castrel::events::VideoAnalyticsApi();
    std::puts(api.IsAssociated(argv[1]) ? "true" : "false");
    return 0;
  } catch (const castrel::events::VideoAnalyticsFault& e) {
    std::printf("fault: %s\n", e.what());
    return 1;
  }
}
