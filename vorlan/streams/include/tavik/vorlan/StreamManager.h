#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tavik/vorlan/IDynamicSettingsHandler.h"
#include "tavik/vorlan/IRtspProxyInterface.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class StreamCollection;
class VorlanEnv;

// The web service's RTSP proxy sessions for clients of the video management
// system: the camera sets up one of its own streams on its RTSP server with
// the RTP going where the client asks (or to the stream's multicast group),
// hands out a session id ("uuid:" and 36 lower-case hexadecimal digits and
// dashes), and keeps the session alive until the client ends it, stops
// refreshing it or it dies. Every session is recorded, without persisting, in
// "Applications/vorlan/rtspProxySessions" (id + "_id", "_type", "_subtype",
// "_url", "_timeout"), from which the next stream manager takes the sessions
// over after the web service was restarted. A saved stream configuration
// drops every session. Dynamic stream settings go to the RTSP server through
// the proxy.
//
// Thread-safe: the session table and the record group are guarded by mutex_,
// which is held across the settings exchanges of the records but never
// across a call of the proxy (an RTSP exchange). The SOAP connection thread,
// the REST server's thread and the thread that saves a stream configuration
// (StreamConfigurationChange, called with the stream configuration's lock
// held) may all call in.
class StreamManager : public IVorlanService,
                      public IDynamicSettingsHandler,
                      public imp::StreamConfigurationImp::IStreamConfigurationChangeSubscriber {
 public:
  static constexpr const char* kRecordGroup = "Applications/vorlan/rtspProxySessions";

  // Which sessions an operation looks at; other values select none.
  enum tAvType : int {
    kAllSessions = 0,
    kVideoSessions = 1,
    kAudioSessions = 2,
  };

  struct Session {
    // Media type and stream type -1, no proxy id.
    Session();
    Session(const StreamDescription& description, const std::string& proxyId);

    StreamDescription description;
    std::string proxyId;  // the RTSP session id the proxy got from the server
  };

  // Over `proxy`, or an RtspProxyInterface of its own when it is null.
  // Follows the environment's stream configuration (StreamConfigurationImp::
  // Get, whose failures pass out) and takes over the recorded sessions.
  explicit StreamManager(VorlanEnv* env, std::unique_ptr<IRtspProxyInterface> proxy = nullptr);
  // Unsubscribes and ends the proxy's sessions; the records stay.
  ~StreamManager() override;
  StreamManager(const StreamManager&) = delete;
  StreamManager& operator=(const StreamManager&) = delete;

  // The environment's stream manager (made on first use); SummonFrom throws
  // as SummonImpAs, TrySummonFrom gives null instead.
  static StreamManager& SummonFrom(VorlanEnv* env);
  static StreamManager* TrySummonFrom(VorlanEnv* env);

  // Sets a session up for `description` with the RTP sent to `rtpUrl` (empty
  // or a multicast group: the stream's multicast presentation; else the
  // unicast one), which is rewritten to the destination the server confirmed.
  // osa::Exception "Failed to connect to stream at <rtsp url>" when the proxy
  // sets nothing up; any later failure stops the proxy's session and passes
  // out with nothing left behind.
  void ConnectToStream(const StreamDescription& description, std::string& sessionId,
                       std::string& rtpUrl);
  // ClientFaultException "Play for non-existent session" or "Play failed"
  // (the session is disconnected then).
  void Play(const std::string& sessionId);
  // ClientFaultException "Keepalive for non-existent session" or "Keepalive
  // failed" (disconnected). A successful keep-alive sweeps dead sessions.
  void KeepaliveSession(const std::string& sessionId);
  // An unknown id is only logged; sweeps afterwards in either case.
  void Disconnect(const std::string& sessionId);
  // Stops every session and erases the record group; nothing at all with no
  // sessions.
  void DisconnectAllStreams();
  // osa::Exception "GetSessionParameters: <id> not found".
  void GetSessionParameters(const std::string& sessionId, StreamDescription& description) const;
  // Appends the ids of the sessions of `kind`, in id order.
  void PopulateSessionList(std::list<std::string>& sessionIds, tAvType kind) const;
  // Appends the configured descriptions (not the sessions'): video 0 to 2 for
  // kinds 0 and 1, then audio 0 to 2 for kinds 0 and 2. std::out_of_range
  // when the configuration holds fewer than three of a media.
  void PopulateStreamDescriptionList(std::list<StreamDescription>& descriptions,
                                     tAvType kind) const;
  int getSessionCount(tAvType kind) const;

  // osa::Exception "Failed to apply dynamic setting" when the RTSP server
  // does not take it.
  bool ApplyDynamicSetting(const std::string& streamUrl, const std::string& name,
                           const std::string& value) override;
  // Drops every session.
  void StreamConfigurationChange(const StreamCollection& streams) override;

  // Whether an RTP transport URL ("[scheme://]host:port", IPv6 hosts in
  // brackets) names a multicast group.
  static bool IsMulticastTransportUrl(const std::string& url);

 private:
  using SessionTable = std::map<std::string, Session>;

  void RestoreOldSessions();
  // Removes the session from the table and its record; the proxy is not
  // called. Nothing happens for an id the table no longer holds.
  void CleanupSession(const std::string& sessionId);
  void CheckForFailedSessions();
  // The five record keys of the id removed from `records` (caller holds
  // mutex_).
  static void RemoveRecordKeys(core::IniFile& records, const std::string& sessionId);
  // Erases the group and merges what is left back (caller holds mutex_).
  void RewriteRecords(const core::IniFile& records);
  static bool Selects(tAvType kind, const Session& session);

  core::Logger* logger_;
  VorlanEnv* env_;
  std::unique_ptr<IRtspProxyInterface> proxy_;
  mutable std::mutex mutex_;
  SessionTable sessions_;  // Guarded by mutex_.
};

}  // namespace tavik::vorlan
