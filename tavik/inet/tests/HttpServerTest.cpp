#include "tavik/inet/HttpServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavik/inet/HttpDispatcher.h"

namespace tavik::inet {
namespace {

using Clock = std::chrono::steady_clock;

// Answers with its own name as the body; optionally throws after that.
class NamedHandler : public IHttpHandler {
 public:
  explicit NamedHandler(std::string name, bool throws = false)
      : name_(std::move(name)), throws_(throws) {}
  void HandleHttpRequest(const HttpRequest& request, HttpResponse& response) override {
    ++calls;
    last_path = request.GetPath();
    response.SetCode(200);
    response.SetBody(name_);
    if (throws_) {
      throw std::runtime_error("handler failed");
    }
  }
  std::atomic<int> calls{0};
  std::string last_path;

 private:
  std::string name_;
  bool throws_;
};

// Sets nothing at all.
class SilentHandler : public IHttpHandler {
 public:
  void HandleHttpRequest(const HttpRequest&, HttpResponse&) override {}
};

std::string Dispatch(HttpDispatcher& dispatcher, const std::string& request) {
  std::istringstream in(request);
  std::ostringstream out;
  dispatcher.HandleRequest(in, out);
  return out.str();
}

std::string Get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

TEST(HttpDispatcherTest, LongestPatternThenByteOrderWins) {
  NamedHandler api("api"), video("video"), any("any"), a_c("a?c"), ab("ab*"), exact("exact");
  HttpDispatcher dispatcher;
  dispatcher.AddHandler("/api/*", &api);
  dispatcher.AddHandler("/api/video/*", &video);
  dispatcher.AddHandler("*", &any);
  dispatcher.AddHandler("/a?c", &a_c);
  dispatcher.AddHandler("/ab*", &ab);
  dispatcher.AddHandler("/exact", &exact);
  const struct {
    const char* path;
    const char* handler;
  } kCases[] = {
      {"/api/video/x", "video"}, {"/api/x", "api"}, {"/other", "any"},
      {"/abc", "a?c"},           {"/abd", "ab*"},   {"/api/video/x/y", "video"},
      {"/api/x/y", "api"},       {"/API/x", "any"}, {"/exact", "exact"},
      {"/exact/", "any"},        {"/a%20c", "a?c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string response = Dispatch(dispatcher, Get(c.path));
    EXPECT_EQ(response.substr(response.find("\r\n\r\n") + 4), c.handler);
  }
}

TEST(HttpDispatcherTest, ExactResponsesOfFailures) {
  NamedHandler thrower("partial", true);
  SilentHandler silent;
  HttpDispatcher dispatcher;
  dispatcher.AddHandler("/throw", &thrower);
  dispatcher.AddHandler("/silent", &silent);
  const struct {
    std::string request;
    std::string response;
  } kCases[] = {
      {Get("/none"),
       "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/html; "
       "charset=UTF-8\r\n\r\nNot Found"},
      {Get("/silent?flag"), "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"", "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"POST /silent HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {Get("/throw"), "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 7\r\n\r\npartial"},
      {Get("/silent"), "HTTP/1.1 503 Service Unavailable\r\n\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Dispatch(dispatcher, c.request), c.response);
  }
}

TEST(HttpDispatcherTest, ReplaceAndRemoveHandlers) {
  NamedHandler first("first"), second("second"), other("other");
  HttpDispatcher dispatcher;
  dispatcher.AddHandler("/p", &first);
  dispatcher.AddHandler("/p", &second);
  EXPECT_NE(Dispatch(dispatcher, Get("/p")).find("\r\n\r\nsecond"), std::string::npos);
  dispatcher.AddHandler("/q", &second);
  dispatcher.AddHandler("/r*", &second);
  dispatcher.AddHandler("*", &other);
  dispatcher.RemoveHandler(&second);
  for (const char* path : {"/p", "/q", "/rr"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(Dispatch(dispatcher, Get(path)).find("\r\n\r\nother"), std::string::npos);
  }
  EXPECT_EQ(first.calls, 0);
}

// A client of the server's local socket.
class RawClient {
 public:
  explicit RawClient(const std::string& name) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string path = "/tmp/sockets/" + name;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
    }
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Send(const std::string& text) {
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything up to the server's close; `closed` tells whether it came
  // within `timeout`.
  std::string ReadToEnd(bool* closed = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::string data;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      struct pollfd fd = {fd_, POLLIN, 0};
      if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
        break;
      }
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
      if (n <= 0) {
        if (closed != nullptr) {
          *closed = true;
        }
        break;
      }
      data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
  }

 private:
  int fd_;
};

// Runs a command and returns its standard output.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
    out.append(buf, n);
  }
  pclose(pipe);
  return out;
}

class HttpServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "http-server-test";

  void SetUp() override {
    server_ = std::make_unique<HttpServer>(kName, 0);
    server_->AddHandler("/api/*", &api_);
    server_->AddHandler("/form", &form_);
  }
  void TearDown() override { server_.reset(); }

  // Echoes the form parameter A and the method.
  class FormHandler : public IHttpHandler {
   public:
    void HandleHttpRequest(const HttpRequest& request, HttpResponse& response) override {
      const char* a = request.GetFormOrQueryParameter("a");
      response.SetCode(201);
      response.SetHeader("X-Method", request.GetMethodName());
      response.SetBody(a != nullptr ? a : "-");
    }
  };

  NamedHandler api_{"api"};
  FormHandler form_;
  std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpServerTest, AnswersCurlOnLocalSocket) {
  server_->StartServerThread();
  const std::string curl =
      "curl -s -i --max-time 30 --unix-socket /tmp/sockets/" + std::string(kName) + " ";
  EXPECT_EQ(RunCommand(curl + "http://localhost/api/a%20b"),
            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\napi");
  EXPECT_EQ(api_.last_path, "/api/a b");
  EXPECT_EQ(RunCommand(curl + "-d 'a=x%26y&b=2' http://localhost/form"),
            "HTTP/1.1 201 Created\r\nContent-Length: 3\r\nX-Method: POST\r\n\r\nx&y");
  EXPECT_EQ(RunCommand(curl + "http://localhost/nothing"),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/html; "
            "charset=UTF-8\r\n\r\nNot Found");
  EXPECT_EQ(RunCommand(curl + "'http://localhost/form?flag'"), "HTTP/1.1 400 Bad Request\r\n\r\n");
}

TEST_F(HttpServerTest, RawRequestsGetExactBytesAndOneAnswerPerConnection) {
  server_->StartServerThread();
  {
    RawClient client(kName);
    ASSERT_TRUE(client.Send(Get("/missing")));
    bool closed = false;
    EXPECT_EQ(client.ReadToEnd(&closed),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/html; "
              "charset=UTF-8\r\n\r\nNot Found");
    EXPECT_TRUE(closed);
  }
  {
    RawClient client(kName);
    ASSERT_TRUE(client.Send(Get("/api/1") + Get("/api/2")));
    bool closed = false;
    EXPECT_EQ(client.ReadToEnd(&closed), "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\napi");
    EXPECT_TRUE(closed);
    EXPECT_EQ(api_.last_path, "/api/1");
  }
  {
    RawClient client(kName);
    ASSERT_TRUE(client.Send("GET /x?flag HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.ReadToEnd(), "HTTP/1.1 400 Bad Request\r\n\r\n");
  }
}

TEST_F(HttpServerTest, TrickleClientIsCutOffAtDeadline) {
  server_->SetRequestDeadline(2);
  server_->StartServerThread();
  RawClient slow(kName);
  ASSERT_TRUE(slow.Send("G"));
  // One byte a second never lets the 5-second receive wait run out; only the
  // whole-request deadline ends the connection.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string rest = "ET /api/slow HTTP/1.1\r\nX-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    for (char c : rest) {
      for (int i = 0; i < 10 && !stop; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (stop || !slow.Send(std::string(1, c))) {
        break;
      }
    }
  });
  const auto start = Clock::now();
  bool closed = false;
  EXPECT_EQ(slow.ReadToEnd(&closed, std::chrono::seconds(30)), "");
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  stop = true;
  trickle.join();
  EXPECT_EQ(api_.calls, 0);

  RawClient next(kName);
  ASSERT_TRUE(next.Send(Get("/api/next")));
  EXPECT_EQ(next.ReadToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\napi");
}

// A client that writes its request in pieces, pausing between them for less
// than the request deadline, is served the whole request: the server waits for
// each piece instead of taking what happens to be there.
TEST_F(HttpServerTest, RequestArrivingInPiecesWithinTheDeadlineIsServedWhole) {
  server_->SetRequestDeadline(10);
  server_->StartServerThread();
  const std::vector<std::string> kPieces = {
      "POST /form HTTP/1.1\r\n",
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\n",
      "a=x",
      "yz",
  };
  RawClient client(kName);
  for (const std::string& piece : kPieces) {
    // The pause of a slow client: the server has read what came before.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(client.Send(piece));
  }
  bool closed = false;
  EXPECT_EQ(client.ReadToEnd(&closed),
            "HTTP/1.1 201 Created\r\nContent-Length: 3\r\nX-Method: POST\r\n\r\nxyz");
  EXPECT_TRUE(closed);
}

TEST(HttpServerTcpTest, ServesTcpPortAndStops) {
  NamedHandler root("root");
  HttpServer server("127.0.0.1", 0);
  server.AddHandler("/*", &root);
  server.StartServerThread();
  ASSERT_NE(server.GetPort(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/x";
  EXPECT_EQ(RunCommand("curl -s -i --max-time 30 " + url),
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nroot");
  server.StopServerThread();
  EXPECT_EQ(RunCommand("curl -s -i --max-time 2 " + url), "");
}

}  // namespace
}  // namespace tavik::inet
