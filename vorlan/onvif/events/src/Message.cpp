#include "tavik/vorlan/onvif/eventing/Message.h"

#include <cstring>
#include <vector>

#include "SoapArray.h"
#include "soapH.h"
#include "tavik/vorlan/SharedDomPtr.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

// The attribute text the generator may put on the root element.
constexpr char kXsiText[] =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xsi:type=\"wsnt:NotificationMessageHolderType\"";

}  // namespace

class Message::Impl {
 public:
  struct Item {
    std::string name;
    std::string value;
    SharedDomPtr element;
  };

  Impl(VorlanEnv* env, const WsTopic& topic, const VorlanTime& time)
      : env_(env), utc_time_(time), topic_(topic) {}

  Message::Impl& Add(std::vector<Item>& list, const std::string& name, const std::string& value) {
    xml_cache_.clear();
    list.push_back({name, value, SharedDomPtr()});
    return *this;
  }

  void Add(std::vector<Item>& list, const std::string& name, soap_dom_element* element) {
    xml_cache_.clear();
    if (element == nullptr) {
      list.push_back({name, "", SharedDomPtr()});
      return;
    }
    SharedDomPtr shared(element);
    list.push_back({name, "", shared});
  }

  tt__ItemList* BuildList(const SoapContext& ctx, const std::vector<Item>& items) const {
    if (items.empty())
      return nullptr;
    auto* list = static_cast<tt__ItemList*>(ctx.AllocInit(sizeof(tt__ItemList)));
    if (list == nullptr)
      throw std::bad_alloc();
    for (const Item& item : items) {
      if (static_cast<soap_dom_element*>(item.element) == nullptr) {
        auto* entry = GrowSoapArray(ctx, list->SimpleItem, list->__sizeSimpleItem);
        entry->Name = ctx.new_string(item.name);
        entry->Value = ctx.new_string(item.value);
      } else {
        auto* entry = GrowSoapArray(ctx, list->ElementItem, list->__sizeElementItem);
        entry->Name = ctx.new_string(item.name);
        entry->__any = item.element;
      }
    }
    return list;
  }

  tt__Message* BuildMessage(const SoapContext& ctx) const {
    auto* message = static_cast<tt__Message*>(ctx.AllocInit(sizeof(tt__Message)));
    if (message == nullptr)
      throw std::bad_alloc();
    message->UtcTime = ctx.new_string(utc_time_.ToXsd(true));
    if (operation_ != NoOperation) {
      auto* op = static_cast<tt__PropertyOperation*>(ctx.AllocInit(sizeof(tt__PropertyOperation)));
      if (op == nullptr)
        throw std::bad_alloc();
      *op = operation_ == Initialized ? tt__PropertyOperation__Initialized
            : operation_ == Deleted   ? tt__PropertyOperation__Deleted
                                      : tt__PropertyOperation__Changed;
      message->PropertyOperation = op;
    }
    message->Source = BuildList(ctx, source_);
    message->Key = BuildList(ctx, key_);
    message->Data = BuildList(ctx, data_);
    return message;
  }

  VorlanEnv* env_;
  VorlanTime utc_time_;
  WsTopic topic_;
  Operation operation_ = NoOperation;
  std::vector<Item> source_;
  std::vector<Item> key_;
  std::vector<Item> data_;
  mutable std::string xml_cache_;
};

Message::Message(VorlanEnv* env, const WsTopic& topic, const VorlanTime& time)
    : impl_(std::make_unique<Impl>(env, topic, time)) {}

Message::Message(const Message& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}

Message& Message::operator=(const Message& other) {
  if (this != &other)
    *impl_ = *other.impl_;
  return *this;
}

Message::~Message() = default;

const VorlanTime& Message::GetUtcTime() const {
  return impl_->utc_time_;
}

const WsTopic& Message::GetTopic() const {
  return impl_->topic_;
}

Message& Message::SetOperation(Operation operation) {
  impl_->xml_cache_.clear();
  impl_->operation_ = operation;
  return *this;
}

Message& Message::AddSource(const std::string& name, const std::string& value) {
  impl_->Add(impl_->source_, name, value);
  return *this;
}

Message& Message::AddKey(const std::string& name, const std::string& value) {
  impl_->Add(impl_->key_, name, value);
  return *this;
}

Message& Message::AddData(const std::string& name, const std::string& value) {
  impl_->Add(impl_->data_, name, value);
  return *this;
}

Message& Message::AddSource(const std::string& name, soap_dom_element* element) {
  impl_->Add(impl_->source_, name, element);
  return *this;
}

Message& Message::AddKey(const std::string& name, soap_dom_element* element) {
  impl_->Add(impl_->key_, name, element);
  return *this;
}

Message& Message::AddData(const std::string& name, soap_dom_element* element) {
  impl_->Add(impl_->data_, name, element);
  return *this;
}

void Message::ToNotificationMessage(const SoapContext& ctx,
                                    wsnt__NotificationMessageHolderType* holder) const {
  ctx.SetNamespaces(std::set<std::string>{"tt", "wsnt"});
  holder->Topic = impl_->topic_.ToExpression(ctx, holder->Topic, nullptr);
  holder->Message.tt__Message = impl_->BuildMessage(ctx);
}

std::string Message::ToXml() const {
  if (!impl_->xml_cache_.empty())
    return impl_->xml_cache_;
  VorlanEnv* env = impl_->env_ != nullptr ? impl_->env_ : VorlanEnv::Get();
  imp::SoapIO& io = env->SummonImpAs<imp::SoapIO>();
  struct soap* generator = io.GetXmlGenerator();
  if (generator == nullptr)
    throw std::bad_alloc();
  std::string text;
  try {
    SoapContext ctx(generator);
    ctx.SetNamespaces(std::set<std::string>{"tt", "wsnt"});
    wsnt__NotificationMessageHolderType holder{};
    holder.Topic = impl_->topic_.ToExpression(ctx, nullptr, nullptr);
    // The generator writes only the namespaces that names use; the topic's
    // prefixes are used in its text, so they are declared explicitly.
    std::string prefixes;
    for (const soap_dom_attribute* a = &holder.Topic->__anyAttribute; a != nullptr; a = a->next) {
      if (a->name != nullptr && std::strncmp(a->name, "xmlns:", 6) == 0)
        prefixes += std::string(prefixes.empty() ? "" : " ") + (a->name + 6);
    }
    if (!prefixes.empty())
      generator->c14ninclude = ctx.new_string(prefixes);
    holder.Message.tt__Message = impl_->BuildMessage(ctx);
    text = io.FreeXmlGenerator(generator, &holder, "wsnt:NotificationMessage",
                               SOAP_TYPE_wsnt__NotificationMessageHolderType);
  } catch (...) {
    imp::SoapIO::Destroy(generator, false);
    throw;
  }
  // Only the generator's own text on the root element goes: the same text
  // further on belongs to an item's element and is data.
  const std::size_t xsi = text.find(kXsiText);
  if (xsi != std::string::npos && xsi < text.find('>'))
    text.erase(xsi, sizeof kXsiText - 1);
  impl_->xml_cache_ = text;
  return text;
}

}  // namespace tavik::vorlan::onvif::eventing
