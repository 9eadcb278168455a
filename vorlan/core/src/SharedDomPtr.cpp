#include "tavik/vorlan/SharedDomPtr.h"

#include <cstdio>
#include <string>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/vorlan/SoapData.h"

namespace tavik::vorlan {

namespace {

// Ends a context the library made: its request record, its memory, itself.
void EndContext(struct soap* soap) {
  SoapData(soap).Destroy();
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

const char* OrEmpty(const char* s) {
  return s ? s : "";
}

}  // namespace

SharedDomPtr::SharedDomPtr(soap_dom_element* element) {
  if (!element)
    return;
  if (!element->soap)
    throw tavik::osa::Exception(std::string("SharedDomPtr: Missing soap struct"));
  count_ = new int(1);
  try {
    lock_ = new tavik::osa::Mutex("SharedDomPtr");
  } catch (...) {
    delete count_;
    count_ = nullptr;
    throw;
  }
  element_ = element;
  soap_ = element->soap;
}

SharedDomPtr::SharedDomPtr(const SharedDomPtr& other)
    : element_(other.element_), soap_(other.soap_), count_(other.count_), lock_(other.lock_) {
  if (element_) {
    tavik::osa::MutexAutoLock guard(lock_);
    ++*count_;
  }
}

SharedDomPtr& SharedDomPtr::operator=(const SharedDomPtr& other) {
  if (this == &other)
    return *this;
  SharedDomPtr previous;
  previous.element_ = element_;
  previous.soap_ = soap_;
  previous.count_ = count_;
  previous.lock_ = lock_;
  element_ = other.element_;
  soap_ = other.soap_;
  count_ = other.count_;
  lock_ = other.lock_;
  if (element_) {
    tavik::osa::MutexAutoLock guard(lock_);
    ++*count_;
  }
  return *this;  // `previous` releases what this handle held
}

SharedDomPtr::~SharedDomPtr() {
  try {
    Release();
  } catch (...) {
  }
}

void SharedDomPtr::Release() {
  if (!element_)
    return;
  bool last = false;
  {
    tavik::osa::MutexAutoLock guard(lock_);
    last = --*count_ == 0;
  }
  if (last) {
    delete lock_;
    delete count_;
    element_->soap = nullptr;
    EndContext(soap_);
  }
  element_ = nullptr;
  soap_ = nullptr;
  count_ = nullptr;
  lock_ = nullptr;
}

void SoapUtil::DomPrint(const soap_dom_element* elements, unsigned count) {
  DomPrint(elements, count, 0);
}

void SoapUtil::DomPrint(const soap_dom_element* elements, unsigned count, unsigned depth) {
  const std::string indent(2 * depth + 2, ' ');
  const char* in = indent.c_str();
  for (unsigned i = 0; elements && i < count; ++i) {
    const soap_dom_element* e = &elements[i];
    if (depth == 0)
      std::printf("__any[%d] (%p):\n", static_cast<int>(i), static_cast<const void*>(e));
    std::printf("%snext %p\n", in, static_cast<const void*>(e->next));
    std::printf("%sprnt %p\n", in, static_cast<const void*>(e->prnt));
    std::printf("%satts %p\n", in, static_cast<const void*>(e->atts));
    for (const soap_dom_attribute* a = e->atts; a; a = a->next) {
      std::printf("%s  next %p\n", in, static_cast<const void*>(a->next));
      std::printf("%s  nstr \"%s\"\n", in, OrEmpty(a->nstr));
      std::printf("%s  name \"%s\"\n", in, OrEmpty(a->name));
      std::printf("%s  data \"%s\"\n\n", in, OrEmpty(a->text));
    }
    std::printf("%snstr \"%s\"\n", in, OrEmpty(e->nstr));
    std::printf("%sname \"%s\"\n", in, OrEmpty(e->name));
    std::printf("%sdata \"%s\"\n\n", in, OrEmpty(e->text));
    std::printf("%selts %p\n", in, static_cast<const void*>(e->elts));
    for (const soap_dom_element* c = e->elts; c; c = c->next)
      DomPrint(c, 1, depth + 1);
  }
  std::printf("\n");
}

std::string SoapUtil::DomGetAttributeValueByName(const soap_dom_element* element,
                                                 const std::string& name) {
  for (const soap_dom_attribute* a = element ? element->atts : nullptr; a; a = a->next) {
    if (a->name && name == a->name)
      return OrEmpty(a->text);
  }
  return "";
}

}  // namespace tavik::vorlan
