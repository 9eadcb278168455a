#pragma once

#include <list>
#include <vector>

#include "tavik/core/Delegate.h"
#include "tavik/osa/Mutex.h"

namespace tavik::core {

// Removes from `list` and deletes every delegate bound to `target` (whatever
// member each one calls); the others keep their places and order. Never
// throws: an exception of a delegate's Matches ends the walk silently, leaving
// that delegate and the ones after it in the list.
template <class D>
void _RemoveDelegate(std::list<D*>& list, void* target) noexcept {
  try {
    for (auto it = list.begin(); it != list.end();) {
      if (*it != nullptr && (*it)->Matches(target)) {
        delete *it;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  } catch (...) {
  }
}

// What others see of an event without arguments: they may subscribe and
// unsubscribe; only the owner fires it (through Event0).
class IEvent0 {
 public:
  virtual ~IEvent0();
  // Takes ownership of the delegate and appends it to the subscribers.
  virtual void AddDelegate(IVoidDelegate0* delegate) = 0;
  // Deletes every subscribed delegate bound to `target`.
  virtual void RemoveDelegate(void* target) = 0;
};

template <class A>
class IEvent1 {
 public:
  virtual ~IEvent1() = default;
  virtual void AddDelegate(IVoidDelegate1<A>* delegate) = 0;
  virtual void RemoveDelegate(void* target) = 0;
};

template <class A, class B>
class IEvent2 {
 public:
  virtual ~IEvent2() = default;
  virtual void AddDelegate(IVoidDelegate2<A, B>* delegate) = 0;
  virtual void RemoveDelegate(void* target) = 0;
};

namespace detail {

// The subscribers of one event, in the order of subscription, with the event's
// recursive mutex: Add, Remove and Fire hold it for their whole run (waiting
// without limit; a lock failure throws tavik::osa::LockException before
// anything changes). Destruction takes no lock.
//
// A firing walks the live list: delegates appended during it are reached, and
// delegates removed during it are not called. Removal during a firing (only
// possible from the firing thread, which holds the recursive lock) must not
// erase list nodes or delete delegates the walk may still be standing on (a
// subscriber that removes itself from inside its own Call), so it empties the
// entries in place and defers the deletion until the outermost firing ends.
template <class D>
class SubscriberList {
 public:
  SubscriberList() : mutex_(nullptr) {}
  SubscriberList(const SubscriberList&) = delete;
  SubscriberList& operator=(const SubscriberList&) = delete;
  ~SubscriberList() {
    for (D* d : list_) {
      delete d;
    }
    for (D* d : removed_) {
      delete d;
    }
  }

  // A null delegate or one already subscribed is ignored: taking it would
  // call nothing or delete it twice.
  void Add(D* delegate) {
    tavik::osa::MutexAutoLock lock(&mutex_, tavik::osa::Mutex::kInfinite, true);
    if (delegate == nullptr) {
      return;
    }
    for (D* d : list_) {
      if (d == delegate) {
        return;
      }
    }
    list_.push_back(delegate);
  }

  void Remove(void* target) {
    tavik::osa::MutexAutoLock lock(&mutex_, tavik::osa::Mutex::kInfinite, true);
    if (firing_ == 0) {
      _RemoveDelegate(list_, target);
      return;
    }
    try {
      for (D*& d : list_) {
        if (d != nullptr && d->Matches(target)) {
          removed_.push_back(d);
          d = nullptr;
        }
      }
    } catch (...) {
    }
  }

  template <class... Args>
  void Fire(const Args&... args) {
    tavik::osa::MutexAutoLock lock(&mutex_, tavik::osa::Mutex::kInfinite, true);
    FiringScope scope(*this);
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (*it != nullptr) {
        (*it)->Call(args...);
      }
    }
  }

 private:
  // Counts nested firings; the outermost one, however it ends, drops the
  // entries emptied during it and deletes their delegates.
  class FiringScope {
   public:
    explicit FiringScope(SubscriberList& owner) : owner_(owner) { ++owner_.firing_; }
    ~FiringScope() {
      if (--owner_.firing_ == 0 && !owner_.removed_.empty()) {
        owner_.list_.remove(nullptr);
        for (D* d : owner_.removed_) {
          delete d;
        }
        owner_.removed_.clear();
      }
    }
    FiringScope(const FiringScope&) = delete;
    FiringScope& operator=(const FiringScope&) = delete;

   private:
    SubscriberList& owner_;
  };

  tavik::osa::Mutex mutex_;
  // Guarded by mutex_.
  std::list<D*> list_;
  // Delegates removed during a firing, deleted when it ends. Guarded by mutex_.
  std::vector<D*> removed_;
  int firing_ = 0;  // Guarded by mutex_.
};

}  // namespace detail

// Event without arguments. The owner fires it with FireEvent; others subscribe
// through IEvent0.
//
// Thread-safe: AddDelegate, RemoveDelegate and FireEvent hold the event's
// recursive mutex for their whole run (waiting without limit; a lock failure
// throws tavik::osa::LockException before anything changes), so firings from
// different threads never overlap, and once RemoveDelegate(target) has
// returned no delegate of that target runs from this event. Subscribers run on
// the firing thread with the lock held and may add, remove or fire on the same
// event. Destruction takes no lock: the owner makes sure no other thread uses
// the event then; delegates still subscribed are deleted with it.
class Event0 : public IEvent0 {
 public:
  Event0();
  ~Event0() override;
  Event0(const Event0&) = delete;
  Event0& operator=(const Event0&) = delete;

  void AddDelegate(IVoidDelegate0* delegate) override;
  void RemoveDelegate(void* target) override;
  // Calls every subscriber in the order of subscription. An exception of a
  // subscriber ends this firing (the later ones are not called) and passes to
  // the caller; the subscribers stay as they are.
  void FireEvent() const;

 private:
  // The subscribers with the event's lock.
  mutable detail::SubscriberList<IVoidDelegate0> subscribers_;
};

// Event with one argument; see Event0 for the rules.
template <class A>
class Event1 : public IEvent1<A> {
 public:
  Event1() = default;
  ~Event1() override = default;
  Event1(const Event1&) = delete;
  Event1& operator=(const Event1&) = delete;

  void AddDelegate(IVoidDelegate1<A>* delegate) override { subscribers_.Add(delegate); }
  void RemoveDelegate(void* target) override { subscribers_.Remove(target); }
  void FireEvent(const A& a) const { subscribers_.Fire(a); }

 private:
  // The subscribers with the event's lock.
  mutable detail::SubscriberList<IVoidDelegate1<A>> subscribers_;
};

// Event with two arguments; see Event0 for the rules.
template <class A, class B>
class Event2 : public IEvent2<A, B> {
 public:
  Event2() = default;
  ~Event2() override = default;
  Event2(const Event2&) = delete;
  Event2& operator=(const Event2&) = delete;

  void AddDelegate(IVoidDelegate2<A, B>* delegate) override { subscribers_.Add(delegate); }
  void RemoveDelegate(void* target) override { subscribers_.Remove(target); }
  void FireEvent(const A& a, const B& b) const { subscribers_.Fire(a, b); }

 private:
  // The subscribers with the event's lock.
  mutable detail::SubscriberList<IVoidDelegate2<A, B>> subscribers_;
};

}  // namespace tavik::core
