// What a PUT body of a streaming channel yields: the multicast address and
// port elements, and where the reader gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/vorlan/rest/RestInvalidOperationException.h"
#include "tavik/vorlan/rest/StreamingChannelHandler.h"
#include "tavik/xml/XmlException.h"

namespace tavik::vorlan::rest {
namespace {

using Value = StreamingChannelHandler::MulticastValue;

std::string Channel(const std::string& multicast) {
  return "<StreamingChannel xmlns=\"urn:psialliance-org\" version=\"1.0\"><id>0</id>"
         "<Transport><maxPacketSize>1400</maxPacketSize>" +
         multicast + "</Transport></StreamingChannel>";
}

TEST(StreamingChannelReaderTest, ValuesInDocumentOrder) {
  struct Case {
    std::string body;
    std::vector<Value> values;
  } cases[] = {
      {Channel("<Multicast><enabled>true</enabled><destIPAddress>239.0.0.0</destIPAddress>"
               "<videoDestPortNo>0x1A2B</videoDestPortNo></Multicast>"),
       {{Value::kAddress, "239.0.0.0"}, {Value::kPort, "0x1A2B"}}},
      // Repeated names, nested elements, other namespaces and empty elements.
      {Channel("<Multicast><videoDestPortNo>1</videoDestPortNo><x><destIPAddress>239.1.1.1"
               "</destIPAddress></x><p:videoDestPortNo xmlns:p=\"urn:p\">9</p:videoDestPortNo>"
               "<destIPAddress/><videoDestPortNo>2</videoDestPortNo></Multicast>"),
       {{Value::kPort, "1"}, {Value::kAddress, "239.1.1.1"}, {Value::kPort, "2"}}},
      {"<a:StreamingChannel xmlns:a=\"urn:any\"><a:Transport><a:Multicast><videoDestPortNo>"
       "5</videoDestPortNo></a:Multicast></a:Transport></a:StreamingChannel>",
       {{Value::kPort, "5"}}},
      {Channel("<Multicast/>"), {}},
      {Channel("<Multicast></Multicast>"), {}},
      {Channel(""), {}},
      {"<StreamingChannel><Multicast><videoDestPortNo>5</videoDestPortNo></Multicast>"
       "</StreamingChannel>",
       {}},
      {"<Transport><Multicast><videoDestPortNo>5</videoDestPortNo></Multicast></Transport>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(StreamingChannelHandler::ReadMulticast(c.body), c.values);
  }
}

TEST(StreamingChannelReaderTest, TextsThatAreNotWellFormedAreRefused) {
  const std::string whole = Channel(
      "<Multicast><destIPAddress>239.0.0.0</destIPAddress><videoDestPortNo>6000"
      "</videoDestPortNo></Multicast>");
  const std::size_t end = whole.find("</Multicast>");
  std::vector<std::string> broken;
  for (std::size_t cut = whole.find("<Multicast>") + 11; cut < end + 11; ++cut)
    broken.push_back(whole.substr(0, cut));
  const std::string padding = "<pad>" + std::string(70000, 'p') + "</pad>";
  broken.insert(
      broken.end(),
      {"", "not xml at all", "<StreamingChannel><Transport><Multicast><x>5</x></Multicast>",
       Channel("<Multicast><videoDestPortNo>1</videoDestPortNo></Transport>"),
       "<StreamingChannel><Transport><Multicast><videoDestPortNo>5</videoDestPortNo>"
       "</Multicast></Transport>",
       Channel("<Multicast><videoDestPortNo>1</videoDestPortNo></Multicast><a>"),
       // Long texts, whose break the reader meets only late.
       "<StreamingChannel>" + padding + "<Transport>" + padding +
           "<Multicast><videoDestPortNo>1</videoDestPortNo></M",
       "<StreamingChannel>" + padding + "<Transport><Multicast><destIPAddress>239.1"});
  for (const std::string& text : broken) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_THROW(StreamingChannelHandler::ReadMulticast(text), xml::XmlException);
  }
}

TEST(StreamingChannelReaderTest, ChannelIds) {
  struct Case {
    std::string path;
    int id;  // -1: "Invalid channel id", -2: "Invalid uri"
  } cases[] = {
      {"/Streaming/channels/0", 0},    {"/Streaming/channels/2", 2},
      {"/Streaming/channels/ 1 ", 1},  {"/Streaming/channels/+1", 1},
      {"/Streaming/channels/3", -1},   {"/Streaming/channels/-1", -1},
      {"/Streaming/channels/one", -1}, {"/Streaming/channels/", -1},
      {"/Streaming/channels/1/x", -1}, {"/Streaming/channels/0x1", -1},
      {"/streaming/channels/1", -2},   {"/Streaming/channel/1", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.id >= 0) {
      EXPECT_EQ(StreamingChannelHandler::ChannelId(c.path), c.id);
      continue;
    }
    try {
      StreamingChannelHandler::ChannelId(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const RestInvalidOperationException& e) {
      EXPECT_STREQ(e.what(), c.id == -1 ? "Invalid channel id" : "Invalid uri");
    }
  }
}

}  // namespace
}  // namespace tavik::vorlan::rest
