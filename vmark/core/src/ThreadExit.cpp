#include "ThreadExit.h"

#include <utility>
#include <vector>

namespace vmark::core {

namespace {

class ThreadExitList {
 public:
  ThreadExitList() = default;
  ThreadExitList(const ThreadExitList&) = delete;
  ThreadExitList& operator=(const ThreadExitList&) = delete;

  ~ThreadExitList() {
    // A release may register further work (a callback that used another
    // cookie); take the list out first and repeat until it stays empty.
    while (!entries_.empty()) {
      std::vector<Entry> entries;
      entries.swap(entries_);
      for (auto& entry : entries) {
        if (entry.owner.expired())
          continue;
        try {
          entry.release();
        } catch (...) {
          // Nothing can be reported from a thread's end; the owner's own
          // destruction releases what stays.
        }
      }
    }
  }

  void Add(std::weak_ptr<void> owner, std::function<void()> release) {
    std::erase_if(entries_, [](const Entry& entry) { return entry.owner.expired(); });
    entries_.push_back({std::move(owner), std::move(release)});
  }

 private:
  struct Entry {
    std::weak_ptr<void> owner;
    std::function<void()> release;
  };
  std::vector<Entry> entries_;
};

}  // namespace

void RunAtThreadExit(std::weak_ptr<void> owner, std::function<void()> release) {
  thread_local ThreadExitList list;
  list.Add(std::move(owner), std::move(release));
}

}  // namespace vmark::core
