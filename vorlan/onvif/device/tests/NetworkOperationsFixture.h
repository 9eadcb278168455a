#pragma once

// The device network operations against the simulated networking provider on
// a private dbus-daemon: the fixture that serves one operation and reads the
// request texts the provider received, and the reading of faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan::test {

using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;

// The security service's answer: the permissions every user holds.
class Permissions : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override { return allowed; }
  std::vector<std::string> allowed;
};

inline const char* const kNetwork = "{669136e6-db83-47f3-ba13-92553225a528}";
inline const char* const kHostname = "{51510980-768b-4b26-a44a-2ae49f308184}";

class NetworkOperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    providers_ = new SimulatedProviders("{}", "", true);
    env_ = new VorlanEnv(core::IniFile(), nullptr);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    bus_ = &imp::MsgBusImp::GetMsgBus(env_);
    permissions_ = new Permissions();
    env_->AddImp(TypeInfo::Of<imp::ProviderImp<interfaces::ISecurityProvider>>(),
                 new imp::ProviderImp<interfaces::ISecurityProvider>(permissions_));
  }
  static void TearDownTestSuite() {
    delete env_;
    delete providers_;
  }
  void SetUp() override {
    SimulatedProviders::SetGetAnswer(bus_, "");
    SimulatedProviders::SetAnswer(bus_, R"({"success":true})");
    SimulatedProviders::QueueSetAnswers(bus_, {});
    SimulatedProviders::FailMethod(bus_, "Get", "");
    SimulatedProviders::FailMethod(bus_, "Set", "");
    SimulatedProviders::ClearCalls(bus_);
    permissions_->allowed = {kNetwork, kHostname};
  }

  // Serves one operation with its body; `forwarded` as a request that came
  // through the front web server (permissions checked).
  static std::string Call(const std::string& operation, const std::string& body,
                          bool forwarded = false) {
    const std::string envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
        R"( xmlns:d="http://www.onvif.org/ver10/device/wsdl" xmlns:t="http://www.onvif.org/ver10/schema">)"
        "<s:Body><d:" +
        operation + ">" + body + "</d:" + operation + "></s:Body></s:Envelope>";
    std::string http = vorlan::testing::HttpPost("/onvif/device_service", envelope);
    if (forwarded)
      http.insert(http.find("\r\n") + 2, "X-Forwarded-For: 192.0.2.7\r\n");
    return vorlan::testing::ServeOne(http, nullptr, nullptr);
  }

  // The request texts the provider received ("Get {...}", "Set {...}").
  static std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const std::string& call : SimulatedProviders::CallTexts(bus_)) {
      const auto space = call.find(' ');
      out.push_back(call.substr(0, space) + " " +
                    nlohmann::json::parse(call.substr(space + 1))[0].get<std::string>());
    }
    return out;
  }

  static inline SimulatedProviders* providers_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline msgbus::IMsgBus* bus_ = nullptr;
  static inline Permissions* permissions_ = nullptr;
};

// "Sender|ter:InvalidArgVal|ter:InvalidHostname|reason" of a fault, empty for
// an answer.
inline std::string FaultOf(const std::string& out) {
  if (out.find(":Fault>") == std::string::npos)
    return "";
  std::string text;
  static const std::regex value("<SOAP-ENV:Value>([^<]*)</SOAP-ENV:Value>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), value); it != std::sregex_iterator();
       ++it) {
    std::string v = (*it)[1];
    if (v.rfind("SOAP-ENV:", 0) == 0)
      v = v.substr(9);
    text += v + "|";
  }
  std::smatch reason;
  static const std::regex reasonText("<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>");
  if (std::regex_search(out, reason, reasonText))
    text += reason[1];
  return text;
}

inline const char* const kActionFailed = "Receiver|ter:Action|Action Failed";

}  // namespace tavik::vorlan::test
