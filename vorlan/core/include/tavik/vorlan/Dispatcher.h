#pragma once

#include <map>
#include <string>
#include <vector>

struct soap;

namespace tavik::vorlan {

// A handler reads its request element from the runtime context and writes its
// reply: 0 when answered, a fault status, or kAnswerLater when it took the
// request over and answers from its own job.
using SoapHandler = int (*)(struct soap*);

constexpr int kAnswerLater = 600;

struct PathRule {
  std::string path;
  bool exact;  // whole path; else the path begins with `path`
};

struct DispatchEntry {
  std::vector<PathRule> paths;
  std::map<std::string, SoapHandler> operations;
};

// The dispatch table, keyed by namespace-table identifier; built on first use
// with every service key and its paths.  Services add their operations while
// the library loads (RegisterSoapOperation from a static initialiser).
std::map<std::string, DispatchEntry>& SoapDispatchTable();

// Adds an operation under a known key; false (and nothing added) for an
// unknown key.
bool RegisterSoapOperation(const char* key, const char* operation, SoapHandler handler);

// Adds a service key with its paths (test programs add their own service).
bool RegisterSoapService(const std::string& key, std::vector<PathRule> paths);

}  // namespace tavik::vorlan

// Called by the runtime's serve loop once per request, after envelope, header
// and the start of the body have been read.
extern "C" int soap_serve_request(struct soap* soap);
