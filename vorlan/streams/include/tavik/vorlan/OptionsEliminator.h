#pragma once

#include <list>
#include <string>
#include <vector>

#include "tavik/vorlan/VideoStreamConfigurator.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

// The depth-first search behind the configurator's constrained queries: can
// the settings still unset on the three streams of the working copy be
// completed so that the collection passes the configurator's checks? Streams
// are visited in type order, and within a stream encoding, frame rate, sensor
// setting and profile; a set setting passes through, and every level puts
// back what it wrote. GOP length, bit rate, GOP structure, rate control,
// image processing and signing are never searched.
//
// Short-lived: one query builds, uses and drops one. One thread.
class VideoStreamConfigurator::OptionsEliminator {
 public:
  struct EncodingTag {};
  struct FramerateTag {};
  struct ResolutionTag {};
  struct ImageProcessingTag {};
  struct GopTag {};
  struct BitrateTag {};

  struct StreamOptions {
    std::list<StreamDescription::tEncodingType> encodings;
    std::list<StreamDescription::tEncodingType> permittedEncodings;
    bool encodingsEvaluated = false;
    std::list<int> frameRates;
    std::list<int> permittedFrameRates;
    bool frameRatesEvaluated = false;
    std::list<unsigned> sensorSettings;
    std::list<unsigned> permittedSensorSettings;
    bool sensorSettingsEvaluated = false;
    std::list<std::string> imageProcessing;
    std::list<std::string> permittedImageProcessing;
    bool imageProcessingEvaluated = false;
    bool signingPossible = false;
    bool signingEvaluated = false;
    std::list<StreamDescription::tGopStructType> gopStructures;
    std::list<StreamDescription::tGopStructType> permittedGopStructures;
    bool gopStructuresEvaluated = false;
    std::list<StreamDescription::tProfileType> profiles;
    std::list<StreamDescription::tProfileType> permittedProfiles;
    bool profilesEvaluated = false;
    std::list<StreamDescription::tRateCtrlType> rateControls;
    std::list<StreamDescription::tRateCtrlType> permittedRateControls;
    bool rateControlsEvaluated = false;
  };

  // Replaces the validity check at every complete configuration: true ends
  // the search with success, false goes on.
  class IConfigurationHandler {
   public:
    virtual ~IConfigurationHandler() = default;
    virtual bool HandleConfiguration(const VideoStreamConfigurator& configurator,
                                     const StreamCollection& working) = 0;
  };

  // Widens the feasible range of the GOP length (GopTag) or bit rate
  // (BitrateTag) of one working stream over every complete configuration.
  template <class Tag>
  class MinMaxConfigurationHandler : public IConfigurationHandler {
   public:
    MinMaxConfigurationHandler(StreamDescription* stream, int lowest, int max_steps, int low,
                               int high_steps, int step)
        : stream_(stream),
          lowest_(lowest),
          maxSteps_(max_steps),
          low_(low),
          highSteps_(high_steps),
          step_(step > 0 ? step : 1) {}
    bool HandleConfiguration(const VideoStreamConfigurator& configurator,
                             const StreamCollection& working) override;
    int low() const { return low_; }
    int highSteps() const { return highSteps_; }

   private:
    void SetValue(int value);
    void GetRange(const VideoStreamConfigurator& configurator, int& min, int& max) const;

    StreamDescription* stream_;
    int lowest_;
    int maxSteps_;
    int low_;
    int highSteps_;
    int step_;
  };

  // Puts a working stream's size (ResolutionTag) or image processing mode
  // (ImageProcessingTag) back when it goes.
  class SettingRestorer {
   public:
    SettingRestorer(const VideoStreamConfigurator& configurator, StreamDescription& stream,
                    const ResolutionTag&);
    SettingRestorer(const VideoStreamConfigurator& configurator, StreamDescription& stream,
                    const ImageProcessingTag&);
    ~SettingRestorer();
    SettingRestorer(const SettingRestorer&) = delete;
    SettingRestorer& operator=(const SettingRestorer&) = delete;

   private:
    const VideoStreamConfigurator& configurator_;
    StreamDescription& stream_;
    bool resolution_;
    int settingId_ = -1;
    std::string imageProcessing_;
  };

  // Works on a copy of the configurator's streams.
  explicit OptionsEliminator(const VideoStreamConfigurator& configurator);
  // Works on a copy of `collection`.
  OptionsEliminator(const VideoStreamConfigurator& configurator,
                    const StreamCollection& collection);
  ~OptionsEliminator();

  bool TestOptions(tStream::Type type, bool probe, const EncodingTag&);
  bool TestOptions(tStream::Type type, bool probe, const FramerateTag&);
  bool TestOptions(tStream::Type type, bool probe, const ResolutionTag&);

  const VideoStreamConfigurator& configurator;
  StreamCollection working;
  std::vector<StreamOptions> options;
  core::Logger* logger;
  IConfigurationHandler* handler = nullptr;

 private:
  bool ProfileLevel(tStream::Type type, bool probe);
  bool SigningThenNext(tStream::Type type, bool probe);
  bool NextStream(tStream::Type type, bool probe);
  bool LeafCheck();
};

}  // namespace tavik::vorlan
