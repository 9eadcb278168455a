#include "tavik/vorlan/onvif/eventing/TopicSet.h"

#include <cstring>
#include <vector>

#include "soapH.h"
#include "tavik/osa/Mutex.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kTopicNamespace[] = "http://docs.oasis-open.org/wsn/t-1";
constexpr char kSchemaNamespace[] = "http://www.onvif.org/ver10/schema";

bool SameText(const char* text, const std::string& value) {
  return value == (text != nullptr ? text : "");
}

// The name without the prefix the element was created with.
const char* LocalName(const char* name) {
  if (name == nullptr)
    return nullptr;
  const char* colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// The element or attribute name under which the runtime writes a name of a
// namespace: prefixed with the program's prefix of the namespace, so that
// the writer declares that prefix instead of a default namespace, under
// which the unqualified children would fall.
std::string QualifiedName(const std::string& ns, const std::string& name) {
  if (ns.empty())
    return name;
  for (const Namespace* n = namespaces; n->id != nullptr; ++n) {
    if (n->ns != nullptr && ns == n->ns)
      return std::string(n->id) + ":" + name;
  }
  return name;
}

// Appends one zero-filled entry to an array of the topic set's memory. The
// array grows into a new block; the old one is left as it is (a copy of the
// tree may still point to it) until the topic set goes.
template <class Entry>
Entry* Append(const SoapContext& ctx, Entry*& array, int& size) {
  auto* grown = static_cast<Entry*>(ctx.AllocInit((size + 1) * sizeof(Entry)));
  if (grown == nullptr)
    throw std::bad_alloc();
  if (size > 0)
    std::memcpy(static_cast<void*>(grown), array, size * sizeof(Entry));
  array = grown;
  return &array[size++];
}

template <class Record>
Record* CopyRecord(const SoapContext& ctx, const Record* record) {
  if (record == nullptr)
    return nullptr;
  auto* copy = static_cast<Record*>(ctx.AllocInit(sizeof(Record)));
  if (copy == nullptr)
    throw std::bad_alloc();
  std::memcpy(static_cast<void*>(copy), record, sizeof(Record));
  return copy;
}

soap_dom_attribute* CopyAttributes(const SoapContext& ctx, const soap_dom_attribute* first) {
  soap_dom_attribute* copied = nullptr;
  soap_dom_attribute** slot = &copied;
  for (const soap_dom_attribute* a = first; a != nullptr; a = a->next) {
    soap_dom_attribute* copy = ctx.CreateNew(static_cast<soap_dom_attribute**>(nullptr));
    if (copy == nullptr)
      throw std::bad_alloc();
    copy->nstr = a->nstr;
    copy->name = a->name;
    copy->text = a->text;
    *slot = copy;
    slot = &copy->next;
  }
  return copied;
}

void CopyElement(const SoapContext& ctx, const soap_dom_element& from, soap_dom_element& to,
                 soap_dom_element* parent);

// The children of `from` as a chain of new elements below `parent`.
soap_dom_element* CopyChildren(const SoapContext& ctx, const soap_dom_element* first,
                               soap_dom_element* parent) {
  soap_dom_element* copied = nullptr;
  soap_dom_element** slot = &copied;
  for (const soap_dom_element* e = first; e != nullptr; e = e->next) {
    soap_dom_element* copy = ctx.CreateNew(static_cast<soap_dom_element**>(nullptr));
    if (copy == nullptr)
      throw std::bad_alloc();
    CopyElement(ctx, *e, *copy, parent);
    *slot = copy;
    slot = &copy->next;
  }
  return copied;
}

// The texts are shared; a message description is copied with its item
// lists, whose entry arrays are never changed once made.
void CopyElement(const SoapContext& ctx, const soap_dom_element& from, soap_dom_element& to,
                 soap_dom_element* parent) {
  to.nstr = from.nstr;
  to.name = from.name;
  to.text = from.text;
  to.lead = from.lead;
  to.code = from.code;
  to.tail = from.tail;
  to.type = from.type;
  to.prnt = parent;
  to.atts = CopyAttributes(ctx, from.atts);
  if (from.node != nullptr && from.type == SOAP_TYPE_tt__MessageDescription) {
    auto* description = CopyRecord(ctx, static_cast<const tt__MessageDescription*>(from.node));
    description->Source = CopyRecord(ctx, description->Source);
    description->Key = CopyRecord(ctx, description->Key);
    description->Data = CopyRecord(ctx, description->Data);
    to.node = description;
  } else {
    to.node = from.node;
  }
  to.elts = CopyChildren(ctx, from.elts, &to);
}

}  // namespace

class TopicSet::Impl {
 public:
  Impl() : soap_(soap_new()), context_(soap_) {
    if (soap_ == nullptr)
      throw std::bad_alloc();
    root_ = soap_elt_new(soap_, nullptr, nullptr);
    marker_ = soap_att_new(soap_, kTopicNamespace, QualifiedName(kTopicNamespace, "topic").c_str());
    if (root_ == nullptr || marker_ == nullptr)
      throw std::bad_alloc();
    marker_->text = soap_strdup(soap_, "true");
  }
  ~Impl() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }

  soap_dom_element* Child(soap_dom_element* parent, const WsTopic::TopicItem& item) {
    soap_dom_element* last = nullptr;
    for (soap_dom_element* e = parent->elts; e != nullptr; e = e->next) {
      if (SameText(e->nstr, item.ns) && SameText(LocalName(e->name), item.name))
        return e;
      last = e;
    }
    soap_dom_element* created = soap_elt_new(soap_, item.ns.empty() ? nullptr : item.ns.c_str(),
                                             QualifiedName(item.ns, item.name).c_str());
    if (created == nullptr)
      throw std::bad_alloc();
    created->prnt = parent;
    if (last != nullptr)
      last->next = created;
    else
      parent->elts = created;
    return created;
  }

  void Mark(soap_dom_element* leaf) {
    soap_dom_attribute* last = nullptr;
    for (soap_dom_attribute* a = leaf->atts; a != nullptr; a = a->next) {
      if (SameText(a->nstr, kTopicNamespace) && SameText(LocalName(a->name), "topic"))
        return;
      last = a;
    }
    // The shared marker ends a chain; a leaf that already has attributes
    // gets a copy of its own so that no chain runs into another's.
    soap_dom_attribute* marker = marker_;
    if (last != nullptr) {
      marker = soap_att_new(soap_, kTopicNamespace, marker_->name);
      if (marker == nullptr)
        throw std::bad_alloc();
      marker->text = marker_->text;
      last->next = marker;
    } else {
      leaf->atts = marker;
    }
  }

  osa::Mutex lock_{"TopicSet"};
  struct soap* soap_;
  SoapContext context_;
  std::vector<WsTopic> topics_;                                              // Guarded by lock_.
  std::set<std::string> namespace_uris_{kTopicNamespace, kSchemaNamespace};  // Guarded by lock_.
  soap_dom_element* root_ = nullptr;                                         // Guarded by lock_.
  soap_dom_attribute* marker_ = nullptr;
};

TopicSet::TopicSet() : impl_(std::make_unique<Impl>()) {}

TopicSet::~TopicSet() = default;

TopicDescription TopicSet::Register(const std::string& path) const {
  osa::MutexAutoLock lock(&impl_->lock_);
  WsTopic topic(path, false, nullptr);
  impl_->topics_.push_back(topic);
  soap_dom_element* element = impl_->root_;
  for (const WsTopic::TopicItem& item : topic.Items()) {
    element = impl_->Child(element, item);
    if (!item.ns.empty())
      impl_->namespace_uris_.insert(item.ns);
  }
  impl_->Mark(element);
  return TopicDescription(element, &impl_->lock_);
}

bool TopicSet::Matches(const WsTopic& topic) const {
  osa::MutexAutoLock lock(&impl_->lock_);
  for (const WsTopic& registered : impl_->topics_) {
    if (topic.Matches(registered))
      return true;
  }
  return false;
}

soap_dom_element* TopicSet::Get() const {
  return impl_->root_->elts;
}

soap_dom_element* TopicSet::Copy(struct soap* soap, int& count) const {
  count = 0;
  SoapContext ctx(soap);
  osa::MutexAutoLock lock(&impl_->lock_);
  for (const soap_dom_element* e = impl_->root_->elts; e != nullptr; e = e->next)
    ++count;
  if (count == 0)
    return nullptr;
  soap_dom_element* copies =
      ctx.CreateNewArray(static_cast<soap_dom_element**>(nullptr), static_cast<unsigned>(count));
  if (copies == nullptr)
    throw std::bad_alloc();
  int i = 0;
  for (const soap_dom_element* e = impl_->root_->elts; e != nullptr; e = e->next, ++i)
    CopyElement(ctx, *e, copies[i], nullptr);
  return copies;
}

std::set<std::string> TopicSet::GetNamespaces() const {
  osa::MutexAutoLock lock(&impl_->lock_);
  return impl_->namespace_uris_;
}

void TopicSet::AddNamespace(const std::string& uri) const {
  osa::MutexAutoLock lock(&impl_->lock_);
  impl_->namespace_uris_.insert(uri);
}

TopicDescription::TopicDescription(soap_dom_element* element, osa::Mutex* lock)
    : element_(element), lock_(lock) {
  if (element == nullptr || element->soap == nullptr)
    throw Fault::Generate(Fault::ActionFailed);
}

tt__MessageDescription* TopicDescription::Description() {
  if (description_ != nullptr)
    return description_;
  SoapContext ctx(element_->soap);
  auto* record =
      static_cast<tt__MessageDescription*>(ctx.AllocInit(sizeof(tt__MessageDescription)));
  soap_dom_element* holder =
      soap_elt_new(element_->soap, kSchemaNamespace,
                   QualifiedName(kSchemaNamespace, "MessageDescription").c_str());
  if (record == nullptr || holder == nullptr)
    throw std::bad_alloc();
  holder->node = record;
  holder->type = SOAP_TYPE_tt__MessageDescription;
  holder->prnt = element_;
  soap_dom_element** slot = &element_->elts;
  while (*slot != nullptr)
    slot = &(*slot)->next;
  *slot = holder;
  description_ = record;
  return record;
}

namespace {

// The topic set's lock of a handle, when it has one.
class TreeLock {
 public:
  explicit TreeLock(osa::Mutex* lock) : lock_(lock) {
    if (lock_ != nullptr)
      lock_->Lock();
  }
  ~TreeLock() {
    try {
      if (lock_ != nullptr)
        lock_->Release();
    } catch (...) {
    }
  }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

 private:
  osa::Mutex* lock_;
};

}  // namespace

TopicDescription& TopicDescription::IsProperty(bool value) {
  TreeLock lock(lock_);
  tt__MessageDescription* description = Description();
  auto* flag = static_cast<bool*>(SoapContext(element_->soap).AllocInit(sizeof(bool)));
  if (flag == nullptr)
    throw std::bad_alloc();
  *flag = value;
  description->IsProperty = flag;
  return *this;
}

static void AddItemDescription(soap_dom_element* element, tt__ItemListDescription*& list,
                               const std::string& name, const std::string& type, bool simple) {
  SoapContext ctx(element->soap);
  if (list == nullptr) {
    list = static_cast<tt__ItemListDescription*>(ctx.AllocInit(sizeof(tt__ItemListDescription)));
    if (list == nullptr)
      throw std::bad_alloc();
  }
  if (simple) {
    auto* entry = Append(ctx, list->SimpleItemDescription, list->__sizeSimpleItemDescription);
    entry->Name = ctx.new_string(name);
    entry->Type = ctx.new_string(type);
  } else {
    auto* entry = Append(ctx, list->ElementItemDescription, list->__sizeElementItemDescription);
    entry->Name = ctx.new_string(name);
    entry->Type = ctx.new_string(type);
  }
}

TopicDescription& TopicDescription::AddSourceDescription(const std::string& name,
                                                         const std::string& type, bool simple) {
  {
    TreeLock lock(lock_);
    AddItemDescription(element_, Description()->Source, name, type, simple);
  }
  AddNamespace(name);
  AddNamespace(type);
  return *this;
}

TopicDescription& TopicDescription::AddKeyDescription(const std::string& name,
                                                      const std::string& type, bool simple) {
  {
    TreeLock lock(lock_);
    AddItemDescription(element_, Description()->Key, name, type, simple);
  }
  AddNamespace(name);
  AddNamespace(type);
  return *this;
}

TopicDescription& TopicDescription::AddDataDescription(const std::string& name,
                                                       const std::string& type, bool simple) {
  {
    TreeLock lock(lock_);
    AddItemDescription(element_, Description()->Data, name, type, simple);
  }
  AddNamespace(name);
  AddNamespace(type);
  return *this;
}

void TopicDescription::AddNamespace(const std::string& prefixed_name) const {
  const std::size_t colon = prefixed_name.find(':');
  if (colon == std::string::npos)
    return;
  const std::string prefix = prefixed_name.substr(0, colon);
  for (const Namespace* n = namespaces; n->id != nullptr; ++n) {
    if (prefix == n->id) {
      VorlanEnv::Get()->topicSet->AddNamespace(n->ns);
      return;
    }
  }
}

}  // namespace tavik::vorlan::onvif::eventing
