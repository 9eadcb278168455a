#include "vmark/rtsp/ResponseCode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vmark::rtsp {
namespace {

TEST(ResponseCodeTest, GivesThePhrasesExactlyAsTabled) {
  const struct {
    int code;
    const char* phrase;
  } kCases[] = {
      {200, "OK"},
      {408, "Request Time-out"},
      {454, "Session Not Found"},
      {459, "Aggregate operation not allowed"},
      {505, "RTSP Version not supported"},
      {551, "Option not supported"},
      {409, "Unknown"},
      {999, "Unknown"},
      {0, "Unknown"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(getResponseCodeMessage(static_cast<ResponseCode>(c.code)), c.phrase);
  }
  EXPECT_EQ(rtsp_http::getResponseCodeMessage(rtsp_http::Ok), "OK");
  EXPECT_EQ(rtsp_http::getResponseCodeMessage(rtsp_http::BadRequest), "Bad Request");
  EXPECT_EQ(rtsp_http::getResponseCodeMessage(static_cast<rtsp_http::ResponseCode>(404)),
            "Unknown");
}

TEST(ResponseCodeTest, FirstLookupsOnManyThreadsAllSeeTheWholeTable) {
  std::vector<std::thread> threads;
  std::vector<std::string> seen(16);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = getResponseCodeMessage(OptionNotSupported); });
  }
  for (auto& t : threads)
    t.join();
  for (const auto& s : seen)
    EXPECT_EQ(s, "Option not supported");
}

}  // namespace
}  // namespace vmark::rtsp
