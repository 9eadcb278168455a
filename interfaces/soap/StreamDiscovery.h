// Types and operations of the Castrel StreamDiscovery service (dispatch key
// "StreamDiscovery"): the URIs at which the camera's streams are fetched
// directly.  Document/literal; the children of every element are
// unqualified.

//gsoap StreamDiscovery schema namespace: urn:schemas-vantrel-com:service:StreamDiscovery:1
//gsoap StreamDiscovery service style: document
//gsoap StreamDiscovery service encoding: literal

struct StreamDiscovery__StreamID
{
  char *type 1;  // "video" or "metadata"
  int id 1;
};

struct StreamDiscovery__ConnectionURL
{
  @char *address 0;       // the URI
  @char *transmission 0;  // "unicast" or "multicast"
  @char *mimeType 0;
  int __sizestream 0;
  struct StreamDiscovery__StreamID *stream 0;  // the device writes one
};

struct StreamDiscovery__ConnectionList
{
  int __sizeconnectionURL 0;
  struct StreamDiscovery__ConnectionURL *connectionURL 0;
};

struct StreamDiscovery__StreamQuery { };
struct StreamDiscovery__StreamQueryResponse
{
  struct StreamDiscovery__ConnectionList *connectionList 0;
};
int __StreamDiscovery__StreamQuery(
    struct StreamDiscovery__StreamQuery *StreamDiscovery__StreamQuery,
    struct StreamDiscovery__StreamQueryResponse *StreamDiscovery__StreamQueryResponse);
