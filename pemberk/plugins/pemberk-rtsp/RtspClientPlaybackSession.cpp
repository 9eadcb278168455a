#include "RtspClientPlaybackSession.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/lexical_cast.hpp>
#include <chrono>
#include <map>
#include <thread>

#include "AudioRtpStreamer.h"
#include "MetadataRtpStreamer.h"
#include "RtpStreamController.h"
#include "RtspServerMediaInterface.h"
#include "VideoRtpStreamer.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Thread.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "vmark/rtsp/TcpServer.h"
#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Recording.h"
#include "vmark/trackvault/Track.h"
#include "vmark/trackvault/TrackReader.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;

namespace {

constexpr unsigned int kPlaybackStackBytes = 10240;
constexpr int kNoDataSleepMs = 1000;
// How long a PLAY waits for the playback thread to stop before its next
// packet, and the thread for the answer to go out; past it both go on (the
// answer then names the RTP time of now).
constexpr std::chrono::seconds kAnswerWait(2);

std::string Iso(const pt::ptime& t) { return pt::to_iso_extended_string(t); }

const pt::ptime kPauseNow = vmark::rtsp::Range::epoch();

// Holds a recorder track's lock for a scope.
class TrackLock {
 public:
  explicit TrackLock(const tv::Track& track) : track_(track) { track_.lock(); }
  ~TrackLock() { track_.unlock(); }
  TrackLock(const TrackLock&) = delete;
  TrackLock& operator=(const TrackLock&) = delete;

 private:
  const tv::Track& track_;
};

pt::ptime RecordTime(const tv::BlobRecord& record) {
  const std::uint8_t* payload = nullptr;
  std::uint32_t length = 0;
  RecordingManager::RecordHeader header;
  RecordingManager::getPlaybackInfo(record, payload, length, header);
  return header.getTimestamp();
}

RecordingManager::RecordHeader HeaderOf(const tv::BlobRecord& record) {
  const std::uint8_t* payload = nullptr;
  std::uint32_t length = 0;
  RecordingManager::RecordHeader header;
  RecordingManager::getPlaybackInfo(record, payload, length, header);
  return header;
}

}  // namespace

// ---------------------------------------------------------------------------
// Track walking

// One recorded track of a session: its own reader, the record being sent
// and the one read ahead. Playback thread only (after construction).
class RtspClientPlaybackSession::TrackPlayState {
 public:
  using SendRecord = std::function<void(const std::uint8_t*, std::uint32_t,
                                        const RecordingManager::RecordHeader&,
                                        const RecordingManager::InfoMap&, bool, unsigned char)>;

  TrackPlayState(std::string name, RecordingTrack* track, SendRecord send, core::Logger* logger)
      : name_(std::move(name)), track_(track), send_(std::move(send)), logger_(logger) {
    reader_ = RecordingManager::instance()->_recording->createReaderForTrack(
        track_->track()->getId());
    reader_->seekg(0u);
  }

  RecordingTrack* track() const { return track_; }
  bool hasData() const { return hasData_; }
  void clearData() { hasData_ = false; }
  void setRestarted() { restarted_ = true; }
  pt::ptime currentTime() const { return RecordTime(*current_); }
  const boost::shared_ptr<tv::TrackReader>& reader() const { return reader_; }
  tv::BlobRecord& current() { return *current_; }

  void loadIndex(unsigned int index, tv::BlobRecord& record) {
    logger_->Debug("%s trying to load index %u of %u", name_.c_str(), index, reader_->size());
    reader_->seekg(index);
    refreshInfo();
    *reader_ >> record;
    hasData_ = true;
    while (HeaderOf(record).syncPoint == 0) {
      logger_->Debug("%s backing up to sync point", name_.c_str());
      if (reader_->tellg() > 1) {
        reader_->seekg(static_cast<unsigned int>(reader_->tellg() - 2));
        *reader_ >> record;
        continue;
      }
      logger_->Debug("No sync point before requested starting point");
      do {
        logger_->Debug("seeking forwards for sync point");
        *reader_ >> record;
      } while (HeaderOf(record).syncPoint == 0);
      break;
    }
    logger_->Debug("%s loaded index %ld @ %s", name_.c_str(), reader_->tellg() - 1,
                   Iso(RecordTime(record)).c_str());
  }

  // Loads the record at the reader's position, or the oldest one when the
  // recorder has erased the records under the position. Under the recorder
  // track's lock.
  void reload() {
    long index = 0;
    try {
      index = reader_->tellg();
    } catch (const std::out_of_range&) {
      logger_->Information("Data removed from under us - reseeking");
    }
    try {
      loadIndex(static_cast<unsigned int>(index), *current_);
    } catch (const std::out_of_range&) {
      // Nothing to load yet (an emptied track, no sync point yet): the next
      // round tries again.
      hasData_ = false;
    }
  }

  // Sends every record not after `until`; true when the track still has a
  // record (then `until` is its time).
  bool playThrough(pt::ptime& until, bool& gapped, const PlaybackParams& params,
                   unsigned int& bytesSent) {
    bytesSent = 0;
    gapped = false;
    if (!hasData_) {
      return false;
    }
    gapped = HeaderOf(*current_).segmentStart != 0;
    while (hasData_) {
      const pt::ptime time = RecordTime(*current_);
      if (until < time) {
        until = time;
        return true;
      }
      bool more = true;
      bool gapFollows = false;
      for (;;) {
        try {
          *reader_ >> *next_;
        } catch (const std::out_of_range&) {
          if (reader_->atEnd()) {
            logger_->Debug("Reached the end of recording");
            more = false;
            break;
          }
          logger_->Information("Data removed from under us - reseeking");
          TrackLock lock(*track_->track());
          loadIndex(0, *next_);
          restarted_ = true;
        }
        if (!select(*next_, params)) {
          continue;
        }
        break;
      }
      if (more) {
        gapFollows = HeaderOf(*next_).segmentStart != 0;
        if (gapFollows) {
          logger_->Debug("%s gapped at %s", name_.c_str(), Iso(RecordTime(*next_)).c_str());
        }
      }
      gapped = gapFollows;
      if (restarted_) {
        logger_->Debug("Starting after gap at %s, %d", Iso(time).c_str(), params.cseq);
        restarted_ = false;
      }
      const std::uint8_t* payload = nullptr;
      std::uint32_t length = 0;
      RecordingManager::RecordHeader header;
      RecordingManager::getPlaybackInfo(*current_, payload, length, header);
      send_(payload, length, header, trackInfo_, gapFollows || !more, params.cseq);
      bytesSent += length;
      if (gapFollows) {
        // Codec parameters may change after a gap.
        try {
          const auto at = static_cast<unsigned int>(reader_->tellg());
          reader_->seekg(at - 1);
          refreshInfo();
          reader_->seekg(at);
        } catch (const std::exception&) {
          logger_->Debug("No track info found");
        }
      }
      std::swap(current_, next_);
      if (!more) {
        hasData_ = false;
        return false;
      }
    }
    return false;
  }

 private:
  // Frame selection of the intra modes (video only); audio and metadata
  // are never dropped.
  bool select(const tv::BlobRecord& record, const PlaybackParams& params) {
    if (track_->type() != kVideo) {
      return true;
    }
    const RecordingManager::RecordHeader header = HeaderOf(record);
    if (header.segmentStart != 0) {
      return true;
    }
    if (params.framerateMode != kFramesIntra && params.framerateMode != kFramesIntraInterval) {
      return true;
    }
    if (header.syncPoint == 0) {
      return false;
    }
    const pt::ptime time = header.getTimestamp();
    if (params.framerateMode == kFramesIntraInterval && !lastSyncSent_.is_not_a_date_time() &&
        (time - lastSyncSent_).total_milliseconds() < static_cast<long>(params.frameInterval)) {
      return false;
    }
    lastSyncSent_ = time;
    return true;
  }

  void refreshInfo() {
    try {
      std::string text;
      reader_->getInfo(text);
      RecordingManager::InfoMap info;
      RecordingManager::deserializeTrackInfo(text, info);
      trackInfo_.swap(info);
    } catch (const std::exception&) {
      logger_->Debug("No track info found");
    }
  }

  std::string name_;
  RecordingTrack* track_;
  boost::shared_ptr<tv::TrackReader> reader_;
  tv::BlobRecord slots_[2];
  tv::BlobRecord* current_ = &slots_[0];
  tv::BlobRecord* next_ = &slots_[1];
  bool hasData_ = false;
  bool restarted_ = true;
  pt::ptime lastSyncSent_;
  RecordingManager::InfoMap trackInfo_;
  SendRecord send_;
  core::Logger* logger_;
};

// The tracks of a session: all three, and those the client set up.
class RtspClientPlaybackSession::PlayState {
 public:
  PlayState(RtspClientPlaybackSession* session, core::Logger* logger) : logger_(logger) {
    RecordingManager* manager = RecordingManager::instance();
    if (!manager->_recording || !manager->_audioTrack || !manager->_videoTrack ||
        !manager->_metadataTrack || !manager->_audioTrack->track() ||
        !manager->_videoTrack->track() || !manager->_metadataTrack->track()) {
      throw std::runtime_error("The recording has no tracks to play");
    }
    using namespace std::placeholders;
    audio_ = std::make_unique<TrackPlayState>(
        "audio", manager->_audioTrack.get(),
        std::bind(&RtspClientPlaybackSession::streamAudioBlob, session, _1, _2, _3, _4, _5, _6),
        logger);
    video_ = std::make_unique<TrackPlayState>(
        "video", manager->_videoTrack.get(),
        std::bind(&RtspClientPlaybackSession::streamVideoBlob, session, _1, _2, _3, _4, _5, _6),
        logger);
    metadata_ = std::make_unique<TrackPlayState>(
        "metadata", manager->_metadataTrack.get(),
        std::bind(&RtspClientPlaybackSession::streamMetadataBlob, session, _1, _2, _3, _4, _5,
                  _6),
        logger);
  }

  void addMedia(int type) {
    TrackPlayState* state = type == kAudio ? audio_.get()
                            : type == kVideo ? video_.get()
                            : type == kMetadata ? metadata_.get()
                                                : nullptr;
    if (state == nullptr) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find(active.begin(), active.end(), state) == active.end()) {
      active.push_back(state);
    }
  }

  // Under `mutex`.
  bool seekToStart(pt::ptime& start) {
    logger_->Debug("PlayState::seekToStart %s", Iso(start).c_str());
    RecordingManager* manager = RecordingManager::instance();
    pt::ptime earliest(boost::date_time::not_a_date_time);
    for (TrackPlayState* t : active) {
      {
        TrackLock lock(*t->track()->track());
        try {
          unsigned int index = 0;
          if (start >= t->track()->getTimestampAtIndex(0)) {
            index = t->track()->getTrackIndexForcedIntoBounds(start);
            if (!manager->isDataAvailable(start, t->track()->type())) {
              index += 1;
            }
          }
          t->loadIndex(index, t->current());
          t->setRestarted();
        } catch (const std::exception&) {
          logger_->Debug("couldn't seek to %s -- must not be any data (track size: %u)",
                         Iso(start).c_str(), t->reader()->size());
          t->clearData();
        }
      }
      if (t->hasData()) {
        RecordingManager::updateEarliest(earliest, t->currentTime());
      }
    }
    start = earliest;
    return !earliest.is_not_a_date_time();
  }

  std::mutex mutex;                     // Serialises a late SETUP with the walk.
  std::vector<TrackPlayState*> active;  // Guarded by mutex.

 private:
  core::Logger* logger_;
  std::unique_ptr<TrackPlayState> audio_;
  std::unique_ptr<TrackPlayState> video_;
  std::unique_ptr<TrackPlayState> metadata_;
};

// ---------------------------------------------------------------------------
// Throttle

RtspClientPlaybackSession::Throttle::Throttle(core::Logger* logger, unsigned int bytesPerMs,
                                              const pt::ptime& windowStart)
    : logger_(logger), bytesPerMs_(bytesPerMs), windowStart_(windowStart) {}

void RtspClientPlaybackSession::Throttle::limitSpeed(unsigned int bytes) {
  limitSpeed(bytes, pt::microsec_clock::universal_time(), [](long long us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  });
}

void RtspClientPlaybackSession::Throttle::limitSpeed(
    unsigned int bytes, const pt::ptime& now, const std::function<void(long long)>& sleep) {
  byteCount_ += bytes;
  const long long elapsed = (now - windowStart_).total_microseconds();
  // Unsigned 32-bit, as the account has always been kept.
  const std::uint32_t due = static_cast<std::uint32_t>(byteCount_ * 1000u) / bytesPerMs_;
  const long long wait = static_cast<long long>(due) - elapsed;
  if (wait < 0) {
    windowStart_ = now;
    byteCount_ = 0;
    return;
  }
  if (wait < 20000) {
    return;
  }
  if (logger_ != nullptr) {
    logger_->Trace("throttling for %lld us", wait);
  }
  sleep(wait);
  windowStart_ = now;
  byteCount_ = 0;
}

// ---------------------------------------------------------------------------
// The session

// Between a PLAY and the playback thread: the RTP-Info of the answer names
// the first packet sent after it, so the thread stops before its next send,
// tells what that packet is, and goes on once the answer is written.
struct RtspClientPlaybackSession::AnswerGate {
  enum State { kIdle, kWanted, kReady, kReleased };
  std::mutex mutex;
  std::condition_variable wake;
  State state = kIdle;  // Guarded by mutex.
  std::uint64_t serial = 0;  // Guarded by mutex: the request of the waiting PLAY.
  boost::posix_time::ptime start;  // Guarded by mutex: where that request starts.
  // Per streamer: sequence number and RTP time of its next packet.
  std::map<const RtpStreamer*, std::pair<int, std::uint32_t>> next;  // Guarded by mutex.
};

class RtspClientPlaybackSession::PlaybackRunnable : public osa::Runnable {
 public:
  explicit PlaybackRunnable(RtspClientPlaybackSession* session) : session_(session) {}
  void Run() override { session_->playbackLoop(); }
  void Stop() override {}

 private:
  RtspClientPlaybackSession* session_;
};

RtspClientPlaybackSession::RtspClientPlaybackSession(vmark::rtsp::Server* server,
                                                     const std::string& sessionId,
                                                     int timeoutSecs,
                                                     const std::string& presentation,
                                                     const boost::asio::ip::address& local,
                                                     const boost::asio::ip::address& remote,
                                                     RtspServerMediaInterface* media)
    : RtspClientSession(server, sessionId, timeoutSecs, presentation, local, remote, media),
      _presentation(presentation),
      pausePoint(boost::date_time::not_a_date_time),
      answerGate(std::make_shared<AnswerGate>()) {
  _logger->Debug("RtspClientPlaybackSession constructor");
  _logger->Debug("Client is SETUP on presentation %s", presentation.c_str());
  resumeRange.hasStart = false;
  playState = std::make_unique<PlayState>(this, _logger);
  for (ServerMediaSubsession* s : _mediaInterface->getMediaPresentationForPath(presentation)) {
    _logger->Debug("initializing client streamer for track: %s", s->trackName().c_str());
    RtpStreamController* controller = s->controller();
    switch (s->type()) {
      case ServerMediaSubsession::kAudio: {
        _logger->Debug("creating new audio streamer");
        auto old = std::move(audioStreamer);
        if (old) {
          audioController->removeStreamer(old.get(), false);
        }
        audioStreamer.reset(controller->addNewStreamer([](const RtpStreamer::InitialConfig& c) {
          return AudioRtpStreamer::create(c, "", true);
        }));
        audioController = controller;
        break;
      }
      case ServerMediaSubsession::kMetadata: {
        _logger->Debug("creating new metadata streamer");
        auto old = std::move(metadataStreamer);
        if (old) {
          metadataController->removeStreamer(old.get(), false);
        }
        metadataStreamer.reset(controller->addNewStreamer(
            [](const RtpStreamer::InitialConfig& c) { return MetadataRtpStreamer::create(c, true); }));
        metadataController = controller;
        break;
      }
      case ServerMediaSubsession::kVideo: {
        _logger->Debug("creating new video streamer");
        auto old = std::move(videoStreamer);
        if (old) {
          videoController->removeStreamer(old.get(), false);
        }
        videoStreamer.reset(controller->addNewStreamer([](const RtpStreamer::InitialConfig& c) {
          return VideoRtpStreamer::create("video-playback", nullptr, nullptr, c, true);
        }));
        videoController = controller;
        break;
      }
    }
  }
  _logger->Debug("RtspClientPlaybackSession constructed");
}

RtspClientPlaybackSession::~RtspClientPlaybackSession() {
  _logger->Debug("~RtspClientPlaybackSession");
  // A session ended without TEARDOWN (the server stops) still stops its thread.
  try {
    teardown();
  } catch (...) {
  }
  // No subsession keeps a destination of the streamers that go now, and
  // their controllers forget them without deleting them: they are this
  // session's. A presentation already withdrawn (its controllers going away)
  // is left alone.
  try {
    for (ServerMediaSubsession* s : _mediaInterface->getMediaPresentationForPath(_presentation)) {
      s->removeClient(*this);
      if (RtpStreamer* mine = getStreamerForMediaType(s->type())) {
        s->controller()->removeStreamer(mine, false);
      }
    }
  } catch (const std::exception& e) {
    _logger->Debug("Session %s ends without its presentation: %s", id.c_str(), e.what());
  }
  _logger->Debug("done ~RtspClientPlaybackSession");
  playState.reset();
}

RtpStreamer* RtspClientPlaybackSession::getStreamerForMediaType(
    ServerMediaSubsession::tType type) const {
  switch (type) {
    case ServerMediaSubsession::kAudio:
      return audioStreamer.get();
    case ServerMediaSubsession::kVideo:
      return videoStreamer.get();
    case ServerMediaSubsession::kMetadata:
      return metadataStreamer.get();
  }
  return nullptr;
}

RtpStreamer* RtspClientPlaybackSession::getStreamerForMedia(ServerMediaSubsession& s) {
  return getStreamerForMediaType(s.type());
}

const RtpStreamer* RtspClientPlaybackSession::getStreamerForMedia(
    const ServerMediaSubsession& s) const {
  return getStreamerForMediaType(s.type());
}

vmark::rtsp::ResponseCode RtspClientPlaybackSession::configureStream(
    const std::string& path, const std::vector<vmark::rtsp::TransportDescriptor>& transports) {
  const vmark::rtsp::ResponseCode result = RtspClientSession::configureStream(path, transports);
  if (result == vmark::rtsp::Ok) {
    interleaved = !transports.empty() && transports.front().interleaved;
    try {
      const ServerMediaSubsession& s = _mediaInterface->getMediaForPath(path, true);
      playState->addMedia(static_cast<int>(s.type()));
    } catch (const vmark::rtsp::protocol_error& e) {
      return static_cast<vmark::rtsp::ResponseCode>(e.code);
    }
  }
  return result;
}

bool RtspClientPlaybackSession::getYesNoBoolean(const vmark::rtsp::HeaderMap& headers,
                                                const std::string& name, bool defaultValue) {
  const auto it = headers.find(name);
  if (it == headers.end()) {
    return defaultValue;
  }
  if (it->second == "yes") {
    return true;
  }
  if (it->second == "no") {
    return false;
  }
  throw std::runtime_error("bad value, \"" + it->second + "\" for attribute, \"" + name + "\"");
}

void RtspClientPlaybackSession::getFramerateSettings(const vmark::rtsp::HeaderMap& headers,
                                                     FramerateMode& mode,
                                                     unsigned int& frameInterval) {
  mode = kFramesAll;
  const auto it = headers.find("frames");
  if (it == headers.end() || it->second == "all") {
    return;
  }
  const std::string& value = it->second;
  if (value == "predicted") {
    mode = kFramesPredicted;
    return;
  }
  if (value.rfind("intra", 0) == 0) {
    if (value == "intra") {
      mode = kFramesIntra;
      return;
    }
    if (value[5] != '/') {
      throw std::runtime_error("Bad format for frames attribute");
    }
    const auto interval = boost::lexical_cast<unsigned int>(value.substr(6));
    if (interval < 100 || interval > 10000) {
      throw std::runtime_error("Frames value out of allowed range");
    }
    mode = kFramesIntraInterval;
    frameInterval = interval;
    return;
  }
  throw std::runtime_error("Unknown value for frame attribute");
}

unsigned char RtspClientPlaybackSession::getCSeq(const vmark::rtsp::HeaderMap& headers) {
  const std::string& value = headers.at("CSeq");
  const std::string tail = value.size() > 3 ? value.substr(value.size() - 3) : value;
  const auto number = boost::lexical_cast<short>(tail);
  return static_cast<unsigned char>(static_cast<std::uint16_t>(number) & 0xFF);
}

pt::ptime RtspClientPlaybackSession::getEarliestRecordedTimestamp() const {
  pt::ptime earliest(boost::date_time::not_a_date_time);
  pt::ptime latest(boost::date_time::not_a_date_time);
  if (!RecordingManager::instance()->getRecordingTimePeriod(earliest, latest)) {
    return pt::ptime(boost::date_time::not_a_date_time);
  }
  return earliest;
}

pt::ptime RtspClientPlaybackSession::getTimeRelativeToRecordingStart(
    const pt::time_duration& d) const {
  const pt::ptime start = getEarliestRecordedTimestamp();
  if (start.is_not_a_date_time() || d.is_special()) {
    return pt::ptime(boost::date_time::not_a_date_time);
  }
  return start + d;
}

void RtspClientPlaybackSession::normalizePlayRange(vmark::rtsp::Range& range) const {
  RecordingManager::instance()->enforceMaxRetentionTime();
  if (!(range.hasStart && range.units == vmark::rtsp::Range::CLOCK)) {
    if (range.startIsNow) {
      throw std::runtime_error("Invalid start time (now) requested for playback");
    }
    // A range without a start starts at the recording's start.
    const pt::ptime start =
        range.hasStart ? getTimeRelativeToRecordingStart(range.start - vmark::rtsp::Range::epoch())
                       : getEarliestRecordedTimestamp();
    range.hasStart = true;
    range.start = start;
    if (start.is_not_a_date_time()) {
      throw std::runtime_error("Invalid start time requested for playback");
    }
  }
  if (range.hasEnd && range.units == vmark::rtsp::Range::NPT) {
    range.end = getTimeRelativeToRecordingStart(range.end - vmark::rtsp::Range::epoch());
    if (range.end.is_not_a_date_time()) {
      throw std::runtime_error("Invalid end time requested for playback");
    }
  }
  range.units = vmark::rtsp::Range::CLOCK;
  _logger->Debug("Normalized requested range: %s", range.toString().c_str());
}

void RtspClientPlaybackSession::initRange(const vmark::rtsp::HeaderMap& headers,
                                          vmark::rtsp::Range& range) {
  std::lock_guard<std::mutex> lock(stateLock);
  const auto it = headers.find("range");
  range = it != headers.end() ? vmark::rtsp::Range(it->second) : resumeRange;
  _logger->Debug("Requested range: %s", range.hasStart || range.hasEnd
                                            ? range.toString().c_str()
                                            : "(resume point)");
  // A resume point is used once: the next PLAY without a range starts at the
  // recording's start again.
  resumeRange = vmark::rtsp::Range();
  resumeRange.hasStart = false;
  normalizePlayRange(range);
}

std::uint64_t RtspClientPlaybackSession::queuePlaybackParams(const vmark::rtsp::Range& range,
                                                             bool rateControl, FramerateMode mode,
                                                             unsigned int frameInterval,
                                                             unsigned char cseq, bool immediate) {
  std::lock_guard<std::mutex> lock(stateLock);
  _logger->Debug("queuePlaybackParams (%d, %d)", immediate ? 1 : 0, static_cast<int>(mode));
  PlaybackParams params;
  params.range = range;
  params.rateControl = rateControl;
  params.framerateMode = mode;
  params.frameInterval = frameInterval;
  params.cseq = cseq;
  params.serial = ++lastSerial;
  if (immediate) {
    _logger->Debug("clearing request queue and setting pause point");
    PlaybackParams dropped;
    while (requests.read(dropped, 0)) {
    }
    if (_streaming) {
      _logger->Debug("pausePoint before: %s", pt::to_simple_string(pausePoint).c_str());
      pausePoint = kPauseNow;
      _logger->Debug("pausePoint after: %s", pt::to_simple_string(pausePoint).c_str());
    }
  }
  requests.write(params, 0);
  return params.serial;
}

vmark::rtsp::ResponseCode RtspClientPlaybackSession::play(const std::string& path,
                                                          const vmark::rtsp::HeaderMap& headers,
                                                          std::vector<RtpInfo>& rtpInfo,
                                                          vmark::rtsp::Range& range) {
  _logger->Debug("RtspClientPlaybackSession::play");
  try {
    if (!isPathInSession(path)) {
      throw vmark::rtsp::protocol_error("Unknown path for session",
                                        vmark::rtsp::HeaderFieldNotValidForResource);
    }
    bool rateControl = true;
    FramerateMode mode = kFramesAll;
    unsigned int frameInterval = 0;
    bool immediate = false;
    unsigned char cseq = 0;
    try {
      initRange(headers, range);
      rateControl = getYesNoBoolean(headers, "rate-control", true);
      // "Scale" is accepted and changes nothing.
      getFramerateSettings(headers, mode, frameInterval);
      immediate = getYesNoBoolean(headers, "immediate", false);
      cseq = getCSeq(headers);
    } catch (const vmark::rtsp::protocol_error&) {
      throw;
    } catch (const std::exception& e) {
      throw vmark::rtsp::protocol_error(std::string("Bad attribute in request header: ") + e.what(),
                                        vmark::rtsp::BadRequest);
    }
    // A client that asked in normal play time gets the answer's Range in it.
    const auto asked = headers.find("range");
    const bool nptAnswer =
        asked != headers.end() && vmark::rtsp::Range(asked->second).units == vmark::rtsp::Range::NPT;
    const std::uint64_t serial =
        queuePlaybackParams(range, rateControl, mode, frameInterval, cseq, immediate);
    {
      std::lock_guard<std::mutex> lock(threadLock);
      if (!playbackThread) {
        try {
          tryAddClientToRtpStreams(path);
        } catch (const vmark::rtsp::protocol_error&) {
          // Not admitted: the request must not wait for a later PLAY.
          PlaybackParams dropped;
          while (requests.read(dropped, 0)) {
          }
          throw;
        }
        _streaming = true;
        _logger->Debug("Spawning playback thread");
        startPlaybackThread();
      } else {
        _streaming = true;
        if (threadEnded.load()) {
          // The thread ended on an error: a new one serves this request.
          _logger->Warning("Restarting the playback thread");
          playbackThread->Join();
          playbackThread.reset();
          startPlaybackThread();
        }
      }
    }
    pt::ptime started;
    const bool told = awaitNextPackets(serial, started);
    struct Release {
      RtspClientPlaybackSession* session;
      bool told;
      ~Release() {
        if (told) {
          session->releaseAfterAnswer();
        }
      }
    } release{this, told};
    if (!told) {
      _logger->Debug("The playback thread did not stop for the answer in time");
    }
    getRtpInfo(path, rtpInfo);
    if (nptAnswer) {
      // The range actually played, from the first record sent: the RTP-Info
      // of the video names that record, so a player places it right.
      const pt::ptime earliest = getEarliestRecordedTimestamp();
      if (!earliest.is_not_a_date_time()) {
        const pt::ptime from = started.is_not_a_date_time() ? range.start : started;
        range.units = vmark::rtsp::Range::NPT;
        range.start = vmark::rtsp::Range::epoch() + (std::max(from, earliest) - earliest);
        if (range.hasEnd && !range.end.is_special()) {
          range.end = vmark::rtsp::Range::epoch() + (std::max(range.end, earliest) - earliest);
        }
      }
    }
    return vmark::rtsp::Ok;
  } catch (const vmark::rtsp::protocol_error& e) {
    _logger->Debug("Failed call to play(%s): %s", path.c_str(), e.what());
    return static_cast<vmark::rtsp::ResponseCode>(e.code);
  }
}

void RtspClientPlaybackSession::startPlaybackThread() {
  threadEnded = false;
  if (!playbackRunnable) {
    playbackRunnable = std::make_unique<PlaybackRunnable>(this);
  }
  playbackThread = std::make_unique<osa::Thread>("PlaybackThread", playbackRunnable.get(),
                                                 kPlaybackStackBytes, 0);
  playbackThread->Run();
}

vmark::rtsp::ResponseCode RtspClientPlaybackSession::pause(const std::string& path,
                                                           const vmark::rtsp::HeaderMap& headers) {
  _logger->Debug("RtspClientPlaybackSession::pause");
  try {
    if (!isPathInSession(path)) {
      throw vmark::rtsp::protocol_error("Unknown path for session",
                                        vmark::rtsp::HeaderFieldNotValidForResource);
    }
    std::lock_guard<std::mutex> lock(stateLock);
    const auto it = headers.find("range");
    if (it == headers.end()) {
      pausePoint = kPauseNow;
    } else {
      vmark::rtsp::Range range(it->second);
      if (range.hasEnd) {
        throw std::runtime_error("Unexpected end value in pause range");
      }
      normalizePlayRange(range);
      pausePoint = range.start;
    }
    PlaybackParams dropped;
    while (requests.read(dropped, 0)) {
    }
    return vmark::rtsp::Ok;
  } catch (const vmark::rtsp::protocol_error& e) {
    _logger->Debug("Failed call to pause(%s): %s", path.c_str(), e.what());
    return static_cast<vmark::rtsp::ResponseCode>(e.code);
  }
}

void RtspClientPlaybackSession::teardown() {
  _logger->Debug("RtspClientPlaybackSession::teardown - calling base class teardown");
  RtspClientSession::teardown();
  {
    std::lock_guard<std::mutex> lock(sleepLock);
    tornDown = true;
  }
  sleepWake.notify_all();
  {
    std::lock_guard<std::mutex> lock(answerGate->mutex);
    answerGate->state = AnswerGate::kIdle;
  }
  answerGate->wake.notify_all();
  requests.unblock();
  _logger->Debug("RtspClientPlaybackSession::teardown - cleaning up playback thread");
  std::lock_guard<std::mutex> lock(threadLock);
  if (playbackThread) {
    _logger->Debug("RtspClientPlaybackSession::teardown - joining playback thread");
    playbackThread->Join();
    _logger->Debug("RtspClientPlaybackSession::teardown - deleting playback thread");
    playbackThread.reset();
  }
}

bool RtspClientPlaybackSession::stopping() const { return !_streaming.load(); }

void RtspClientPlaybackSession::sleepFor(const pt::time_duration& d) {
  std::unique_lock<std::mutex> lock(sleepLock);
  sleepWake.wait_for(lock, std::chrono::microseconds(d.total_microseconds()),
                     [this] { return tornDown || answerWanted(); });
}

void RtspClientPlaybackSession::pace(const pt::time_duration& d) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::microseconds(d.total_microseconds());
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(sleepLock);
      if (!sleepWake.wait_until(lock, until, [this] { return tornDown || answerWanted(); }) ||
          tornDown) {
        return;
      }
    }
    // A pending pause may end the request at the next round: the answer is
    // told there, from what actually follows.
    if (pausePending()) {
      return;
    }
    holdForAnswer();
  }
}

bool RtspClientPlaybackSession::answerWanted() const {
  std::lock_guard<std::mutex> lock(answerGate->mutex);
  return answerGate->state == AnswerGate::kWanted;
}

bool RtspClientPlaybackSession::pausePending() const {
  std::lock_guard<std::mutex> lock(stateLock);
  return !pausePoint.is_not_a_date_time();
}

bool RtspClientPlaybackSession::awaitNextPackets(std::uint64_t serial, pt::ptime& started) {
  {
    std::lock_guard<std::mutex> lock(answerGate->mutex);
    answerGate->state = AnswerGate::kWanted;
    answerGate->serial = serial;
    answerGate->start = pt::ptime();
    answerGate->next.clear();
  }
  {
    // Under the sleep lock: a sleeper between its check and its wait still
    // gets the wake-up.
    std::lock_guard<std::mutex> lock(sleepLock);
    sleepWake.notify_all();
  }
  std::unique_lock<std::mutex> lock(answerGate->mutex);
  if (answerGate->wake.wait_for(lock, kAnswerWait,
                                [this] { return answerGate->state == AnswerGate::kReady; })) {
    started = answerGate->start;
    return true;
  }
  answerGate->state = AnswerGate::kIdle;
  return false;
}

void RtspClientPlaybackSession::releaseAfterAnswer() {
  const std::shared_ptr<AnswerGate> gate = answerGate;
  auto release = [gate] {
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      if (gate->state == AnswerGate::kReady) {
        gate->state = AnswerGate::kReleased;
      }
    }
    gate->wake.notify_all();
  };
  vmark::rtsp::TcpServer* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(tunnelMutex);
    if (tunnel != nullptr && !tunnelClosed) {
      listener = &tunnel->server();
    }
  }
  if (listener == nullptr) {
    release();
    return;
  }
  // The request runs on the listener's strand, which writes the answer when
  // the handler returns: what is posted there now runs after that.
  boost::asio::post(listener->getStrand(), release);
}

void RtspClientPlaybackSession::holdForAnswer(std::uint64_t startingSerial,
                                              const pt::ptime& start) {
  std::unique_lock<std::mutex> lock(answerGate->mutex);
  if (answerGate->state != AnswerGate::kWanted) {
    return;
  }
  answerGate->next.clear();
  if (startingSerial != 0 && startingSerial == answerGate->serial) {
    answerGate->start = start;
  }
  {
    std::lock_guard<std::mutex> playLock(playState->mutex);
    for (TrackPlayState* t : playState->active) {
      if (!t->hasData()) {
        continue;
      }
      const RtpStreamer* s = getStreamerForMediaType(
          static_cast<ServerMediaSubsession::tType>(t->track()->type()));
      if (s != nullptr) {
        answerGate->next[s] = {s->GetNextSeqNum(), s->nextRtpTimeStamp(t->currentTime())};
      }
    }
  }
  answerGate->state = AnswerGate::kReady;
  answerGate->wake.notify_all();
  answerGate->wake.wait_for(lock, kAnswerWait,
                            [this] { return answerGate->state != AnswerGate::kReady; });
  answerGate->state = AnswerGate::kIdle;
}

void RtspClientPlaybackSession::nextPacketInfo(const RtpStreamer& streamer, RtpInfo& info) const {
  {
    std::lock_guard<std::mutex> lock(answerGate->mutex);
    if (answerGate->state == AnswerGate::kReady) {
      const auto it = answerGate->next.find(&streamer);
      if (it != answerGate->next.end()) {
        info.seq = it->second.first;
        info.rtptime = it->second.second;
        return;
      }
    }
  }
  RtspClientSession::nextPacketInfo(streamer, info);
}

bool RtspClientPlaybackSession::shouldPause(const pt::ptime& position) {
  std::lock_guard<std::mutex> lock(stateLock);
  if (pausePoint == kPauseNow) {
    _logger->Debug("pause point: %d, %s, %s", 1, Iso(pausePoint).c_str(), Iso(position).c_str());
  } else if (pausePoint.is_not_a_date_time() || pausePoint > position) {
    return false;
  }
  _logger->Debug("PAUSE requested - should break out of play loop");
  return true;
}

void RtspClientPlaybackSession::initResumeRange(const PlaybackParams& request,
                                                const pt::ptime& end) {
  std::lock_guard<std::mutex> lock(stateLock);
  if (pausePoint.is_not_a_date_time()) {
    resumeRange = vmark::rtsp::Range();
    resumeRange.hasStart = false;
  } else {
    resumeRange.units = vmark::rtsp::Range::CLOCK;
    resumeRange.hasStart = true;
    resumeRange.startIsNow = false;
    resumeRange.start = pausePoint == kPauseNow ? end : pausePoint;
    resumeRange.hasEnd = request.range.hasEnd;
    resumeRange.end = request.range.end;
    _logger->Debug("Set resume params to %s", resumeRange.toString().c_str());
  }
  pausePoint = pt::ptime(boost::date_time::not_a_date_time);
}

void RtspClientPlaybackSession::adjustRtpTimebase(const pt::time_duration& d) {
  for (RtpStreamer* s : {audioStreamer.get(), videoStreamer.get(), metadataStreamer.get()}) {
    if (s != nullptr) {
      s->adjustRtpTimestampReference(d);
    }
  }
}

void RtspClientPlaybackSession::playbackLoop() {
  try {
    pt::ptime previousEnd = pt::microsec_clock::universal_time();
    PlaybackParams request;
    while (_streaming.load() && requests.read(request, -1)) {
      _logger->Debug("Starting playback of new range: %s", request.range.toString().c_str());
      pt::ptime start = request.range.start;
      bool found = false;
      {
        std::lock_guard<std::mutex> lock(playState->mutex);
        found = playState->seekToStart(start);
      }
      if (found && request.rateControl) {
        adjustRtpTimebase(start - previousEnd);
      }
      if (found) {
        request.range.start = start;
      }
      previousEnd = playbackLoopImpl(request);
      _logger->Debug("Finished play request at time: %s", Iso(previousEnd).c_str());
      initResumeRange(request, previousEnd);
    }
  } catch (const std::exception& e) {
    _logger->Error("Error in playback loop: %s", e.what());
  } catch (...) {
    _logger->Error("Unkown error in playback loop");
  }
  _logger->Debug("Exiting playback loop");
  threadEnded = true;
}

pt::ptime RtspClientPlaybackSession::playbackLoopImpl(const PlaybackParams& request) {
  pt::ptime position = request.range.start;
  pt::ptime realStart = pt::microsec_clock::universal_time();
  pt::ptime mediaStart = position;
  Throttle throttle(_logger, 2000, realStart);
  bool firstRound = true;
  for (;;) {
    if (stopping() || shouldPause(position) ||
        (request.range.hasEnd && !position.is_not_a_date_time() && request.range.end < position)) {
      return position;
    }
    holdForAnswer(firstRound ? request.serial : 0, position);
    firstRound = false;
    pt::ptime earliest(boost::date_time::not_a_date_time);
    unsigned int totalBytes = 0;
    bool allRestarted = true;
    int loaded = 0;
    bool anyActive = false;
    {
      std::lock_guard<std::mutex> lock(playState->mutex);
      anyActive = !playState->active.empty();
      for (TrackPlayState* t : playState->active) {
        bool restarted = false;
        pt::ptime until = position;
        if (t->hasData()) {
          bool gapped = false;
          unsigned int bytes = 0;
          const bool more = t->playThrough(until, gapped, request, bytes);
          restarted = more && gapped;
          totalBytes += bytes;
        }
        if (!t->hasData()) {
          // The recorder may have appended records since.
          TrackLock trackLock(*t->track()->track());
          if (!t->reader()->atEnd()) {
            t->reload();
          }
          restarted = true;
          if (t->hasData()) {
            until = t->currentTime();
          }
        }
        if (t->hasData()) {
          RecordingManager::updateEarliest(earliest, until);
          ++loaded;
        }
        allRestarted = allRestarted && restarted;
      }
    }
    if (!anyActive || loaded == 0) {
      _logger->Debug("sleeping %dms while waiting for more data", kNoDataSleepMs);
      sleepFor(pt::milliseconds(kNoDataSleepMs));
      continue;
    }
    if (allRestarted) {
      _logger->Debug("Gapped - adjusting rtp timebase by %ldms",
                     static_cast<long>((earliest - position).total_milliseconds()));
      adjustRtpTimebase(earliest - position);
    }
    const pt::ptime now = pt::microsec_clock::universal_time();
    if (!request.rateControl && interleaved) {
      throttle.limitSpeed(totalBytes);
    } else if (allRestarted) {
      mediaStart = earliest;
      realStart = now;
      _logger->Debug("Resetting rate control: pt:%s - rt:%s", Iso(mediaStart).c_str(),
                     Iso(realStart).c_str());
    } else {
      const pt::time_duration wait = (position - mediaStart) - (now - realStart);
      if (wait > pt::seconds(2)) {
        _logger->Debug("Long inter-record delay -- skipping ahead");
        adjustRtpTimebase(earliest - position);
        mediaStart = earliest;
        realStart = now;
      } else if (wait >= pt::milliseconds(20)) {
        pace(wait);
      }
    }
    position = earliest;
  }
}

void RtspClientPlaybackSession::streamVideoBlob(const std::uint8_t* payload, std::uint32_t length,
                                                const RecordingManager::RecordHeader& header,
                                                const RecordingManager::InfoMap& info,
                                                bool endOfSection, unsigned char cseq) {
  auto* video = static_cast<VideoRtpStreamer*>(videoStreamer.get());
  if (video == nullptr) {
    return;
  }
  video->PacketizeAndSendRecordingPlaybackData(
      payload, length, header.getTimestamp(),
      boost::lexical_cast<unsigned int>(info.at(RecordingManager::kVideoEncoding)),
      boost::lexical_cast<int>(info.at(RecordingManager::kVideoWidth)),
      boost::lexical_cast<int>(info.at(RecordingManager::kVideoHeight)), header.syncPoint != 0,
      endOfSection, header.segmentStart != 0, cseq);
}

void RtspClientPlaybackSession::streamAudioBlob(const std::uint8_t* payload, std::uint32_t length,
                                                const RecordingManager::RecordHeader& header,
                                                const RecordingManager::InfoMap& info,
                                                bool endOfSection, unsigned char cseq) {
  auto* audio = static_cast<AudioRtpStreamer*>(audioStreamer.get());
  if (audio == nullptr) {
    return;
  }
  audio->PacketizeAndSendRecordingPlaybackData(
      payload, length, header.getTimestamp(),
      boost::lexical_cast<unsigned int>(info.at(RecordingManager::kAudioBufferFormat)),
      boost::lexical_cast<int>(info.at(RecordingManager::kAudioBitsPerSample)),
      boost::lexical_cast<int>(info.at(RecordingManager::kAudioNumChannels)),
      boost::lexical_cast<int>(info.at(RecordingManager::kAudioSamplingFrequency)),
      header.syncPoint != 0, endOfSection, header.segmentStart != 0, cseq);
}

void RtspClientPlaybackSession::streamMetadataBlob(const std::uint8_t* payload,
                                                   std::uint32_t length,
                                                   const RecordingManager::RecordHeader& header,
                                                   const RecordingManager::InfoMap& /*info*/,
                                                   bool endOfSection, unsigned char cseq) {
  auto* metadata = static_cast<MetadataRtpStreamer*>(metadataStreamer.get());
  if (metadata == nullptr) {
    return;
  }
  metadata->PacketizeAndSendRecordingPlaybackData(payload, length, header.getTimestamp(),
                                                  header.syncPoint != 0, endOfSection,
                                                  header.segmentStart != 0, cseq);
}

}  // namespace tavik::pemberk
