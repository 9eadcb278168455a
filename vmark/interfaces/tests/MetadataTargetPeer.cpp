// A process that serves onvif_metadata_streamer under "onvif_metadata_streamer"
// for the tests: every text that reaches sendOnvifMetadataXml is written,
// byte for byte, to <directory>/<n>.xml (n counting from 0); a text that
// starts with "full" is answered with 4, as a full queue would be. Runs until
// it is killed.
//
// Usage: metadata-target-peer DIRECTORY

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "vmark/interfaces/onvif_metadata_streamer_target.h"

namespace {

class Recorder : public VmarkApiOnvifMetadataStreamerTargetImplBase {
 public:
  explicit Recorder(std::string directory)
      : VmarkApiOnvifMetadataStreamerTargetImplBase(nullptr), directory_(std::move(directory)) {}

  vmark_core_status sendOnvifMetadataXml(const char* metadata) override {
    const std::string text = metadata;
    std::ofstream(directory_ + "/" + std::to_string(count_++) + ".xml", std::ios::binary) << text;
    return text.rfind("full", 0) == 0 ? VMARK_CORE_STATUS_IPC_FAILED : VMARK_CORE_STATUS_NO_ERROR;
  }

 private:
  std::string directory_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  auto recorder = std::make_shared<Recorder>(argv[1]);
  VmarkApiOnvifMetadataStreamerTargetRun runner("onvif_metadata_streamer", nullptr, recorder);
  for (;;)
    pause();
}
