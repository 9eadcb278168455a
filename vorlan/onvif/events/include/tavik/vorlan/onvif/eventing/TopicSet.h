#pragma once

#include <memory>
#include <set>
#include <string>

struct soap;
struct soap_dom_element;
struct tt__MessageDescription;

namespace tavik::osa {
class Mutex;
}  // namespace tavik::osa

namespace tavik::vorlan::onvif::eventing {

class WsTopic;

// A handle on one topic element of the topic set, through which a producer
// describes the topic's messages. The first call that describes creates the
// element's tt:MessageDescription child for this handle; copies share it.
// Every adder returns the handle, so calls chain.
//
// Must not outlive the topic set. A handle from TopicSet::Register changes
// the tree under the topic set's lock; one made from an element alone is not
// synchronised.
class TopicDescription {
 public:
  // Throws the fault ActionFailed for a null element or one that belongs to
  // no runtime context. `lock` (not owned) guards the element's tree.
  explicit TopicDescription(soap_dom_element* element, osa::Mutex* lock = nullptr);
  TopicDescription(const TopicDescription&) = default;
  TopicDescription& operator=(const TopicDescription&) = default;
  ~TopicDescription() = default;

  TopicDescription& IsProperty(bool value);
  // `simple` chooses a SimpleItemDescription, else an ElementItemDescription.
  TopicDescription& AddSourceDescription(const std::string& name, const std::string& type,
                                         bool simple);
  TopicDescription& AddKeyDescription(const std::string& name, const std::string& type,
                                      bool simple);
  TopicDescription& AddDataDescription(const std::string& name, const std::string& type,
                                       bool simple);
  // Records the namespace of the prefix of `prefixed_name` (looked up in the
  // program's table) in the environment's topic set; nothing when unknown.
  void AddNamespace(const std::string& prefixed_name) const;

  soap_dom_element* Element() const { return element_; }

 private:
  tt__MessageDescription* Description();

  soap_dom_element* element_ = nullptr;
  tt__MessageDescription* description_ = nullptr;
  osa::Mutex* lock_ = nullptr;
};

// The supported topics of the web service: every registered topic, the tree
// the event properties show (top-level topic elements, the marker
// wstop:topic="true" on every registered leaf, message descriptions as
// children), and the namespace URIs that tree uses. Topics are only added.
//
// Thread-safe: every change of the tree (Register and the handles it gives)
// and every reader but Get take the lock "TopicSet". A tree once handed out
// by Copy is never changed: later descriptions go into new records, and the
// records they replace stay until the topic set goes.
class TopicSet {
 public:
  TopicSet();
  ~TopicSet();
  TopicSet(const TopicSet&) = delete;
  TopicSet& operator=(const TopicSet&) = delete;

  // Registers a path (prefixes from the program's table, no "//."); parse
  // errors pass on and register nothing.
  TopicDescription Register(const std::string& path) const;
  // Whether `topic` matches any registered topic.
  bool Matches(const WsTopic& topic) const;
  // The first top-level topic element (the others are its siblings); null
  // while nothing is registered. The live tree: only while no other thread
  // registers.
  soap_dom_element* Get() const;
  // The tree as it is now, copied into `soap`'s memory (the texts shared):
  // an array of the top-level elements, each without a sibling, and their
  // number in `count`; null and 0 while nothing is registered.
  soap_dom_element* Copy(struct soap* soap, int& count) const;
  std::set<std::string> GetNamespaces() const;
  void AddNamespace(const std::string& uri) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::onvif::eventing
