#include "RtpHeader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tavik/osa/Exception.h"

namespace {

constexpr int kFixed = 12;
constexpr int kDefaultSize = 40;
constexpr int kGrowth = 16;

int RoundUp4(int n) { return (n + 3) / 4 * 4; }

void Put16(unsigned char* at, unsigned int v) {
  at[0] = static_cast<unsigned char>(v >> 8);
  at[1] = static_cast<unsigned char>(v);
}

void Put32(unsigned char* at, unsigned int v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

unsigned int Get32(const unsigned char* at) {
  return static_cast<unsigned int>(at[0]) << 24 | static_cast<unsigned int>(at[1]) << 16 |
         static_cast<unsigned int>(at[2]) << 8 | at[3];
}

}  // namespace

RtpHeader::RtpHeader() : _ownsBuffer(true) {
  resizeHeader(kDefaultSize);
  _buffer[0] = 0x80;
}

RtpHeader::RtpHeader(unsigned char* data, int size, bool parse)
    : _bufferSize(size), _buffer(data), _ownsBuffer(false) {
  if (!parse) {
    return;
  }
  if (size < kFixed) {
    throw tavik::osa::Exception("RTP header exceeds the packet");
  }
  const int csrcs = data[0] & 0x0F;
  int block = 0;
  if ((data[0] & 0x10) != 0) {
    const int at = kFixed + 4 * csrcs;
    if (at + 4 > size) {
      throw tavik::osa::Exception("RTP header exceeds the packet");
    }
    block = ((data[at + 2] << 8 | data[at + 3]) + 1) * 4;
  }
  if (kFixed + 4 * csrcs + block > size) {
    throw tavik::osa::Exception("RTP header exceeds the packet");
  }
  _csrcCount = csrcs;
  _extensionLength = block;
  _extensionBlockSize = block;
  _headerLength = kFixed + 4 * csrcs + block;
}

RtpHeader::RtpHeader(const RtpHeader& other)
    : _csrcCount(other._csrcCount),
      _headerLength(other._headerLength),
      _extensionLength(other._extensionLength),
      _extensionBlockSize(other._extensionBlockSize),
      _ownsBuffer(true) {
  _buffer = new unsigned char[static_cast<std::size_t>(std::max(other._bufferSize, 1))]();
  _bufferSize = other._bufferSize;
  if (other._bufferSize > 0) {
    std::memcpy(_buffer, other._buffer, static_cast<std::size_t>(other._bufferSize));
  }
}

RtpHeader& RtpHeader::operator=(const RtpHeader& other) {
  if (this == &other) {
    return *this;
  }
  auto* copy = new unsigned char[static_cast<std::size_t>(std::max(other._bufferSize, 1))]();
  if (other._bufferSize > 0) {
    std::memcpy(copy, other._buffer, static_cast<std::size_t>(other._bufferSize));
  }
  if (_ownsBuffer) {
    delete[] _buffer;
  }
  _buffer = copy;
  _bufferSize = other._bufferSize;
  _ownsBuffer = true;
  _csrcCount = other._csrcCount;
  _headerLength = other._headerLength;
  _extensionLength = other._extensionLength;
  _extensionBlockSize = other._extensionBlockSize;
  return *this;
}

RtpHeader::~RtpHeader() {
  if (_ownsBuffer) {
    delete[] _buffer;
  }
}

int RtpHeader::GetHeaderData(unsigned char** data) const {
  if (data != nullptr) {
    *data = _buffer;
  }
  return _headerLength;
}

void RtpHeader::resizeHeader(int size) {
  if (!_ownsBuffer) {
    throw tavik::osa::Exception("Can't resize non-owned header");
  }
  unsigned char* grown = new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]();
  if (grown == nullptr) {
    throw tavik::osa::Exception("Can't resize RTP header");
  }
  if (_bufferSize != 0) {
    std::memcpy(grown, _buffer, static_cast<std::size_t>(std::min(_bufferSize, size)));
  }
  delete[] _buffer;
  _buffer = grown;
  _bufferSize = size;
}

void RtpHeader::growTo(int size) {
  if (size > _bufferSize) {
    resizeHeader(size + kGrowth);
  }
}

void RtpHeader::SetVersionNum(unsigned char version) {
  if (_bufferSize > kFixed) {
    _buffer[0] = static_cast<unsigned char>((_buffer[0] & 0x3F) | (version & 0x03) << 6);
  }
}
unsigned char RtpHeader::GetVersionNum() const {
  return _bufferSize > kFixed ? static_cast<unsigned char>(_buffer[0] >> 6) : 0;
}
void RtpHeader::SetPadding(bool padding) {
  _buffer[0] = static_cast<unsigned char>(padding ? _buffer[0] | 0x20 : _buffer[0] & ~0x20);
}
bool RtpHeader::GetPadding() const { return (_buffer[0] & 0x20) != 0; }
void RtpHeader::SetMarker(bool marker) {
  if (_bufferSize > kFixed) {
    _buffer[1] = static_cast<unsigned char>(marker ? _buffer[1] | 0x80 : _buffer[1] & 0x7F);
  }
}
bool RtpHeader::GetMarker() const { return _bufferSize > kFixed && (_buffer[1] & 0x80) != 0; }
void RtpHeader::SetPayloadType(unsigned char type) {
  if (_bufferSize > kFixed) {
    _buffer[1] = static_cast<unsigned char>((_buffer[1] & 0x80) | (type & 0x7F));
  }
}
unsigned char RtpHeader::GetPayloadType() const {
  return _bufferSize > kFixed ? static_cast<unsigned char>(_buffer[1] & 0x7F) : 0;
}
void RtpHeader::SetSequenceNumber(unsigned short sequence) {
  if (_bufferSize > kFixed) {
    Put16(_buffer + 2, sequence);
  }
}
unsigned short RtpHeader::GetSequenceNumber() const {
  return _bufferSize > kFixed ? static_cast<unsigned short>(_buffer[2] << 8 | _buffer[3]) : 0;
}
void RtpHeader::SetTimeStamp(unsigned int timestamp) {
  if (_bufferSize > kFixed) {
    Put32(_buffer + 4, timestamp);
  }
}
unsigned int RtpHeader::GetTimeStamp() const {
  return _bufferSize > kFixed ? Get32(_buffer + 4) : 0;
}
void RtpHeader::SetSSRC(unsigned int ssrc) {
  if (_bufferSize > kFixed) {
    Put32(_buffer + 8, ssrc);
  }
}
unsigned int RtpHeader::GetSSRC() const { return _bufferSize > kFixed ? Get32(_buffer + 8) : 0; }

void RtpHeader::setCsrcBits() {
  _buffer[0] = static_cast<unsigned char>((_buffer[0] & 0xF0) | (_csrcCount & 0x0F));
}

void RtpHeader::AddCSRC(unsigned int csrc) {
  if (_csrcCount == 15) {
    throw tavik::osa::Exception("Num CSRC limit 15");
  }
  if (_bufferSize - _headerLength < 4) {
    resizeHeader(_headerLength + kGrowth);
  }
  const int at = kFixed + 4 * _csrcCount;
  std::memmove(_buffer + at + 4, _buffer + at, static_cast<std::size_t>(_headerLength - at));
  Put32(_buffer + at, csrc);
  ++_csrcCount;
  _headerLength += 4;
  setCsrcBits();
}

unsigned int RtpHeader::GetCSRC(int index) const {
  if (index < 0 || index >= _csrcCount) {
    throw tavik::osa::Exception("CSRC index out of bounds");
  }
  return Get32(_buffer + kFixed + 4 * index);
}

void RtpHeader::removeExtension() {
  if (_extensionBlockSize == 0) {
    return;
  }
  const int at = kFixed + 4 * _csrcCount;
  std::memmove(_buffer + at, _buffer + at + _extensionBlockSize,
               static_cast<std::size_t>(_headerLength - at - _extensionBlockSize));
  _headerLength -= _extensionBlockSize;
  _extensionLength = 0;
  _extensionBlockSize = 0;
  _buffer[0] &= static_cast<unsigned char>(~0x10);
}

void RtpHeader::AddExtension(int profile, int length, const unsigned char* data,
                             unsigned char fill) {
  removeExtension();
  const int block = 4 + RoundUp4(length);
  const int at = kFixed + 4 * _csrcCount;
  growTo(at + block);
  Put16(_buffer + at, static_cast<unsigned int>(profile) & 0xFFFF);
  Put16(_buffer + at + 2, static_cast<unsigned int>((block - 4) / 4));
  if (data != nullptr) {
    std::memcpy(_buffer + at + 4, data, static_cast<std::size_t>(length));
  } else {
    std::memset(_buffer + at + 4, fill, static_cast<std::size_t>(length));
  }
  std::memset(_buffer + at + 4 + length, fill, static_cast<std::size_t>(block - 4 - length));
  _extensionLength = length + 4;
  _extensionBlockSize = block;
  _headerLength = at + block;
  _buffer[0] |= 0x10;
}

void RtpHeader::AddRfc5285Extension(int id, int length, const unsigned char* data) {
  if (length == 0) {
    removeExtension();
    return;
  }
  if (id < 1 || id > 14) {
    throw tavik::osa::Exception("Rfc5285 id out of bounds %d", id);
  }
  if (length < 1 || length > 16) {
    throw tavik::osa::Exception("Rfc5285 length out of bounds %d", length);
  }
  if (data == nullptr) {
    throw tavik::osa::Exception("extData is NULL");
  }
  const int at = kFixed + 4 * _csrcCount;
  const bool fresh = _extensionBlockSize == 0;
  const int used = _extensionLength + 1 + length + (fresh ? 4 : 0);
  const int block = RoundUp4(used);
  const int after = _headerLength - at - _extensionBlockSize;  // bytes behind the old block
  growTo(at + block + after);
  std::memmove(_buffer + at + block, _buffer + at + _extensionBlockSize,
               static_cast<std::size_t>(after));
  int element = at + _extensionLength;
  if (fresh) {
    _buffer[at] = 0xBE;
    _buffer[at + 1] = 0xDE;
    element = at + 4;
  }
  _buffer[element] = static_cast<unsigned char>(id << 4 | (length - 1));
  std::memcpy(_buffer + element + 1, data, static_cast<std::size_t>(length));
  std::memset(_buffer + element + 1 + length, 0, static_cast<std::size_t>(at + block - element - 1 - length));
  _extensionLength = used;
  _extensionBlockSize = block;
  _headerLength = at + block + after;
  Put16(_buffer + at + 2, static_cast<unsigned int>((block - 4) / 4));
  _buffer[0] |= 0x10;
}

int RtpHeader::GetExtension(unsigned char** data) const {
  if (data != nullptr) {
    *data = _buffer + kFixed + 4 * _csrcCount;
  }
  return _extensionLength;
}

int RtpHeader::GetEndOfStandardHeader() const {
  return kFixed + 4 * _csrcCount + _extensionBlockSize;
}
