#pragma once

// The scene analyzer core's entry points: create, control, process and
// delete one core instance.
//
// Thread rules: one thread processes frames and sends the configuration,
// zone and reset requests; the window-blanking watcher may send
// PA_SET_WINDOWBLANKING from its own thread at any time. Each instance has a
// lock of its own, taken by SceneAnalyzer_control and SceneAnalyzer_process,
// so such a request waits for the frame in progress. Callers must not hold a
// lock of their own that the frame thread takes while calling in here from
// another thread.

#include <cstdint>

#include "sceneanalyzer/SceneAnalyzerTypes.h"

namespace sceneanalyzer {

struct tagSceneAnalyzerStaticParameters {
  std::int32_t imageWidth;
  std::int32_t imageHeight;
  std::int32_t imageFormat;
  std::int32_t frameRate;
};
typedef tagSceneAnalyzerStaticParameters SceneAnalyzerStaticParameters;

struct tagSceneAnalyzerAlgObject;
typedef tagSceneAnalyzerAlgObject* SceneAnalyzerHandle;

// Record sizes of the control requests.
inline constexpr int kConfigListSize = sizeof(ConfigList);
inline constexpr int kSharedRoiSize = sizeof(SharedROI);
inline constexpr int kWindowBlankingSize = sizeof(WindowBlankingRegions);

// A new core, inactive until its first accepted PA_SET_CONFIG; null when
// memory is short.
SceneAnalyzerHandle SceneAnalyzer_create(const SceneAnalyzerStaticParameters* parameters);
// Releases the core and every buffer; 0.
int SceneAnalyzer_delete(SceneAnalyzerHandle handle);
// One control request (tagAlgorithmControlRequest); ALG_OK or ALG_FAIL.
int SceneAnalyzer_control(SceneAnalyzerHandle handle, int cmd, void* parameters, int size);
// Analyses one frame of the configured size (imageWidth x imageHeight x 3 / 2
// bytes at physAddr) into `outdata`; ALG_FAIL for a null argument or an
// inactive core.
int SceneAnalyzer_process(SceneAnalyzerHandle handle, ImageBuffer* imgBuffer, OutData* outdata,
                          AlgDataBuffer* quadImgBuffer);

// The state of a core, for tests and the debug image.
SceneAnalyzerCfgHandle SceneAnalyzer_state(SceneAnalyzerHandle handle);

// --- Frame driver and helpers ------------------------------------------------

void FunSceneAnalyzer(SceneAnalyzerCfgHandle handle);
void InitSceneAnalyzerGammaTable(SceneAnalyzerCfgHandle handle);
void ResetSceneAnalyzerBackground(SceneAnalyzerCfgHandle handle);

// --- Profiling timers (a debugging aid for one thread) ------------------------

enum TimeTaskStatus { init = 0, started = 1, stopped = 2 };

struct TimeStat {
  struct Timeval {
    long tv_sec;
    long tv_usec;
  } startTimeval, stopTimeval;
  std::uint32_t frmNum;
  std::uint32_t totalDiff, maxDiff, timeDiff;
  std::uint32_t rtotalDiff, rtimeDiff, rmaxDiff;
  char name[512];
  TimeTaskStatus status;
};

std::uint32_t GetTimeDiff(const TimeStat::Timeval* finish, const TimeStat::Timeval* start);
void StartTimer(TimeStat* t);
void StopTimer(TimeStat* t);
void ReportTimer(const TimeStat* t);
void ResetTimer(TimeStat* t, const char* name);
void InitAlgTime();
TimeStat* GetTimeStat(const char* name);
int StartAlgTime(const char* name);
int StopAlgTime(const char* name);
int ReportAlgTime(const char* name);
int ResetAlgTime(const char* name);
void ReportAlgTimes();
void ResetAlgTimes();
void ReleaseAlgTimes();

}  // namespace sceneanalyzer
