#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analytics/Event.h"
#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/Mutex.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/TimeStamp.h"

namespace ruletester {

struct Manifest {
  static const analytics::Manifest TheManifest;
  static bool Supported(const std::string& id) { return id == TheManifest.Id(); }
};

enum tagCompareType { compare = 0, ignore = 1, optional = 2 };
using CompareType = tagCompareType;

struct tagCompareField {
  std::string name;
  CompareType compareType;
};
using CompareField = tagCompareField;
using CompareFields = std::vector<CompareField>;

// The tester's tuning, shared by every rule tester of the process and
// reloaded at every Start. Thread-safe.
class Parameters {
 public:
  static void Init();
  // Reads one file (tests); nothing changes when it does not parse.
  static void Load(const std::string& path);
  static CompareFields GetCompareFields(const std::string& eventId);
  static std::string TimeStampFormat();
  static int TimeTolerance();
};

class ReferenceDoc {
 public:
  static std::vector<analytics::Event> Parse(const std::string& file);
};

using Received = std::vector<std::pair<analytics::Event, analytics::TimeStamp>>;

class Tester {
 public:
  static void TestAndGenerateReport(const analytics::TimeStamp& startTime,
                                    const analytics::TimeStamp& endTime, const Received& receiveds,
                                    const std::vector<analytics::Event>& expecteds,
                                    const std::string& reportFile, const std::string& profileName);
  // Whether the two boxes (two corners each) overlap; lists of other sizes
  // never do.
  static bool Overlap(const analytics::types::Points& expecteds,
                      const analytics::types::Points& receiveds);
  static bool Compare(const analytics::Event& expected, const analytics::Event& received,
                      std::vector<std::string>& reasons);
};

// Records the events of a run and checks them against the reference file at
// Stop, writing the report. Thread-safe: m_lock serialises everything.
class Plugin : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public analytics::IPlugin,
               public analytics::IEventSink {
  SCENA_BEGIN_INTERFACE_MAP(Plugin)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IEventSink)
  SCENA_END_INTERFACE_MAP()

 public:
  Plugin();

  analytics::RESULT GetId(std::string& id) override;
  analytics::RESULT SetConfiguration(const std::string& config) override;
  analytics::RESULT GetConfiguration(std::string&) override { return analytics::F_NOT_IMPLEMENTED; }
  analytics::RESULT Start() override;
  analytics::RESULT Stop() override;
  analytics::RESULT Control(int, void*, size_t) override { return analytics::F_NOT_IMPLEMENTED; }
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override {
    return analytics::F_NOT_IMPLEMENTED;
  }
  analytics::RESULT OnEvent(const analytics::Event& event) override;

 protected:
  ~Plugin() override;

 private:
  std::string m_referenceFile;
  std::string m_outputFile;
  std::string m_profileName;
  bool m_started = false;
  analytics::Mutex m_lock{true};
  std::vector<analytics::Event> m_reference;
  Received m_recvdEvents;
  analytics::TimeStamp m_startTime;
};

}  // namespace ruletester
