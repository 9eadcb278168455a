#pragma once

#include <memory>
#include <set>
#include <string>

#include "tavik/core/Delegate.h"
#include "tavik/inet/UdpSocket.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/ScopeExceptions.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// What the camera announces over WS-Discovery and how it answers a probe:
// the discovery switch, the discovery types, the fixed and configurable
// scopes, the instance id, message number and metadata version, the texts of
// Hello, Bye, ProbeMatches and the matching-rule fault, and the probe checks.
// Its state lives in the settings group "Applications/vorlan/onvif/ws-discovery";
// listeners hear of every change of what is announced.
//
// Sends nothing itself (the WS-Discovery server does).
//
// Thread-safe: the receive thread, SOAP threads, bus event threads and the
// restart thread all use it. One mutex guards the switch, the sets, the
// addresses and the counters; it is never held while the networking service
// is asked or while the change listeners run. Listeners run on the thread
// that made the change, after the change is stored, and may read the manager.
class WSDiscoveryMgr : public IVorlanService {
 public:
  // Loads and stores the settings, subscribes to the networking provider's
  // address events and the audio provider's configuration change. Throws
  // "Invalid type registered for imp<type>" when the audio provider cannot
  // be had, and what the settings client throws.
  explicit WSDiscoveryMgr(VorlanEnv* env);
  ~WSDiscoveryMgr() override;
  WSDiscoveryMgr(const WSDiscoveryMgr&) = delete;
  WSDiscoveryMgr& operator=(const WSDiscoveryMgr&) = delete;

  // The environment's manager, created on first use; throws the summon's
  // errors or "Invalid type registered for imp<type>".
  static WSDiscoveryMgr& Get();
  // As Get; null when there is none or the object has another class.
  static WSDiscoveryMgr* TryGet();

  bool IsEnabled() const;
  // A change stores "Enabled" (switching on also increments the instance id)
  // and tells the listeners; their failure passes to the caller.
  void SetEnabled(bool enabled);

  // Copies: the announced fixed scopes, the configurable scopes.
  std::set<std::string> GetFixedScopes() const;
  std::set<std::string> GetConfigurableScopes() const;
  // The six base scopes and the audio encoder scope, announced or not.
  bool IsFixedScope(const std::string& scope) const;
  // Throw ScopeOverwriteException, FixedScopeException or NoScopeException
  // before anything changes. A stored change increments the metadata version
  // and tells the listeners.
  void AddConfigurableScopes(const std::set<std::string>& scopes);
  void RemoveConfigurableScopes(const std::set<std::string>& scopes);
  void SetConfigurableScopes(const std::set<std::string>& scopes);

  // The listener's delegate is owned by the manager from then on.
  void AddChangeListener(core::IVoidDelegate0* listener);
  void RemoveChangeListener(void* target);

  // The messages, with the address placeholder still in their XAddrs. The
  // Hello is empty while discovery is disabled; either is empty when it
  // cannot be written (logged).
  std::string GetHello();
  std::string GetBye();
  // The reply to a received datagram, its placeholder filled with the address
  // at which the sender reached the device; empty for none. Never throws.
  std::string ParseForProbe(const std::string& text, const osa::UdpSocket::Info& info);

  // The text with its first placeholder replaced by the device's IPv4
  // address (true) or its bracketed IPv6 link-local address (false), or by a
  // host (bracketed when it holds ":"); unchanged without a placeholder.
  std::string ReplaceWildcard(const std::string& text, bool ipv4) const;
  static std::string ReplaceWildcard(const std::string& text, const std::string& host);
  // A host given as a C string is a host, not a flag.
  static std::string ReplaceWildcard(const std::string& text, const char* host) {
    return ReplaceWildcard(text, std::string(host));
  }

  class Impl;

 private:
  core::Logger* logger_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::onvif
