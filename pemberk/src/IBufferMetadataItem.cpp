#include "tavik/pemberk/IBufferMetadataItem.h"

#include <cxxabi.h>

#include <cstdio>
#include <string>
#include <typeinfo>

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {
namespace {

std::string Demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = (status == 0 && readable != nullptr) ? readable : name;
  std::free(readable);
  return result;
}

}  // namespace

IBufferMetadataItem::IBufferMetadataItem(bool ref_counted) : ref_counted_(ref_counted) {}

IBufferMetadataItem::IBufferMetadataItem(const IBufferMetadataItem& other)
    : ref_counted_(other.ref_counted_) {}

IBufferMetadataItem::~IBufferMetadataItem() {
  if (ref_counted_ && ref_count_ > 1) {
    std::printf("Detroying IBufferMetadataItem early!!! Still %d references", ref_count_);
    std::fflush(stdout);
  }
}

IBufferMetadataItem* IBufferMetadataItem::doClone() const {
  throw osa::Exception("IBufferMetadataItem::doClone was not implemented in class " +
                       Demangle(typeid(*this).name()) +
                       ". doClone must be implemented unless refCounted is true.");
}

IBufferMetadataItem* IBufferMetadataItem::Clone() {
  if (!ref_counted_) {
    return doClone();
  }
  interlocked_.Increment(ref_count_);
  return this;
}

void IBufferMetadataItem::RemoveRef() {
  if (ref_counted_ && interlocked_.Decrement(ref_count_) > 0) {
    return;
  }
  delete this;
}

}  // namespace tavik::pemberk
