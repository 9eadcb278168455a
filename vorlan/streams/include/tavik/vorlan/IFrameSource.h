#pragma once

#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamDescription.h"

namespace tavik::core {
class IniFile;
}  // namespace tavik::core

namespace tavik::vorlan {

// What the image sensor and capture chain can deliver to the encoders: a
// table of stream resolutions (ids are indexes into it, smallest area first),
// each with its encodings, its highest frame rate and the sensor modes that
// can feed it. Frame rates are in fpks (30000 is 30 frames per second).
//
// UpdateCapabilities rebuilds the table; everything else only reads it, apart
// from the setting id that FindSettingId caches in a stream description.
class IFrameSource {
 public:
  enum eFrameType {
    kQuickViewFrame = 1,  // stream 2, JPEG, the primary stream's aspect
    kAnalyticsFrame = 2,
  };

  virtual ~IFrameSource();

  // 0 for an invalid id.
  virtual int GetWidth(int id) const = 0;
  virtual int GetHeight(int id) const = 0;
  // 0 for a negative id; id + 1 while that is an id; else -1.
  virtual int GetNextId(int id) const = 0;
  // The id of exactly that size, or -1.
  virtual int FindSettingId(int width, int height) const = 0;
  // As above for the stream's size, cached in the stream.
  virtual int FindSettingId(const StreamDescription& stream) const = 0;
  virtual int GetMaxFrameRateForStream(const StreamDescription& stream) const = 0;
  // 30000 for an invalid id.
  virtual int GetFrameRateMilliHz(int id) const = 0;
  virtual bool DoesEncoderSupportResolution(StreamDescription::tEncodingType type,
                                            int id) const = 0;
  virtual int findPreferedTypeId(eFrameType type, int width, int height) const = 0;
  virtual bool AreResolutionsCompatible(int width, int height, int other_width,
                                        int other_height) const = 0;
  virtual void GetMaxCompatibleResolution(int width, int height, int& out_width,
                                          int& out_height) const = 0;
  virtual void GetClosestResolution16x9(int width, int& out_width, int& out_height) const = 0;
  virtual void GetClosestResolution4x3(int width, int& out_width, int& out_height) const = 0;
  // The sensor mode for the streams; `settings` (may be null) receives the
  // mode's extra pipeline settings.
  virtual void GetSourceSettings(const StreamCollection& streams, int& sensor_x, int& sensor_y,
                                 int& bin_x, int& bin_y, core::IniFile* settings) const = 0;
  virtual void GetSourceSettings(const StreamCollection& streams, int& sensor_x, int& sensor_y,
                                 int& bin_x, int& bin_y) const {
    GetSourceSettings(streams, sensor_x, sensor_y, bin_x, bin_y, nullptr);
  }
  virtual bool GetSensorSize(int width, int height, int& sensor_x, int& sensor_y) const = 0;
  virtual bool FindAnalyticsFrameSize(const StreamCollection& streams, int& width,
                                      int& height) const = 0;
  virtual void UpdateCapabilities(const core::IniFile& capabilities) = 0;
  virtual int GetSensorFramerateMilliHz(int fpks, const StreamCollection& streams) const = 0;
};

}  // namespace tavik::vorlan
