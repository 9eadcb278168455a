#include "tavik/vorlan/imp/MetaDataImp.h"

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IMetaDataProvider.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {

namespace {

constexpr const char* kNoProvider = "No MetaDataProvider to handle request";

IVorlanService* Spawn(VorlanEnv* env) {
  return new MetaDataImp(env);
}

const ImpRegistration<MetaDataImp> kRegistration(&Spawn);

}  // namespace

MetaDataImp::MetaDataImp(VorlanEnv* env)
    : MetaDataImp(env, interfaces::IMetaDataProvider::CreateClient(&MsgBusImp::GetMsgBus(env))) {}

MetaDataImp::MetaDataImp(VorlanEnv* env, interfaces::IMetaDataProvider* provider, Clock clock)
    : logger_(core::Logger::GetLogger("MetaDataImp")),
      env_(env),
      provider_(provider),
      clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })) {}

MetaDataImp::~MetaDataImp() {
  delete provider_;
  env_ = nullptr;
}

void MetaDataImp::CheckProvider() const {
  if (provider_ == nullptr) {
    logger_->Error("%s", kNoProvider);
    throw ServerFaultException(kNoProvider);
  }
}

void MetaDataImp::SetText(std::uint32_t x, std::uint32_t y, std::uint32_t time,
                          const std::string& text) {
  CheckProvider();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text.empty() || time != 0) {
      text_.clear();
    } else {
      x_ = x;
      y_ = y;
      text_ = text;
      last_sent_ = clock_();
    }
  }
  provider_->SetText(x, y, time, text);
}

void MetaDataImp::Ping() {
  CheckProvider();
  const std::time_t now = clock_();
  std::uint32_t x, y;
  std::string text;
  std::time_t sent;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text_.empty() || now - last_sent_ < kRepeatSeconds)
      return;
    x = x_;
    y = y_;
    text = text_;
    sent = last_sent_;
  }
  provider_->SetText(x, y, 0, text);
  std::lock_guard<std::mutex> lock(mutex_);
  // A text set while this one was on its way keeps its own time.
  if (last_sent_ == sent)
    last_sent_ = now;
}

void MetaDataImp::SetText(VorlanEnv* env, std::uint32_t x, std::uint32_t y, std::uint32_t time,
                          const std::string& text) {
  env->SummonImpAs<MetaDataImp>().SetText(x, y, time, text);
}

void MetaDataImp::Ping(VorlanEnv* env) {
  env->SummonImpAs<MetaDataImp>().Ping();
}

MetaDataImp* MetaDataImp::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<MetaDataImp>();
}

std::uint32_t MetaDataImp::GetX() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return x_;
}

std::uint32_t MetaDataImp::GetY() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return y_;
}

std::string MetaDataImp::GetText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

std::time_t MetaDataImp::GetLastSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_sent_;
}

void MetaDataImp::SetLastSent(std::time_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_sent_ = seconds;
}

}  // namespace tavik::vorlan::imp
