// The StreamDiscovery service: the URIs at which the camera's streams are
// fetched directly, as the stream URI manager gives them.
#include <vector>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/StreamUriManager.h"

namespace tavik::vorlan::streamdiscovery {

// The StreamQuery operation's work.
class StreamQuery : public SoapCommand {
 public:
  StreamQuery(struct soap* soap, StreamDiscovery__StreamQueryResponse* response)
      : SoapCommand("StreamDiscovery:StreamQuery", soap, "StreamDiscovery"), response_(response) {}

 protected:
  int DoExecute() override {
    std::vector<StreamUriManager::StreamUri> uris;
    StreamUriManager::Get()->GetStreamUris(&context, uris);
    if (response_->connectionList == nullptr)
      response_->connectionList = soap_new_StreamDiscovery__ConnectionList(soap);
    StreamDiscovery__ConnectionList* list = response_->connectionList;
    list->__sizeconnectionURL = static_cast<int>(uris.size());
    list->connectionURL =
        soap_new_StreamDiscovery__ConnectionURL(soap, static_cast<int>(uris.size()));
    for (std::size_t i = 0; i < uris.size(); ++i) {
      const StreamUriManager::StreamUri& uri = uris[i];
      StreamDiscovery__ConnectionURL& entry = list->connectionURL[i];
      entry.address = context.new_string(uri.uri);
      entry.__sizestream = 1;
      entry.stream = soap_new_StreamDiscovery__StreamID(soap);
      entry.stream->type = context.new_string(uri.type);
      entry.stream->id = uri.id;
      if (uri.transmission == 1)
        entry.transmission = context.new_string("unicast");
      else if (uri.transmission == 2)
        entry.transmission = context.new_string("multicast");
      if (!uri.mimeType.empty())
        entry.mimeType = context.new_string(uri.mimeType);
    }
    return 0;
  }

 private:
  StreamDiscovery__StreamQueryResponse* response_;
};

namespace {

[[maybe_unused]] const bool registered = RegisterSoapOperation(
    "StreamDiscovery", "StreamQuery", &soap_serve___StreamDiscovery__StreamQuery);

}  // namespace
}  // namespace tavik::vorlan::streamdiscovery

int __StreamDiscovery__StreamQuery(struct soap* soap, StreamDiscovery__StreamQuery*,
                                   StreamDiscovery__StreamQueryResponse* response) {
  return tavik::vorlan::streamdiscovery::StreamQuery(soap, response).Execute();
}
