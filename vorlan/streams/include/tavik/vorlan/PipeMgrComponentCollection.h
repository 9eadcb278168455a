#pragma once

#include "tavik/vorlan/IFrameSource.h"
#include "tavik/vorlan/IPipeResourceModel.h"

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::streamconfiguration {

// One resource model and one frame source for the stream configuration code.
// The base owns neither.
class PipeMgrComponentCollection {
 public:
  PipeMgrComponentCollection() = default;
  virtual ~PipeMgrComponentCollection();
  PipeMgrComponentCollection(const PipeMgrComponentCollection&) = delete;
  PipeMgrComponentCollection& operator=(const PipeMgrComponentCollection&) = delete;

  // Throw tavik::osa::Exception "PipeMgrComponentCollection: missing
  // ResourceModel" / "... missing Frame Source" when there is none.
  IPipeResourceModel* GetResourceModel() const;
  IFrameSource* GetFrameSource() const;

 protected:
  IPipeResourceModel* resourceModel_ = nullptr;
  IFrameSource* frameSource_ = nullptr;
};

// The camera's collection: the Vozuvazod model (platform 1, built-in
// settings) wired to a TessvarSource; owns both.
class DefaultPipeMgrComponentCollection : public PipeMgrComponentCollection {
 public:
  explicit DefaultPipeMgrComponentCollection(VorlanEnv* env);
  ~DefaultPipeMgrComponentCollection() override;
};

}  // namespace tavik::vorlan::streamconfiguration
