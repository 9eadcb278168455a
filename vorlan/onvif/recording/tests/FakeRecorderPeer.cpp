// The fake pipeline of FakeRecorder.h as a program, for the tests of the
// web service's host: it registers the targets with the broker of this
// machine (with --no-catalogue all but the catalogue), prints "ready" and
// then takes one command per line on stdin,
// answering each with one line on stdout:
//   answer <call> | <output> ...       script an answer ("ok")
//   fail <call> | <status>             script a failure ("ok")
//   clear                              forget the scripted failures ("ok")
//   state <v> <ve> <a> <ae> <m> <me>   send recording_state_changed ("ok"/"failed")
//   deleted <track> <s> <us> <e> <us>  send data_deleted
//   present <track> <0|1>              send data_present
//   take <prefix>                      the journalled calls beginning with it,
//                                      joined by "\t" (taken from the journal)
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeRecorder.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

int main(int argc, char** argv) {
  // --no-catalogue leaves "recording_information" to the real catalogue.
  const bool catalogue = !(argc > 1 && std::string(argv[1]) == "--no-catalogue");
  vmark::test::Journal journal;
  tavik::vorlan::test::FakePipeline pipeline(journal, catalogue);
  if (!pipeline.Registered()) {
    std::cout << "not registered" << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const auto bar = rest.find('|');
    const std::string call = Trim(rest.substr(0, bar));
    const std::vector<std::string> outputs =
        bar == std::string::npos ? std::vector<std::string>{} : Words(rest.substr(bar + 1));
    const std::vector<std::string> w = Words(rest);
    auto n = [&](std::size_t i) { return i < w.size() ? std::stoul(w[i], nullptr, 0) : 0UL; };
    bool ok = true;
    if (command == "answer") {
      journal.Answer(call, outputs);
    } else if (command == "fail") {
      journal.Fail(call,
                   static_cast<vmark_core_status>(outputs.empty() ? 9 : std::stoi(outputs[0])));
    } else if (command == "clear") {
      journal.ClearFailures();
    } else if (command == "state") {
      ok = pipeline.recorder.StateChanged(n(0), n(1), n(2) != 0, n(3), n(4) != 0, n(5));
    } else if (command == "deleted") {
      ok = pipeline.catalogue && pipeline.catalogue->Deleted(n(0), n(1), n(2), n(3), n(4));
    } else if (command == "present") {
      ok = pipeline.catalogue && pipeline.catalogue->Present(n(0), n(1) != 0);
    } else if (command == "take") {
      std::string joined;
      for (const std::string& c : journal.Take(call))
        joined += (joined.empty() ? "" : "\t") + c;
      std::cout << joined << std::endl;
      continue;
    } else {
      ok = false;
    }
    std::cout << (ok ? "ok" : "failed") << std::endl;
  }
  return 0;
}
