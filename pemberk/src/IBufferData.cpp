#include "tavik/pemberk/IBufferData.h"

namespace tavik::pemberk {

IBufferData::IBufferData(unsigned char* data, unsigned int length)
    : BasicMemoryHandle(data, length) {}
IBufferData::IBufferData(unsigned char* data, unsigned int phys_addr, unsigned int length)
    : BasicMemoryHandle(data, phys_addr, length) {}
IBufferData::IBufferData(unsigned int phys_addr, unsigned int length)
    : BasicMemoryHandle(phys_addr, length) {}
IBufferData::~IBufferData() = default;

}  // namespace tavik::pemberk
