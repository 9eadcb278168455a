// The RTP header reader and builder: fixed fields, CSRCs, generic and
// RFC 5285 extensions, and wrapped packets that claim more than they hold.
#include "RtpHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/osa/Exception.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes HeaderBytes(const RtpHeader& h) {
  unsigned char* data = nullptr;
  const int n = h.GetHeaderData(&data);
  return Bytes(data, data + n);
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const tavik::osa::Exception& e) {
    return e.what();
  }
  return "";
}

TEST(RtpHeaderTest, ADefaultHeaderIsVersionTwoAndTwelveBytes) {
  RtpHeader h;
  EXPECT_EQ(h.GetVersionNum(), 2);
  EXPECT_FALSE(h.GetMarker());
  EXPECT_EQ(h.GetPayloadType(), 0);
  EXPECT_EQ(h.GetSequenceNumber(), 0);
  EXPECT_EQ(h.GetEndOfStandardHeader(), 12);
  h.SetMarker(true);
  h.SetPayloadType(0xE0);
  EXPECT_EQ(h.GetPayloadType(), 0x60);
  EXPECT_TRUE(h.GetMarker());
  h.SetSequenceNumber(0xBEEF);
  h.SetTimeStamp(0x01020304);
  h.SetSSRC(0xA0B0C0D0);
  EXPECT_EQ(HeaderBytes(h), (Bytes{0x80, 0xE0, 0xBE, 0xEF, 1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));
}

TEST(RtpHeaderTest, FixedFieldsNeedThirteenBytes) {
  unsigned char packet[12] = {0x80, 0x60, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  RtpHeader h(packet, 12, false);
  EXPECT_EQ(h.GetVersionNum(), 0);
  EXPECT_EQ(h.GetPayloadType(), 0);
  EXPECT_EQ(h.GetSequenceNumber(), 0);
  EXPECT_EQ(h.GetTimeStamp(), 0u);
  EXPECT_EQ(h.GetSSRC(), 0u);
  h.SetSequenceNumber(9);
  EXPECT_EQ(packet[2], 1);
}

TEST(RtpHeaderTest, AParsedPacketFindsItsPayloadBehindCsrcsAndExtension) {
  Bytes packet(40, 0);
  packet[0] = 0x92;  // X, CC 2
  packet[12 + 8 + 3] = 1;  // one extension word
  RtpHeader h(packet.data(), static_cast<int>(packet.size()), true);
  EXPECT_EQ(h.GetEndOfStandardHeader(), 28);
  unsigned char* ext = nullptr;
  EXPECT_EQ(h.GetExtension(&ext), 8);
  EXPECT_EQ(ext, packet.data() + 20);
}

TEST(RtpHeaderTest, AWrappedPacketThatClaimsMoreThanItHoldsIsRefused) {
  const struct {
    Bytes packet;
  } kCases[] = {
      {Bytes(11, 0x80)},
      {[] { Bytes p(20, 0); p[0] = 0x83; return p; }()},                  // 3 CSRCs in 8 bytes
      {[] { Bytes p(14, 0); p[0] = 0x90; return p; }()},                  // extension header cut
      {[] { Bytes p(20, 0); p[0] = 0x90; p[15] = 2; return p; }()},       // 12 extension bytes in 8
      {[] { Bytes p(72, 0); p[0] = 0x9F; return p; }()},  // 15 CSRCs, no extension header
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.packet.size());
    Bytes copy = c.packet;
    EXPECT_EQ(ErrorOf([&] { RtpHeader h(copy.data(), static_cast<int>(copy.size()), true); }),
              "RTP header exceeds the packet");
  }
}

TEST(RtpHeaderTest, ACsrcMovesTheExtensionUpIntact) {
  RtpHeader h;
  const unsigned char data[] = {1, 2, 3, 4, 5};
  h.AddExtension(0x1234, 5, data, 0xFF);
  EXPECT_EQ(HeaderBytes(h), (Bytes{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 2, 1, 2,
                                   3, 4, 5, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(h.GetExtension(nullptr), 9);
  h.AddCSRC(0xCAFEBABE);
  const Bytes bytes = HeaderBytes(h);
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(bytes[0], 0x91);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 16), (Bytes{0xCA, 0xFE, 0xBA, 0xBE}));
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()),
            (Bytes{0x12, 0x34, 0, 2, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(h.GetCSRC(0), 0xCAFEBABEu);
  EXPECT_EQ(h.GetEndOfStandardHeader(), 28);
  EXPECT_EQ(ErrorOf([&] { h.GetCSRC(1); }), "CSRC index out of bounds");
  for (int i = 1; i < 15; ++i) {
    h.AddCSRC(static_cast<unsigned>(i));
  }
  EXPECT_EQ(ErrorOf([&] { h.AddCSRC(99); }), "Num CSRC limit 15");
  EXPECT_EQ(h.GetCSRC(14), 14u);
}

TEST(RtpHeaderTest, Rfc5285ElementsFollowTheWorkedExample) {
  RtpHeader h;
  const unsigned char first[] = {0x12, 0x34};
  h.AddRfc5285Extension(1, 2, first);
  EXPECT_EQ(HeaderBytes(h), (Bytes{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 1, 0x11,
                                   0x12, 0x34, 0}));
  EXPECT_EQ(h.GetExtension(nullptr), 7);
  const unsigned char second[] = {0x56};
  h.AddRfc5285Extension(2, 1, second);
  const Bytes bytes = HeaderBytes(h);
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()),
            (Bytes{0xBE, 0xDE, 0, 2, 0x11, 0x12, 0x34, 0x20, 0x56, 0, 0, 0}));
  EXPECT_EQ(h.GetExtension(nullptr), 9);

  EXPECT_EQ(ErrorOf([&] { h.AddRfc5285Extension(15, 1, second); }), "Rfc5285 id out of bounds 15");
  EXPECT_EQ(ErrorOf([&] { h.AddRfc5285Extension(0, 1, second); }), "Rfc5285 id out of bounds 0");
  EXPECT_EQ(ErrorOf([&] { h.AddRfc5285Extension(3, 17, second); }),
            "Rfc5285 length out of bounds 17");
  EXPECT_EQ(ErrorOf([&] { h.AddRfc5285Extension(3, 1, nullptr); }), "extData is NULL");
  EXPECT_EQ(HeaderBytes(h).size(), 24u);

  h.AddRfc5285Extension(0, 0, nullptr);
  EXPECT_EQ(HeaderBytes(h), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  h.AddRfc5285Extension(0, 0, nullptr);
  EXPECT_EQ(h.GetEndOfStandardHeader(), 12);
}

TEST(RtpHeaderTest, AWrappedPacketCannotGrowAndCopiesOwnTheirBytes) {
  Bytes packet(12, 0);
  packet[0] = 0x80;
  RtpHeader wrapped(packet.data(), 12, true);
  EXPECT_EQ(ErrorOf([&] { wrapped.AddCSRC(1); }), "Can't resize non-owned header");
  RtpHeader copy(wrapped);
  copy.AddCSRC(7);
  EXPECT_EQ(copy.GetCSRC(0), 7u);
  EXPECT_EQ(packet[0], 0x80);
  RtpHeader assigned;
  assigned = copy;
  assigned = assigned;
  EXPECT_EQ(assigned.GetCSRC(0), 7u);
}

}  // namespace
