#include "tavik/vorlan/PipeMgrComponentCollection.h"

#include <memory>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/TessvarSource.h"
#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"

namespace tavik::vorlan::streamconfiguration {

PipeMgrComponentCollection::~PipeMgrComponentCollection() {
  resourceModel_ = nullptr;
  frameSource_ = nullptr;
}

IPipeResourceModel* PipeMgrComponentCollection::GetResourceModel() const {
  if (resourceModel_ == nullptr)
    throw osa::Exception("PipeMgrComponentCollection: missing ResourceModel");
  return resourceModel_;
}

IFrameSource* PipeMgrComponentCollection::GetFrameSource() const {
  if (frameSource_ == nullptr)
    throw osa::Exception("PipeMgrComponentCollection: missing Frame Source");
  return frameSource_;
}

DefaultPipeMgrComponentCollection::DefaultPipeMgrComponentCollection(VorlanEnv* /*env*/) {
  core::Logger* logger = core::Logger::GetLogger("PipeMgr");
  logger->Information("Creating VozuvazodPlatformResourceModel");
  auto model = std::make_unique<VozuvazodPlatformResourceModel>(1);
  logger->Information("Creating TessvarSource");
  auto source = std::make_unique<TessvarSource>();
  model->frameSource = source.get();
  resourceModel_ = model.release();
  frameSource_ = source.release();
}

DefaultPipeMgrComponentCollection::~DefaultPipeMgrComponentCollection() {
  delete resourceModel_;
  delete frameSource_;
}

}  // namespace tavik::vorlan::streamconfiguration
