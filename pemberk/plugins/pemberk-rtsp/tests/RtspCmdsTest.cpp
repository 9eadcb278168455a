// The RTSP client's requests against a raw socket server on loopback, and
// its two parsers.
#include "RtspCmds.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Accepts one connection, records each request and sends the next canned
// answer (each in pieces, to show that an answer is read whole).
class RawServer {
 public:
  explicit RawServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 1);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  void Serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      return;
    }
    std::string pending;
    for (const std::string& answer : answers_) {
      while (pending.find("\r\n\r\n") == std::string::npos) {
        char chunk[1024];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          close(fd);
          return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
      }
      const auto end = pending.find("\r\n\r\n") + 4;
      requests_.push_back(pending.substr(0, end));
      pending.erase(0, end);
      for (std::size_t at = 0; at < answer.size(); at += 1500) {
        send(fd, answer.data() + at, std::min<std::size_t>(1500, answer.size() - at), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    char rest[16];
    recv(fd, rest, sizeof rest, 0);
    close(fd);
  }

  std::vector<std::string> answers_;
  std::vector<std::string> requests_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string Answer(int cseq, const std::string& headers, const std::string& body = "") {
  return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers +
         (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
         "\r\n" + body;
}

TEST(RtspCmdsTest, RequestsAreWrittenAsTheServerExpectsAndAnswersReadWhole) {
  // An SDP longer than one receive, sent in pieces.
  std::string sdp = "v=0\r\ns=x\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                    "a=control:trackID=1\r\n";
  sdp += "a=x-filler:" + std::string(6000, 'z') + "\r\n";
  sdp += "m=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n";
  RawServer server({Answer(0, "Content-Type: application/sdp\r\n", sdp),
                    Answer(1, "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971\r\n"
                              "Session: 12345678;timeout=30\r\n"),
                    Answer(2, "Session: 12345678\r\n"), Answer(3, "Session: 12345678\r\n"),
                    Answer(4, "")});
  RtspCmds cmds(554);
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live";
  ASSERT_TRUE(cmds.Connect(url));
  std::string response;
  cmds.Describe(url, response);
  std::list<RtspCmds::MediaInfo> media;
  RtspCmds::ParseDescribe(response, media);
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media.front().control, "trackID=1");
  EXPECT_EQ(media.back().control, "trackID=2");
  EXPECT_TRUE(cmds.ConnectOk());

  cmds.Setup(url, "trackID=1", RtspCmds::kUnicast, 5000, response);
  std::string session;
  int timeout = 0;
  int serverPort = 0;
  RtspCmds::ParseSetup(response, session, timeout, serverPort);
  EXPECT_EQ(session, "12345678");
  EXPECT_EQ(timeout, 30);
  EXPECT_EQ(serverPort, 6970);
  cmds.Setup(url, "trackID=2", RtspCmds::kMulticast, 5002, response, session);
  cmds.Play(url, session, response);
  cmds.Teardown(url, session, response);
  EXPECT_FALSE(cmds._connected);

  const std::vector<std::string> expected = {
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 0\r\n\r\n",
      "SETUP " + url + "/trackID=1 RTSP/1.0\r\nCSeq: 1\r\n"
          "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n",
      "SETUP " + url + "/trackID=2 RTSP/1.0\r\nCSeq: 2\r\n"
          "Transport: RTP/AVP;multicast;client_port=5002-5003\r\nSession: 12345678\r\n\r\n",
      "PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: 12345678\r\nRange: npt=0.000-\r\n\r\n",
      "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 4\r\nSession: 12345678\r\n\r\n",
  };
  EXPECT_EQ(server.requests(), expected);
}

TEST(RtspCmdsTest, OnlyNumericHostsOfRtspUrlsAreConnected) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    int port;
  } kCases[] = {
      {"rtsp://10.0.0.5/live/ch1", true, "10.0.0.5", 554},
      {"rtsp://10.0.0.5:8554/x", true, "10.0.0.5", 8554},
      {"rtsp://[fe80::1]:8554/x", true, "fe80::1", 8554},
      {"rtsp://[::1]/x", true, "::1", 554},
      {"http://10.0.0.5/x", false, "", 0},
      {"rtsp://10.0.0.5:/x", false, "", 0},
      {"rtsp://10.0.0.5:99999/x", false, "", 0},
      {"rtsp://[::1/x", false, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    std::string host;
    int port = 0;
    EXPECT_EQ(RtspCmds::SplitUrl(c.url, host, port, 554), c.ok);
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
  RtspCmds cmds(554);
  // A name would reach a local socket of this device: refused without traffic.
  EXPECT_FALSE(cmds.Connect("rtsp://settings/x"));
  EXPECT_FALSE(cmds.Connect("rtsp://camera.local/x"));
  EXPECT_FALSE(cmds.Connect("ftp://127.0.0.1/x"));
  std::string response = "kept";
  cmds.Describe("rtsp://127.0.0.1/x", response);
  EXPECT_EQ(response, "kept");
}

TEST(RtspCmdsTest, ParseSetupReadsSessionTimeoutAndServerPort) {
  const struct {
    const char* response;
    const char* session;
    int timeout;
    int port;
  } kCases[] = {
      {"RTSP/1.0 200 OK\r\nSession: 12345678;timeout=30\r\n\r\n", "12345678", 30, -1},
      {"RTSP/1.0 200 OK\r\nSession: ABC\r\n\r\n", "ABC", 60, -1},
      {"RTSP/1.0 454 Session Not Found\r\n\r\n", "old", 5, -1},
      {"RTSP/1.0 200 OK\r\nTransport: RTP/AVP;server_port=6970-6971\r\n\r\n", "old", 5, 6970},
      {"RTSP/1.0 200 OK\r\nX: server_port=6970\r\n\r\n", "old", 5, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.response);
    std::string session = "old";
    int timeout = 5;
    int port = -1;
    RtspCmds::ParseSetup(c.response, session, timeout, port);
    EXPECT_EQ(session, c.session);
    EXPECT_EQ(timeout, c.timeout);
    EXPECT_EQ(port, c.port);
  }
}

TEST(RtspCmdsTest, ParseDescribeReadsEachMediaSectionOnItsOwn) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=x\r\nc=IN IP4 10.0.0.5\r\n"
      "a=source-filter: incl IN IP4 232.1.2.3 10.0.0.5\r\n"
      "m=video 5000 RTP/AVP 96\r\nc=IN IP4 232.1.2.3/16\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1\r\na=control:stream=0\r\n"
      "m=audio 5002 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/2\r\na=control:track2\r\n"
      "m=audio 0 RTP/AVP 0\r\n"
      "m=application 0 RTP/AVP x\r\n";
  std::list<RtspCmds::MediaInfo> media;
  RtspCmds::ParseDescribe(sdp, media);
  ASSERT_EQ(media.size(), 4u);
  auto it = media.begin();
  EXPECT_EQ(it->media, "video");
  EXPECT_EQ(it->port, 5000);
  EXPECT_EQ(it->payloadType, 96);
  EXPECT_EQ(it->connectionAddress, "232.1.2.3/16");
  EXPECT_EQ(it->encodingName, "H264");
  EXPECT_EQ(it->clockRate, 90000);
  EXPECT_EQ(it->channels, 1);
  EXPECT_EQ(it->control, "stream=0");  // its "m=" starts no section
  EXPECT_EQ(it->sourceAddress, "10.0.0.5");
  ++it;
  EXPECT_EQ(it->encodingName, "PCMA");
  EXPECT_EQ(it->clockRate, 8000);
  EXPECT_EQ(it->channels, 2);
  EXPECT_EQ(it->connectionAddress, "");  // the session's c= is not copied
  ++it;
  EXPECT_EQ(it->encodingName, "");
  EXPECT_EQ(it->clockRate, 0);
  EXPECT_EQ(it->control, "");
  ++it;
  EXPECT_EQ(it->media, "application");
  EXPECT_EQ(it->payloadType, 0);
  EXPECT_EQ(it->sessionTimeout, 60);

  RtspCmds::ParseDescribe("v=0\r\ns=none\r\n", media);
  EXPECT_TRUE(media.empty());
}

TEST(RtspCmdsTest, ParseDescribeReadsSdpsWrittenByRealServers) {
  // Descriptions captured from gst-rtsp-server (unicast, any-source and
  // source-specific multicast) and from ffmpeg's RTP muxer.
  struct Medium {
    const char* media;
    int port;
    int payloadType;
    const char* connection;
    const char* encoding;
    int clockRate;
    int channels;
    const char* control;
  };
  const struct {
    const char* file;
    std::vector<Medium> media;
  } kCases[] = {
      {"gst-av.sdp",
       {{"video", 0, 96, "0.0.0.0", "H264", 90000, 1, "stream=0"},
        {"audio", 0, 97, "0.0.0.0", "L16", 16000, 2, "stream=1"}}},
      {"gst-mc-av.sdp",
       {{"video", 0, 96, "224.3.0.7/4", "H264", 90000, 1, "stream=0"},
        {"audio", 0, 97, "224.3.0.7/4", "L16", 16000, 2, "stream=1"}}},
      {"gst-ssm-av.sdp",
       {{"video", 0, 96, "232.3.0.8/4", "H264", 90000, 1, "stream=0"},
        {"audio", 0, 97, "232.3.0.8/4", "L16", 16000, 2, "stream=1"}}},
      {"gst-ssm-l16.sdp", {{"audio", 0, 97, "232.3.0.4/4", "L16", 16000, 2, "stream=0"}}},
      {"ffmpeg-av.sdp",
       {{"video", 5000, 96, "127.0.0.1", "H264", 90000, 1, ""},
        {"audio", 5002, 97, "127.0.0.1", "L16", 16000, 2, ""}}},
      // The group is named at session level only; payload type 0 has no rtpmap.
      {"ffmpeg-ssm-pcmu.sdp", {{"audio", 5004, 0, "", "", 0, 1, ""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(TEST_DATA_DIR) + "/sdp/" + c.file, std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream sdp;
    sdp << in.rdbuf();
    std::list<RtspCmds::MediaInfo> media;
    RtspCmds::ParseDescribe(sdp.str(), media);
    ASSERT_EQ(media.size(), c.media.size());
    auto it = media.begin();
    for (const Medium& m : c.media) {
      SCOPED_TRACE(m.media);
      EXPECT_EQ(it->media, m.media);
      EXPECT_EQ(it->port, m.port);
      EXPECT_EQ(it->payloadType, m.payloadType);
      EXPECT_EQ(it->connectionAddress, m.connection);
      EXPECT_EQ(it->encodingName, m.encoding);
      EXPECT_EQ(it->clockRate, m.clockRate);
      EXPECT_EQ(it->channels, m.channels);
      EXPECT_EQ(it->control, m.control);
      EXPECT_EQ(it->sourceAddress, "");
      EXPECT_EQ(it->sessionTimeout, 60);
      ++it;
    }
  }
}

}  // namespace
