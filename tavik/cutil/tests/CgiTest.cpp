#include "tavik/cutil/cgi.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

using tavik::cutil::testing::TempDir;

const char* const kCgiVariables[] = {"REQUEST_METHOD", "REQUEST_URI",    "QUERY_STRING",
                                     "HTTP_COOKIE",    "CONTENT_LENGTH", "HTTP_ACCEPT_LANGUAGE"};

using Env = std::map<std::string, std::string>;

void SetCgiEnv(const Env& env) {
  for (const char* name : kCgiVariables) {
    unsetenv(name);
  }
  for (const auto& [name, value] : env) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

// Runs a request in a child process whose environment is env and whose
// standard input is body; returns what check() reports from the child.
std::string RunRequest(const Env& env, const std::string& body,
                       const std::function<std::string(cgi_request_t*)>& check) {
  TempDir dir;
  const std::string input = dir / "stdin";
  std::ofstream(input, std::ios::binary) << body;
  int fds[2];
  if (pipe(fds) != 0) {
    return "pipe failed";
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    SetCgiEnv(env);
    if (std::freopen(input.c_str(), "rb", stdin) == nullptr) {
      _exit(2);
    }
    cgi_request_t* request = nullptr;
    std::string report;
    if (cgi_setup(&request) != 0) {
      report = request == nullptr ? "setup failed" : "setup failed but set request";
    } else {
      report = check(request);
      cgi_cleanup(request);
    }
    _exit(write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0
                                                                                             : 1);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    report.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return report;
}

std::string Show(const char* s) {
  return s == nullptr ? "<null>" : s;
}

TEST(CgiTest, SetupReadsTheEnvironment) {
  std::string report = RunRequest(
      {{"REQUEST_METHOD", "GET"},
       {"REQUEST_URI", "/cgi-bin/x?a=1"},
       {"QUERY_STRING", "a=1&A=2&b=x+y%21"},
       {"HTTP_COOKIE", "theme=dark; lang=en;  x = y"},
       {"HTTP_ACCEPT_LANGUAGE", "de"}},
      "", [](cgi_request_t* r) {
        return Show(r->request_method) + "|" + Show(r->request_uri) + "|" + Show(r->query_string) +
               "|" + Show(r->post_body) + "|" + std::to_string(r->post_length) + "|" +
               (r->output == stdout ? "stdout" : "?") + "|" + Show(cgi_query_param(r, "A")) + "|" +
               Show(cgi_query_param(r, "b")) + "|" + Show(cgi_query_param(r, "c")) + "|" +
               Show(cgi_cookie(r, "lang")) + "|" + Show(cgi_cookie(r, "THEME")) + "|" +
               Show(cgi_cookie(r, "x ")) + "|" + Show(cgi_cookie(r, "x")) + "|" +
               Show(cgi_header(r, "Accept-Language")) + "|" +
               Show(cgi_header(r, "accept-language")) + "|" + Show(cgi_header(r, "Host")) + "|" +
               Show(cgi_form_param(r, "a"));
      });
  EXPECT_EQ(report,
            "GET|/cgi-bin/x?a=1|a=1&A=2&b=x+y%21|<null>|0|stdout|1|x y!|<null>|en|dark|y|<null>|"
            "de|de|<null>|<null>");
}

TEST(CgiTest, SetupFailsWithoutMethod) {
  EXPECT_EQ(RunRequest({{"QUERY_STRING", "a=1"}}, "", [](cgi_request_t*) { return "ok"; }),
            "setup failed");
}

TEST(CgiTest, QueryStringsSplitIntoPairs) {
  const struct {
    const char* query;
    std::vector<std::pair<const char*, const char*>> lookups;
  } kCases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a&b", {{"a", ""}, {"b", ""}}},
      {"a=&b=2", {{"a", ""}, {"b", "2"}}},
      {"=x", {{"x", ""}}},
      {"a=1=2", {{"a", "1"}, {"2", ""}, {"1", nullptr}}},
      {"a+b=%41", {{"a b", "A"}, {"a+b", nullptr}}},
      {"", {{"", nullptr}, {"a", nullptr}}},
      {"a=", {{"a", ""}}},
      {"a=1&&&b=2&", {{"a", "1"}, {"b", "2"}, {"", nullptr}}},
      {"a==b", {{"a", ""}, {"b", ""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    SetCgiEnv({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}});
    cgi_request_t* r = nullptr;
    ASSERT_EQ(cgi_setup(&r), 0);
    for (const auto& [name, value] : c.lookups) {
      EXPECT_EQ(Show(cgi_query_param(r, name)), Show(value)) << name;
    }
    cgi_cleanup(r);
  }
  SetCgiEnv({});
}

TEST(CgiTest, ManyParametersGrowTheList) {
  std::string query;
  for (int i = 0; i < 300; ++i) {
    query += "k" + std::to_string(i) + "=v" + std::to_string(i) + "&";
  }
  SetCgiEnv({{"REQUEST_METHOD", "get"}, {"QUERY_STRING", query}});
  cgi_request_t* r = nullptr;
  ASSERT_EQ(cgi_setup(&r), 0);
  for (int i = 0; i < 300; i += 37) {
    EXPECT_EQ(Show(cgi_query_param(r, ("K" + std::to_string(i)).c_str())), "v" + std::to_string(i));
  }
  EXPECT_EQ(Show(cgi_query_param(r, "k299")), "v299");
  EXPECT_EQ(cgi_form_param(r, "k1"), nullptr);
  cgi_cleanup(r);
  SetCgiEnv({});
}

TEST(CgiTest, PostBodyIsCappedAndParsedOnDemand) {
  const std::string big(200000, 'z');
  auto length = [](cgi_request_t* r) {
    return std::to_string(r->post_length) + "|" +
           std::to_string(r->post_body != nullptr ? std::strlen(r->post_body) : 0);
  };
  const struct {
    const char* content_length;  // null: unset
    std::string body;
    std::string report;
  } kCases[] = {
      {"500000", big, "131072|131072"}, {nullptr, big, "131072|131072"},
      {"-5", big, "131072|131072"},     {nullptr, "short", "5|5"},
      {"3", "abcdef", "3|3"},           {"0", "abc", "0|0"},
      {"junk", "abc", "0|0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Show(c.content_length));
    Env env{{"REQUEST_METHOD", "POST"}};
    if (c.content_length != nullptr) {
      env["CONTENT_LENGTH"] = c.content_length;
    }
    EXPECT_EQ(RunRequest(env, c.body, length), c.report);
  }

  const std::string form = "name=J%C3%B6rg&x=1&name=second";
  EXPECT_EQ(RunRequest({{"REQUEST_METHOD", "post"},
                        {"CONTENT_LENGTH", std::to_string(form.size())},
                        {"QUERY_STRING", "q=1"}},
                       form,
                       [](cgi_request_t* r) {
                         return Show(cgi_form_param(r, "NAME")) + "|" +
                                Show(cgi_form_param(r, "x")) + "|" + Show(cgi_form_param(r, "q")) +
                                "|" + Show(cgi_query_param(r, "q"));
                       }),
            "J\xC3\xB6rg|1|<null>|1");
  EXPECT_EQ(RunRequest({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "0"}}, "a=1",
                       [](cgi_request_t* r) { return Show(cgi_form_param(r, "a")); }),
            "<null>");
  // Other methods never read standard input.
  EXPECT_EQ(RunRequest({{"REQUEST_METHOD", "PUT"}, {"CONTENT_LENGTH", "3"}}, "a=1",
                       [](cgi_request_t* r) { return Show(cgi_form_param(r, "a")); }),
            "<null>");
}

std::string ErrorText(const std::function<void(cgi_request_t*)>& write) {
  cgi_request_t request{};
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  cgi_set_output(&request, f);
  EXPECT_EQ(cgi_output(&request), f);
  write(&request);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST(CgiTest, ErrorAnswersInCgiForm) {
  EXPECT_EQ(ErrorText([](cgi_request_t* r) { cgi_error(r, 404, "no %s", "file"); }),
            "Status: 404\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n"
            "Not Found\r\nno file");
  EXPECT_EQ(ErrorText([](cgi_request_t* r) { cgi_error(r, 404, nullptr); }),
            "Status: 404\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot Found");
  EXPECT_EQ(ErrorText([](cgi_request_t* r) { cgi_error(r, 999, "%s", "%d"); }),
            "Status: 999\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nUNKNOWN\r\n%d");
  const std::string huge(5000, 'w');
  std::string out = ErrorText([&](cgi_request_t* r) { cgi_error(r, 500, "%s", huge.c_str()); });
  const std::string head =
      "Status: 500\r\nContent-Type: text/plain\r\nContent-Length: 1023\r\n\r\n"
      "Internal Server Error\r\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.size(), head.size() - std::strlen("Internal Server Error\r\n") + 1023);
}

TEST(CgiTest, NullArgumentsGiveNull) {
  EXPECT_EQ(cgi_query_param(nullptr, "a"), nullptr);
  EXPECT_EQ(cgi_form_param(nullptr, "a"), nullptr);
  EXPECT_EQ(cgi_cookie(nullptr, "a"), nullptr);
  EXPECT_EQ(cgi_header(nullptr, "a"), nullptr);
  EXPECT_EQ(cgi_output(nullptr), nullptr);
  cgi_request_t no_data{};
  EXPECT_EQ(cgi_query_param(&no_data, "a"), nullptr);
  EXPECT_EQ(cgi_header(&no_data, "a"), nullptr);
  cgi_error(nullptr, 500, nullptr);
  cgi_cleanup(nullptr);
  EXPECT_EQ(cgi_setup(nullptr), -1);

  SetCgiEnv({{"REQUEST_METHOD", "GET"}});
  cgi_request_t* r = nullptr;
  ASSERT_EQ(cgi_setup(&r), 0);
  EXPECT_EQ(cgi_query_param(r, nullptr), nullptr);
  EXPECT_EQ(cgi_query_param(r, "a"), nullptr);
  EXPECT_EQ(cgi_cookie(r, "a"), nullptr);
  EXPECT_EQ(r->query_string, nullptr);
  EXPECT_EQ(r->request_uri, nullptr);
  cgi_cleanup(r);
  SetCgiEnv({});
}

}  // namespace
