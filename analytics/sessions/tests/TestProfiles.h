#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sessionmanager::testing {

// A profile of the given modules; ids without their "com.vantrel." prefix.
// Rules are (id, active).
inline std::string Profile(const std::vector<std::string>& sources,
                           const std::vector<std::string>& engines,
                           const std::vector<std::pair<std::string, bool>>& rules,
                           const std::vector<std::string>& sinks) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\""
      " xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n";
  for (const auto& id : sources) {
    text += "  <se:MediaSource Type=\"com.vantrel." + id + "\"/>\n";
  }
  text += "  <tt:engines>\n";
  for (const auto& id : engines) {
    text += "    <tt:engine Type=\"com.vantrel." + id + "\"/>\n";
  }
  text += "  </tt:engines>\n  <tt:rules>\n";
  for (const auto& rule : rules) {
    text += "    <tt:Rule Type=\"com.vantrel." + rule.first + "\"/>\n";
  }
  text += "  </tt:rules>\n";
  for (const auto& id : sinks) {
    text += "  <se:eventSink Type=\"com.vantrel." + id + "\"/>\n";
  }
  text +=
      "  <tt:Extension><se:Profile><tt:Parameters>\n"
      "    <tt:SimpleItem Name=\"Name\" Value=\"Test\"/>\n"
      "    <tt:ElementItem Name=\"ActiveBehaviors\">\n";
  for (const auto& rule : rules) {
    text += "      <tt:SimpleItem Name=\"com.vantrel." + rule.first + "\" Value=\"" +
            (rule.second ? "1" : "0") + "\"/>\n";
  }
  text += "    </tt:ElementItem>\n  </tt:Parameters></se:Profile></tt:Extension>\n"
          "</tt:analytics-profile>\n";
  return text;
}

}  // namespace sessionmanager::testing
