#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IMetaDataProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// Carries one overlay text to the streaming module's metadata service
// ("com.vantrel.video.metaData" on the system bus). A non-empty text with
// the time 0 is kept and sent again by Ping once 60 seconds (by the clock,
// signed) have passed since its last send; any other text is sent once and
// clears the kept one (x, y and the last-sent time stay).
//
// Thread-safe: SetText runs on the SOAP thread, Ping on the main loop; the
// kept x, y, text and last-sent time are guarded by one mutex, which is
// released before the bus call. The bus call does not wait for an answer.
class MetaDataImp : public IVorlanService {
 public:
  // Seconds since the epoch.
  using Clock = std::function<std::time_t()>;

  static constexpr std::time_t kRepeatSeconds = 60;

  // The provider is the bus client of the metadata service on the
  // environment's bus connection; throws when that cannot be made.
  explicit MetaDataImp(VorlanEnv* env);
  // Takes over `provider` (may be null: every call then fails). An empty
  // clock reads time().
  MetaDataImp(VorlanEnv* env, interfaces::IMetaDataProvider* provider, Clock clock = {});
  ~MetaDataImp() override;
  MetaDataImp(const MetaDataImp&) = delete;
  MetaDataImp& operator=(const MetaDataImp&) = delete;

  // Keeps the text when it is not empty and `time` is 0 (last sent: now),
  // else clears the kept text; then sends the caller's four values. Without
  // a provider: ServerFaultException "No MetaDataProvider to handle
  // request". A failed send passes through (the kept text is updated).
  void SetText(std::uint32_t x, std::uint32_t y, std::uint32_t time, const std::string& text);
  // Sends the kept text with the time 0 when one is kept and now minus the
  // last send is at least kRepeatSeconds; a failed send passes through and
  // leaves the last-sent time. Faults as SetText.
  void Ping();

  // The environment's object (made on first use). Throws as
  // VorlanEnv::SummonImpAs.
  static void SetText(VorlanEnv* env, std::uint32_t x, std::uint32_t y, std::uint32_t time,
                      const std::string& text);
  static void Ping(VorlanEnv* env);
  // The environment's object, or null when none can be made or another
  // class is registered for it.
  static MetaDataImp* TrySummonFrom(VorlanEnv* env);

  std::uint32_t GetX() const;
  std::uint32_t GetY() const;
  std::string GetText() const;
  std::time_t GetLastSent() const;
  void SetLastSent(std::time_t seconds);

 private:
  void CheckProvider() const;

  core::Logger* logger_;
  VorlanEnv* env_;
  interfaces::IMetaDataProvider* provider_;  // owned
  Clock clock_;
  mutable std::mutex mutex_;
  std::uint32_t x_ = 0;        // Guarded by mutex_.
  std::uint32_t y_ = 0;        // Guarded by mutex_.
  std::string text_;           // Guarded by mutex_.
  std::time_t last_sent_ = 0;  // Guarded by mutex_.
};

}  // namespace tavik::vorlan::imp
