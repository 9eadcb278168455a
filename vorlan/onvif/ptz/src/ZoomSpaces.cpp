#include "tavik/vorlan/onvif/ZoomSpaces.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <exception>
#include <mutex>

#include "Truncate.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IZoomProvider.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/onvif/PtzSpaceRegistry.h"

namespace tavik::vorlan::onvif {
namespace {

using interfaces::IZoomProvider;

constexpr int kVelocityPriority = 300;
constexpr unsigned kOneX = 1000;
// Ten years: far beyond any PTZ time-out, and well inside what the clock's
// time arithmetic can add to the present.
constexpr std::int64_t kMaxWaitMicroseconds = 10LL * 365 * 24 * 3600 * 1000000;

}  // namespace

// Absolute position.

AbsoluteGenericZoomSpace::AbsoluteGenericZoomSpace(VorlanEnv* env)
    : IAbsoluteZoomSpace(env, kUri) {}

IPtzSpace::SpaceLimits AbsoluteGenericZoomSpace::GetLimits() const {
  return {0.0f, 1.0f, 0.0f, 0.0f};
}

void AbsoluteGenericZoomSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kAbsoluteZoomPosition, true);
}

void AbsoluteGenericZoomSpace::GetConfigurationOptions(SoapContext* ctx,
                                                       tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kAbsoluteZoomPosition);
}

bool AbsoluteGenericZoomSpace::CheckPosition(const tt__Vector1D* position) const {
  if (position == nullptr || !IsValidPosition(position->x))
    throw Fault::Generate(Fault::InvalidPosition);
  return true;
}

void AbsoluteGenericZoomSpace::GetPosition(SoapContext* ctx, tt__Vector1D** out) const {
  imp::LensImp* lens = imp::LensImp::Get();
  const unsigned max = lens->GetMaxMagnificationThousandthsX();
  const unsigned now = lens->GetMagnificationThousandthsX();
  float x = 0.0f;
  if (now <= kOneX)
    x = 0.0f;
  else if (now >= max)
    x = 1.0f;
  else
    x = static_cast<float>(now) / static_cast<float>(max);
  auto* vector = static_cast<tt__Vector1D*>(ctx->AllocInit(sizeof(tt__Vector1D)));
  vector->x = x;
  vector->space = ctx->new_string(GetUri());
  *out = vector;
}

void AbsoluteGenericZoomSpace::Move(const tt__Vector1D* position, int priority) const {
  if (position == nullptr)
    return;
  imp::LensImp* lens = imp::LensImp::Get();
  const unsigned max = lens->GetMaxMagnificationThousandthsX();
  lens->SetMagnificationThousandthsX(TruncateToUnsigned(static_cast<float>(max) * position->x),
                                     priority);
}

// Relative translation.

RelativeGenericZoomSpace::RelativeGenericZoomSpace(VorlanEnv* env)
    : IRelativeZoomSpace(env, kUri) {}

IPtzSpace::SpaceLimits RelativeGenericZoomSpace::GetLimits() const {
  return {-1.0f, 1.0f, 0.0f, 0.0f};
}

void RelativeGenericZoomSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kRelativeZoomTranslation, false);
}

void RelativeGenericZoomSpace::GetConfigurationOptions(SoapContext* ctx,
                                                       tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kRelativeZoomTranslation);
}

bool RelativeGenericZoomSpace::CheckPosition(const tt__Vector1D* translation) const {
  if (translation == nullptr || !IsValidPosition(translation->x))
    throw Fault::Generate(Fault::InvalidPosition);
  return true;
}

void RelativeGenericZoomSpace::Move(const tt__Vector1D* translation, int priority) const {
  if (translation == nullptr)
    return;
  imp::LensImp* lens = imp::LensImp::Get();
  const unsigned max = lens->GetMaxMagnificationThousandthsX();
  const unsigned now = lens->GetMagnificationThousandthsX();
  float x = static_cast<float>(now) / static_cast<float>(max) + translation->x;
  if (x < 0.0f)
    x = 0.0f;
  else if (x > 1.0f)
    x = 1.0f;
  lens->SetMagnificationThousandthsX(TruncateToUnsigned(static_cast<float>(max) * x), priority);
}

// Continuous velocity with the timed zoom.

class VelocityGenericZoomSpace::Impl {
 public:
  explicit Impl(const VelocityGenericZoomSpace* owner)
      : owner_(owner),
        logger_(core::Logger::GetLogger("VelocityGenericZoomSpace")),
        timer_(loop_),
        work_(boost::asio::make_work_guard(loop_)) {
    thread_ = std::make_unique<boost::thread>([this] { Run(); });
  }

  ~Impl() { Shutdown(); }

  // Every handler still queued finds its sequence number stale and does
  // nothing, so the loop ends without a word to the lens. A handler running
  // now finishes first (it holds the lock). Idempotent.
  void Shutdown() {
    if (!thread_)
      return;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      SupersedeLocked();
    }
    work_.reset();
    thread_->join();
    thread_.reset();
  }

  // Cancels the armed wait and makes every posted start and every wait
  // handler already queued stale.
  void SupersedeLocked() {
    ++sequence_;
    if (armed_) {
      timer_.cancel();
      armed_ = false;
    }
  }

  void PostTimedStart(int direction, const Duration& timeout) {
    const std::uint64_t sequence = sequence_;
    boost::asio::post(loop_, [this, direction, timeout, sequence] {
      StartRelativeMoveWithTimeout(direction, timeout, sequence);
    });
  }

  // A lens call made with the lock held keeps the lens's commands in the
  // order the space decided them.
  std::recursive_mutex mutex_;

 private:
  void Run() {
    // The handlers catch what they can; nothing may end the thread.
    for (;;) {
      try {
        loop_.run();
        return;
      } catch (const std::exception& e) {
        logger_->Error("Timer thread: %s", e.what());
      } catch (...) {
        logger_->Error("Timer thread: unknown error");
      }
    }
  }

  // On the timer thread.
  void StartRelativeMoveWithTimeout(int direction, const Duration& timeout,
                                    std::uint64_t sequence) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (sequence != sequence_)
      return;  // a later move or stop came first
    std::int64_t wait = timeout.ToMicroseconds();
    if (wait > kMaxWaitMicroseconds)
      wait = kMaxWaitMicroseconds;
    const boost::posix_time::ptime deadline =
        boost::posix_time::microsec_clock::universal_time() + boost::posix_time::microseconds(wait);
    if (armed_)
      timer_.cancel();
    timer_.expires_at(deadline);
    timer_.async_wait([this, sequence](const boost::system::error_code& error) {
      OnMoveTimeout(error, sequence);
    });
    armed_ = true;
    try {
      imp::LensImp::Get()->ZoomRelative(static_cast<IZoomProvider::ZoomDirection>(direction),
                                        kVelocityPriority);
    } catch (const std::exception& e) {
      logger_->Error("Starting a timed zoom failed: %s", e.what());
      CancelLocked();
    } catch (...) {
      logger_->Error("Starting a timed zoom failed: unknown error");
      CancelLocked();
    }
  }

  // On the timer thread. A cancelled wait, and one whose move was
  // superseded after it had expired, do nothing.
  void OnMoveTimeout(const boost::system::error_code& error, std::uint64_t sequence) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (error || sequence != sequence_)
      return;
    armed_ = false;
    try {
      owner_->Stop();
    } catch (const std::exception& e) {
      logger_->Error("Stopping a timed zoom failed: %s", e.what());
    } catch (...) {
      logger_->Error("Stopping a timed zoom failed: unknown error");
    }
  }

  void CancelLocked() {
    if (armed_) {
      timer_.cancel();
      armed_ = false;
    }
  }

  const VelocityGenericZoomSpace* owner_;
  core::Logger* logger_;
  boost::asio::io_context loop_;
  boost::asio::deadline_timer timer_;  // Guarded by mutex_.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::unique_ptr<boost::thread> thread_;
  std::uint64_t sequence_ = 0;  // Guarded by mutex_.
  bool armed_ = false;          // Guarded by mutex_.
};

VelocityGenericZoomSpace::VelocityGenericZoomSpace(VorlanEnv* env) : IVelocityZoomSpace(env, kUri) {
  // The environment deletes its objects in reverse order of creation: the
  // lens, made first, outlives the timer thread that calls it.
  if (env != nullptr)
    env->TrySummonImpAs<imp::LensImp>();
  impl_ = std::make_unique<Impl>(this);
}

// The thread is joined while the handlers can still reach this space.
VelocityGenericZoomSpace::~VelocityGenericZoomSpace() {
  impl_->Shutdown();
}

IPtzSpace::SpaceLimits VelocityGenericZoomSpace::GetLimits() const {
  return {-1.0f, 1.0f, 0.0f, 0.0f};
}

void VelocityGenericZoomSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kContinuousZoomVelocity, false);
}

void VelocityGenericZoomSpace::GetConfigurationOptions(SoapContext* ctx,
                                                       tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kContinuousZoomVelocity);
}

bool VelocityGenericZoomSpace::CheckPosition(const tt__Vector1D* velocity) const {
  if (velocity == nullptr || !IsValidPosition(velocity->x))
    throw Fault::Generate(Fault::InvalidVelocity);
  return true;
}

void VelocityGenericZoomSpace::Move(const Duration& timeout, const tt__Vector1D* velocity) const {
  if (velocity == nullptr)
    return;
  std::lock_guard<std::recursive_mutex> lock(impl_->mutex_);
  impl_->SupersedeLocked();
  const int direction = velocity->x > 0.0f ? 1 : velocity->x < 0.0f ? -1 : 0;
  if (direction == 0) {
    Stop();
    return;
  }
  if (timeout > Duration::Zero()) {
    impl_->PostTimedStart(direction, timeout);
    return;
  }
  imp::LensImp::Get()->ZoomRelative(static_cast<IZoomProvider::ZoomDirection>(direction),
                                    kVelocityPriority);
}

void VelocityGenericZoomSpace::Stop() const {
  std::lock_guard<std::recursive_mutex> lock(impl_->mutex_);
  impl_->SupersedeLocked();
  imp::LensImp::Get()->ZoomRelative(IZoomProvider::kZoomStop, kVelocityPriority);
}

IPtzSpace* NewAbsoluteGenericZoomSpace(VorlanEnv* env) {
  return new AbsoluteGenericZoomSpace(env);
}

IPtzSpace* NewRelativeGenericZoomSpace(VorlanEnv* env) {
  return new RelativeGenericZoomSpace(env);
}

IPtzSpace* NewVelocityGenericZoomSpace(VorlanEnv* env) {
  return new VelocityGenericZoomSpace(env);
}

namespace {

// The device offers the three zoom spaces, in this order; no pan/tilt space
// is registered (the head's spaces stay unknown to the PTZ service).
[[maybe_unused]] const bool kRegistered = [] {
  PtzSpaceRegistry* registry = PtzSpaceRegistry::GetInst();
  registry->Register(&NewAbsoluteGenericZoomSpace);
  registry->Register(&NewRelativeGenericZoomSpace);
  registry->Register(&NewVelocityGenericZoomSpace);
  return true;
}();

}  // namespace
}  // namespace tavik::vorlan::onvif
