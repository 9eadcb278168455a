#include "AnalyticsAPI.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "SoapIO.h"
#include "SoapRequest.h"
#include "VantrelAnalyticsApi.h"
#include "analytics/Settings.h"

namespace analytics::sorvik {

namespace {

constexpr uint16_t kDefaultBacklog = 128;

std::mutex gShutdownMutex;
std::condition_variable gShutdownChanged;
bool gShutdown = false;  // Guarded by gShutdownMutex.

// Returns once the flag is set, looking at least every 2 seconds.
void WaitForShutdown() {
  std::unique_lock<std::mutex> lock(gShutdownMutex);
  while (!gShutdown)
    gShutdownChanged.wait_for(lock, std::chrono::seconds(2));
}

}  // namespace

void Shutdown() {
  {
    std::lock_guard<std::mutex> lock(gShutdownMutex);
    gShutdown = true;
  }
  gShutdownChanged.notify_all();
}

bool IsShutdown() {
  std::lock_guard<std::mutex> lock(gShutdownMutex);
  return gShutdown;
}

uint16_t AnalyticsAPI::Backlog(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return kDefaultBacklog;
  const auto last = text.find_last_not_of(" \t\r\n");
  unsigned long value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return kDefaultBacklog;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    if (value > 65535)
      return kDefaultBacklog;
  }
  return value == 0 ? kDefaultBacklog : static_cast<uint16_t>(value);
}

bool AnalyticsAPI::Start() {
  const uint16_t backlog = Backlog(analytics::Settings::GetValue("//backlog"));
  analyticsapi::SoapRequest::GetProfileManager();
  try {
    auto io = std::make_unique<SoapIO>();
    io->CreateServer("sorvik-server", 0);
    io->StartServer(backlog);
    WaitForShutdown();
    // No request runs once the server's thread has ended.
    io.reset();
  } catch (...) {
    std::printf("Bind failed...\n");
    std::fflush(stdout);
    Shutdown();
  }
  analyticsapi::SoapRequest::Shutdown();
  return true;
}

bool AnalyticsAPI::Stop() {
  Shutdown();
  return true;
}

}  // namespace analytics::sorvik

extern "C" __attribute__((visibility("default"))) bool StartVantrelAnalyticsApi() {
  return analytics::sorvik::AnalyticsAPI::Start();
}

extern "C" __attribute__((visibility("default"))) bool ShutdownVantrelAnalyticsApi() {
  return analytics::sorvik::AnalyticsAPI::Stop();
}
