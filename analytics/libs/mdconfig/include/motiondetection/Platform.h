#pragma once

namespace motiondetection {
class Configuration;
}

// Reads the camera's settings for the motion-detection configuration; every
// call uses a fresh settings client.
class Platform {
 public:
  // The first stream's size; settings failures propagate.
  static void GetResolution(int& width, int& height);
  // Fills `config` from "Video/MotionDetection*"; false (the exception
  // swallowed) when a step failed, with the fields read so far kept.
  static bool LoadMotionConfiguration(motiondetection::Configuration& config);
  // The settings belong to the camera's motion-detection service: nothing is
  // written. True.
  static bool SaveMotionConfiguration(const motiondetection::Configuration& config);
};
