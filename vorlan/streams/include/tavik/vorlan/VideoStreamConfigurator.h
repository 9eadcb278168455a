#pragma once

#include <atomic>
#include <list>
#include <string>

#include "tavik/vorlan/IFrameSource.h"
#include "tavik/vorlan/IPipeResourceModel.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/StreamCollection.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan::streamconfiguration {
class PipeMgrComponentCollection;
}  // namespace tavik::vorlan::streamconfiguration

namespace tavik::vorlan {

// Decides which settings the three video streams (0 primary, 1 secondary,
// 2 quick view) may take together, given the frame source's sensor table and
// the resource model's budget. Users edit `streams`, ask for the values one
// setting may take beside the other streams (constrained queries, answered by
// a depth-first search over the unset settings), check and prepare the
// collection for saving.
//
// Result codes: 0 valid, 3 invalid combination, 4 insufficient resources,
// 5 not ready to save, 6 incomplete (a stream partly configured).
//
// One owner, one thread. The model and the frame source are not owned and
// must outlive the configurator.
class VideoStreamConfigurator {
 public:
  struct tDim {
    int width;
    int height;
    bool operator==(const tDim& o) const { return width == o.width && height == o.height; }
  };
  class OptionsEliminator;

  static constexpr int kValid = 0;
  static constexpr int kInvalid = 3;
  static constexpr int kInsufficientResources = 4;
  static constexpr int kNotReady = 5;
  static constexpr int kIncomplete = 6;

  // Throws the collection's exception when it lacks a model or frame source.
  VideoStreamConfigurator(streamconfiguration::PipeMgrComponentCollection* components,
                          const ResourceCollection& base_usage);
  ~VideoStreamConfigurator();

  core::Logger* getLogger() const { return logger_; }
  IPipeResourceModel* resourceModel() const { return resourceModel_; }
  IFrameSource* frameSource() const { return frameSource_; }

  // Checks: 0 or a code; messages only when `log`.
  int GetMaxFrameRate(const StreamCollection& collection) const;
  bool AreResolutionsCompatible(int w1, int h1, int w2, int h2, bool log) const;
  int testDimensions(const StreamCollection& collection, tStream::Type type, int setting_id,
                     bool log) const;
  int testFrameRate(const StreamCollection& collection, tStream::Type type, int max_fps, int fps,
                    bool log) const;
  int testEncoder(const StreamCollection& collection, tStream::Type type,
                  StreamDescription::tEncodingType encoding, bool log) const;
  int testSigningOptions(const StreamCollection& collection, tStream::Type type) const;
  int CheckHwConfiguration(const StreamCollection& collection, bool log) const;
  static int CheckConfigurationCompleted(const StreamCollection& collection);
  // The total usage (base plus streams) into `usage`; zeroed when the
  // hardware check fails.
  int CheckStreamsConfigured(const StreamCollection& collection, ResourceCollection& usage,
                             bool log) const;
  int CheckStreamsConfigured(const StreamCollection& collection) const;
  bool IsReadyToSave(const StreamCollection& collection) const;

  // The quick-view size follows the primary stream's aspect; false when the
  // frame source has no such quick-view size.
  bool AdjustQuickViewAspectRatio(StreamCollection& collection) const;
  // Fills the unset sizes and frame rates of streams 0 and 1 with the first
  // feasible candidates, and with `set_encodings` their encodings.
  bool ConfigureAllMinimums(StreamCollection& collection, bool set_encodings) const;
  int CheckStreams(ResourceCollection& usage, bool log) const;
  // The streams' own usage (without the base) into `usage`.
  int PrepareForSave(ResourceCollection& usage, bool log);
  void AdjustBitrates();

  // Constrained queries (the search decides) and full ones (no search).
  void GetEncodingOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetFullEncodingOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetProfileOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetFullProfileOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetGopStructureOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetFullGopStructureOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetRateControlOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetFullRateControlOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetImageProcessingOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetFullImageProcessingOptions(tStream::Type type, std::list<std::string>& out) const;
  void GetFrameRateOptions(tStream::Type type, std::list<int>& out) const;
  void GetFullFrameRateOptions(tStream::Type type, std::list<int>& out) const;
  void GetStreamSigningOptions(tStream::Type type, std::list<int>& out) const;
  void GetFullStreamSigningOptions(tStream::Type type, std::list<int>& out) const;
  void GetImageDimensionOptions(tStream::Type type, std::list<tDim>& out) const;
  void GetFullImageDimensionOptions(tStream::Type type, std::list<tDim>& out) const;
  void GetGopOptions(tStream::Type type, int& min, int& max, int* suggested_out) const;
  void GetBitRateOptions(tStream::Type type, int& min, int& max, int* suggested_out) const;
  void GetFullGopOptions(int& min, int& max, int* suggested_out) const;
  void GetFullBitRateOptions(StreamDescription::tEncodingType encoding, int& min, int& max,
                             int* suggested_out) const;

  // Leaf checks the searches of this process have made (a diagnostic for
  // measuring how much of a query is search).
  static unsigned long LeafCheckCount() { return leaf_checks_.load(std::memory_order_relaxed); }

  StreamCollection streams;

 private:
  friend class OptionsEliminator;
  template <class Tag>
  void GetMinMaxOptions(tStream::Type type, int& min, int& max, int* suggested_out) const;

  ResourceCollection baseUsage_;
  core::Logger* logger_;
  IPipeResourceModel* resourceModel_;
  IFrameSource* frameSource_;
  static std::atomic<unsigned long> leaf_checks_;
};

}  // namespace tavik::vorlan
