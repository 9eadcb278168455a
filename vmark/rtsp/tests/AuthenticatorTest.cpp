#include "vmark/rtsp/Authenticator.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "vmark/rtsp/Uri.h"

namespace vmark::rtsp {
namespace {

TEST(AuthenticatorTest, TakesTheChallengesItUnderstands) {
  const struct {
    std::string challenge;
    bool taken;
    std::string realm;
    std::string nonce;
  } kCases[] = {
      {R"(Digest realm="cam", nonce="abc")", true, "cam", "abc"},
      {"Digest realm=cam, nonce=abc", true, "cam", "abc"},
      {R"(Digest realm="cam", nonce="abc", algorithm=MD5)", true, "cam", "abc"},
      {R"(Digest realm="cam",nonce="abc",qop)", true, "cam", "abc"},
      {R"(Basic realm="cam")", true, "cam", ""},
      {R"(Basic realm="cam1", Digest realm="cam2", nonce="n2")", true, "cam2", "n2"},
      {R"(Digest realm="cam2", nonce="n2", Basic realm="cam1")", true, "cam2", "n2"},
      {R"(Negotiate realm="cam")", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.challenge);
    Authenticator auth("user", "pw");
    EXPECT_FALSE(auth.isInitialized());
    EXPECT_EQ(auth.initWWWAuthParam(c.challenge), c.taken);
    EXPECT_EQ(auth.getRealm(), c.realm);
    EXPECT_EQ(auth.getNonce(), c.nonce);
    EXPECT_EQ(auth.isInitialized(), c.taken);
  }
}

TEST(AuthenticatorTest, WrapsEveryParseFailureWithTheChallenge) {
  const struct {
    std::string challenge;
    std::string reason;  // empty: the library's out-of-range text
  } kCases[] = {
      {R"(Digest realm="cam")", "missing Digest params"},
      {R"(Digest nonce="abc", realm="cam")", "missing realm"},
      {R"(Digest realm="cam", qop="auth", nonce="abc")", "missing nonce"},
      {"Digest", "missing scheme"},
      {R"(Basic realm="cam",, Digest realm="x", nonce="y")", "missing scheme"},
      {"Basic realm", "missing '='"},
      {R"(Basic realm="cam)", R"(improperly quoted string:  realm="cam)"},
      {"Basic realm=", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.challenge);
    Authenticator auth("user", "pw");
    try {
      auth.initWWWAuthParam(c.challenge);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("Error (", 0), 0u) << what;
      const std::string tail = ") parsing authentication params: " + c.challenge;
      ASSERT_GE(what.size(), tail.size());
      EXPECT_EQ(what.substr(what.size() - tail.size()), tail);
      if (!c.reason.empty()) {
        EXPECT_EQ(what.substr(7, what.size() - 7 - tail.size()), c.reason);
      }
    }
  }
}

TEST(AuthenticatorTest, AnEarlierBasicChallengeStaysWhenALaterPieceFails) {
  Authenticator auth("user", "pw");
  EXPECT_THROW(auth.initWWWAuthParam(R"(Basic realm="b", Digest realm="d")"), std::runtime_error);
  EXPECT_EQ(auth.getRealm(), "b");
}

TEST(AuthenticatorTest, WithoutCredentialsNoChallengeIsTaken) {
  Authenticator nameless("", "pw");
  EXPECT_FALSE(nameless.initWWWAuthParam(R"(Digest realm="cam", nonce="abc")"));
  EXPECT_EQ(nameless.getRealm(), "");

  // A derived class may supply them when asked.
  class Supplying : public Authenticator {
   public:
    Supplying() : Authenticator("", "") {}
    bool initUsernameAndPassword() override {
      username = "late";
      setAndEncodePwd("secret");
      return true;
    }
  } supplying;
  EXPECT_TRUE(supplying.initWWWAuthParam(R"(Basic realm="cam")"));
  EXPECT_EQ(supplying.generateAuthorization("rtsp://h/s", "DESCRIBE"),
            "Basic " + base64Encode("late:secret"));
}

TEST(AuthenticatorTest, ComputesTheDigestResponseWithoutQop) {
  // The worked example of the original HTTP digest scheme.
  Authenticator auth("Mufasa", "CircleOfLife");
  ASSERT_TRUE(auth.initWWWAuthParam(
      R"(Digest realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")"));
  EXPECT_EQ(auth.computeDigestResponse("/dir/index.html", "GET"),
            "1949323746fe6a43ef61f9606e7febea");
  EXPECT_EQ(auth.generateAuthorization("/dir/index.html", "GET"),
            R"(Digest username="Mufasa", realm="testrealm@host.com", )"
            R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", )"
            R"(response="1949323746fe6a43ef61f9606e7febea")");
}

TEST(AuthenticatorTest, BasicAuthorizationCarriesTheCurrentPassword) {
  Authenticator auth("user", "pw");
  ASSERT_TRUE(auth.initWWWAuthParam(R"(Basic realm="cam")"));
  EXPECT_EQ(auth.generateAuthorization("rtsp://h/s", "SETUP"), "Basic dXNlcjpwdw==");
  auth.setAndEncodePwd("new");
  EXPECT_EQ(auth.getAndDecodePwd(), "new");
  EXPECT_EQ(auth.generateAuthorization("rtsp://h/s", "SETUP"), "Basic " + base64Encode("user:new"));
}

TEST(AuthenticatorTest, ParsesKeysAndQuotedValues) {
  const struct {
    std::string text;
    std::string key;
    std::string value;
  } kCases[] = {
      {" realm = \"cam\" ", "realm", "cam"},
      {"nonce=abc", "nonce", "abc"},
      {"x=\"\"", "x", ""},
      {"x=\"", "x", ""},
      {"x=a\"b\"", "x", "a\"b\""},
      {"x=a=b", "x", "a=b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string key;
    std::string value;
    Authenticator::parseKeyQuotedVal(c.text, key, value);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(value, c.value);
  }
  std::string key;
  std::string value;
  EXPECT_THROW(Authenticator::parseKeyQuotedVal("x=", key, value), std::out_of_range);
  EXPECT_THROW(Authenticator::parseKeyVal("x", key, value), std::runtime_error);
}

}  // namespace
}  // namespace vmark::rtsp
