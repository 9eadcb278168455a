#pragma once

#include <string>
#include <vector>

#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::vorlan::rest {

// "/Streaming/channels/<id>" for the video streams 0, 1 and 2: GET answers
// the channel's "StreamingChannel" document with its RTP multicast values,
// PUT sets the multicast address and port from such a document. Every value
// is tested with the streaming service before anything is stored; a refused
// value leaves everything as it was.
class StreamingChannelHandler : public IRestHttpHandler {
 public:
  static constexpr const char* kPattern = "/Streaming/channels/*";

  // One value read from the Multicast element of a PUT body.
  struct MulticastValue {
    enum Kind { kAddress, kPort };
    Kind kind;
    std::string text;
    bool operator==(const MulticastValue& other) const {
      return kind == other.kind && text == other.text;
    }
  };

  explicit StreamingChannelHandler(const ConstructorArgs& args);

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) override;

  // The channel id of a request path; throws RestInvalidOperationException
  // "Invalid uri" or "Invalid channel id".
  static int ChannelId(const std::string& path);
  // The "destIPAddress" and "videoDestPortNo" values (non-empty elements, by
  // their names as written) inside StreamingChannel/Transport/Multicast, in
  // document order; none when an element of that path is missing or
  // Multicast is empty. Throws tavik::xml::XmlException for a text that is
  // not well-formed XML (an empty one too): nothing of it is taken.
  static std::vector<MulticastValue> ReadMulticast(const std::string& body);
};

}  // namespace tavik::vorlan::rest
