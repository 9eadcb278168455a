#pragma once

#include <cstdint>

// The header of one RTP packet (RFC 3550): the fixed 12 bytes, the CSRC list
// and a header extension, with the one-byte element form of RFC 5285.
//
// Two modes: wrapped over a received packet (the caller's bytes, not copied,
// never grown), or built from scratch in a buffer of its own that grows as
// CSRCs and extensions are added. Refusals throw tavik::osa::Exception.
//
// One owner; not thread-safe.
class RtpHeader {
 public:
  // Version 2, nothing else set, in a zeroed buffer of 40 bytes.
  RtpHeader();
  // Wraps `size` bytes. With `parse`, the CSRC count and the extension of
  // the packet are taken in; a CSRC list or extension that would lie beyond
  // `size` throws "RTP header exceeds the packet" (nothing is read past it).
  RtpHeader(unsigned char* data, int size, bool parse);
  RtpHeader(const RtpHeader& other);
  RtpHeader& operator=(const RtpHeader& other);
  virtual ~RtpHeader();

  // The bytes in use; the buffer's address through `data` when not null.
  int GetHeaderData(unsigned char** data) const;
  void resizeHeader(int size);

  // The fixed fields act only on a buffer of 13 bytes or more; below that
  // setters do nothing and getters answer 0.
  void SetVersionNum(unsigned char version);
  unsigned char GetVersionNum() const;
  void SetPadding(bool padding);
  bool GetPadding() const;
  void SetMarker(bool marker);
  bool GetMarker() const;
  void SetPayloadType(unsigned char type);
  unsigned char GetPayloadType() const;
  void SetSequenceNumber(unsigned short sequence);
  unsigned short GetSequenceNumber() const;
  void SetTimeStamp(unsigned int timestamp);
  unsigned int GetTimeStamp() const;
  void SetSSRC(unsigned int ssrc);
  unsigned int GetSSRC() const;

  void AddCSRC(unsigned int csrc);
  unsigned int GetCSRC(int index) const;
  // A generic extension (replaces any earlier one): `length` bytes of
  // `data`, or of `fill` when `data` is null, padded with `fill`.
  void AddExtension(int profile, int length, const unsigned char* data, unsigned char fill);
  // One RFC 5285 one-byte element (id 1..14, length 1..16); length 0 removes
  // the extension.
  void AddRfc5285Extension(int id, int length, const unsigned char* data);
  // Bytes of the extension in use (its header included); its address
  // through `data` when not null.
  int GetExtension(unsigned char** data) const;
  // The payload offset.
  int GetEndOfStandardHeader() const;

 private:
  void removeExtension();
  void growTo(int size);
  void setCsrcBits();

  int _csrcCount = 0;
  int _headerLength = 12;
  int _extensionLength = 0;
  int _extensionBlockSize = 0;
  int _bufferSize = 0;
  unsigned char* _buffer = nullptr;
  bool _ownsBuffer = false;
};
