#pragma once

#include <string>

struct soap;
struct soap_dom_element;

namespace tavik::osa {
class Mutex;
}

namespace tavik::vorlan {

// Reference-counted handle on a DOM element that keeps the runtime context
// holding it alive; the last handle ends that context.
class SharedDomPtr {
 public:
  SharedDomPtr() = default;
  // Takes the element and its context (the element's runtime link); throws
  // "SharedDomPtr: Missing soap struct" when the element has none.
  explicit SharedDomPtr(soap_dom_element* element);
  SharedDomPtr(const SharedDomPtr& other);
  SharedDomPtr& operator=(const SharedDomPtr& other);
  ~SharedDomPtr();

  operator soap_dom_element*() const { return element_; }
  soap_dom_element* operator->() const { return element_; }

 private:
  void Release();

  soap_dom_element* element_ = nullptr;
  struct soap* soap_ = nullptr;
  int* count_ = nullptr;
  tavik::osa::Mutex* lock_ = nullptr;
};

// Small routines over DOM elements.
class SoapUtil {
 public:
  // Dumps `count` elements and their descendants to standard output.
  static void DomPrint(const soap_dom_element* elements, unsigned count, unsigned depth);
  static void DomPrint(const soap_dom_element* elements, unsigned count);
  // The text of the first attribute named `name` (prefix included); "" when none.
  static std::string DomGetAttributeValueByName(const soap_dom_element* element,
                                                const std::string& name);
};

}  // namespace tavik::vorlan
