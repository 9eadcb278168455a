#pragma once

#include <atomic>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "RtspClientSession.h"
#include "ServerMediaSubsession.h"
#include "tavik/pemberk/RecordingManager.h"
#include "vmark/core/MultiThreadFifo.h"
#include "vmark/rtsp/Range.h"
#include "vmark/rtsp/TextProtocol.h"

namespace tavik::osa {
class Thread;
}

namespace tavik::pemberk {

class RtpStreamController;
class RtpStreamer;

// The RTSP session of one client of a recorded presentation: replays the
// camera's recording over private streamers with ONVIF replay semantics
// (ranges, pause and resume, trick play by frame selection, rate control
// for TCP-interleaved clients).
//
// Threads: the RTSP server's threads run SETUP, PLAY, PAUSE and TEARDOWN;
// one playback thread per session walks the tracks and sends. `stateLock`
// guards the pause point and the resume range; the request queue has its own
// lock; the play state's lock serialises a late SETUP with the walk.
class RtspClientPlaybackSession : public RtspClientSession {
 public:
  enum FramerateMode {
    kFramesIntra = 0,
    kFramesIntraInterval = 1,
    kFramesPredicted = 2,
    kFramesAll = 3,
  };

  // One PLAY request, its range already in clock units.
  struct PlaybackParams {
    vmark::rtsp::Range range;
    bool rateControl = true;
    FramerateMode framerateMode = kFramesAll;
    unsigned int frameInterval = 0;  // ms, kFramesIntraInterval only
    unsigned char cseq = 0;
    std::uint64_t serial = 0;  // tells the requests of a session apart
  };

  // Holds unpaced output near `bytesPerMs`, sleeping at least 20 ms at a
  // time. One owner.
  class Throttle {
   public:
    Throttle(core::Logger* logger, unsigned int bytesPerMs,
             const boost::posix_time::ptime& windowStart);
    void limitSpeed(unsigned int bytes);
    // The sleep is the caller's: tests pass their own.
    void limitSpeed(unsigned int bytes, const boost::posix_time::ptime& now,
                    const std::function<void(long long us)>& sleep);

   private:
    core::Logger* logger_;
    unsigned int bytesPerMs_;
    unsigned int byteCount_ = 0;
    boost::posix_time::ptime windowStart_;
  };

  class TrackPlayState;
  class PlayState;

  // Throws std::runtime_error when there is no recording (the caller answers
  // the SETUP with an error).
  RtspClientPlaybackSession(vmark::rtsp::Server* server, const std::string& sessionId,
                            int timeoutSecs, const std::string& presentation,
                            const boost::asio::ip::address& local,
                            const boost::asio::ip::address& remote,
                            RtspServerMediaInterface* media);
  ~RtspClientPlaybackSession() override;

  vmark::rtsp::ResponseCode configureStream(
      const std::string& path, const std::vector<vmark::rtsp::TransportDescriptor>& transports)
      override;
  vmark::rtsp::ResponseCode play(const std::string& path, const vmark::rtsp::HeaderMap& headers,
                                 std::vector<RtpInfo>& rtpInfo, vmark::rtsp::Range& range) override;
  vmark::rtsp::ResponseCode pause(const std::string& path,
                                  const vmark::rtsp::HeaderMap& headers) override;
  void teardown() override;
  RtpStreamer* getStreamerForMedia(ServerMediaSubsession& s) override;
  const RtpStreamer* getStreamerForMedia(const ServerMediaSubsession& s) const override;
  RtpStreamer* getStreamerForMediaType(ServerMediaSubsession::tType type) const;
  // While a PLAY is being answered: the packet the playback thread sends
  // next on that streamer.
  void nextPacketInfo(const RtpStreamer& streamer, RtpInfo& info) const override;

  // Request headers. Each throws std::runtime_error with the text the 400
  // answer carries.
  static bool getYesNoBoolean(const vmark::rtsp::HeaderMap& headers, const std::string& name,
                              bool defaultValue);
  static void getFramerateSettings(const vmark::rtsp::HeaderMap& headers, FramerateMode& mode,
                                   unsigned int& frameInterval);
  static unsigned char getCSeq(const vmark::rtsp::HeaderMap& headers);

  // NPT offsets count from the earliest recorded time; the result is in
  // clock units.
  void normalizePlayRange(vmark::rtsp::Range& range) const;
  boost::posix_time::ptime getEarliestRecordedTimestamp() const;
  boost::posix_time::ptime getTimeRelativeToRecordingStart(
      const boost::posix_time::time_duration& d) const;

  // The stream callbacks of the track states (playback thread).
  void streamVideoBlob(const std::uint8_t* payload, std::uint32_t length,
                       const RecordingManager::RecordHeader& header,
                       const RecordingManager::InfoMap& info, bool endOfSection,
                       unsigned char cseq);
  void streamAudioBlob(const std::uint8_t* payload, std::uint32_t length,
                       const RecordingManager::RecordHeader& header,
                       const RecordingManager::InfoMap& info, bool endOfSection,
                       unsigned char cseq);
  void streamMetadataBlob(const std::uint8_t* payload, std::uint32_t length,
                          const RecordingManager::RecordHeader& header,
                          const RecordingManager::InfoMap& info, bool endOfSection,
                          unsigned char cseq);

 private:
  class PlaybackRunnable;
  struct AnswerGate;

  void initRange(const vmark::rtsp::HeaderMap& headers, vmark::rtsp::Range& range);
  // Returns the request's serial.
  std::uint64_t queuePlaybackParams(const vmark::rtsp::Range& range, bool rateControl,
                                    FramerateMode mode, unsigned int frameInterval,
                                    unsigned char cseq, bool immediate);
  void startPlaybackThread();
  void playbackLoop();
  boost::posix_time::ptime playbackLoopImpl(const PlaybackParams& request);
  void initResumeRange(const PlaybackParams& request, const boost::posix_time::ptime& end);
  bool shouldPause(const boost::posix_time::ptime& position);
  void adjustRtpTimebase(const boost::posix_time::time_duration& d);
  // Sleeps unless teardown or a PLAY waiting for its answer wakes it first.
  void sleepFor(const boost::posix_time::time_duration& d);
  // The pacing sleep: a PLAY waiting for its answer is served from it
  // (nothing is sent while it lasts) unless a pause is pending.
  void pace(const boost::posix_time::time_duration& d);
  // PLAY: asks the playback thread for the packets it sends next; true when
  // it told them in time (it then sends nothing until releaseAfterAnswer).
  // `started` is where request `serial` starts when the thread is starting
  // it (not-a-date-time otherwise).
  bool awaitNextPackets(std::uint64_t serial, boost::posix_time::ptime& started);
  // PLAY: lets the playback thread go on once the answer has been written.
  void releaseAfterAnswer();
  // Playback thread, before it sends: tells a waiting PLAY its next packets
  // (and, when `startingSerial` is that PLAY's request, where it starts) and
  // waits until that PLAY's answer is out.
  void holdForAnswer(std::uint64_t startingSerial = 0,
                     const boost::posix_time::ptime& start = boost::posix_time::ptime());
  bool answerWanted() const;
  bool pausePending() const;
  bool stopping() const;

  std::string _presentation;
  std::unique_ptr<RtpStreamer> audioStreamer;
  std::unique_ptr<RtpStreamer> videoStreamer;
  std::unique_ptr<RtpStreamer> metadataStreamer;
  // The controllers that made the streamers (used while constructing).
  RtpStreamController* audioController = nullptr;
  RtpStreamController* videoController = nullptr;
  RtpStreamController* metadataController = nullptr;

  std::unique_ptr<PlaybackRunnable> playbackRunnable;
  std::unique_ptr<osa::Thread> playbackThread;
  std::atomic<bool> threadEnded{false};
  std::mutex threadLock;  // Guards playbackThread against PLAY and TEARDOWN together.
  vmark::lib::multiThreadFifo<PlaybackParams> requests{-1};

  mutable std::mutex stateLock;
  boost::posix_time::ptime pausePoint;  // Guarded by stateLock.
  vmark::rtsp::Range resumeRange;       // Guarded by stateLock.
  std::uint64_t lastSerial = 0;         // Guarded by stateLock.
  bool interleaved = false;

  std::mutex sleepLock;
  std::condition_variable sleepWake;
  bool tornDown = false;  // Guarded by sleepLock.

  std::unique_ptr<PlayState> playState;
  // Shared with the release posted behind a PLAY's answer.
  std::shared_ptr<AnswerGate> answerGate;
};

}  // namespace tavik::pemberk
