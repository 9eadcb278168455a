#include "tavik/core/Delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tavik::core {
namespace {

class Recorder {
 public:
  void Ping() { calls.push_back("Ping"); }
  void Pong() const { ++const_calls; }
  void TakeInt(int v) { calls.push_back("int " + std::to_string(v)); }
  void TakeString(const std::string& s) { calls.push_back("str " + s); }
  void TakePair(int a, const std::string& b) { calls.push_back(std::to_string(a) + b); }
  int Answer() const { return 42; }
  std::string Echo(const std::string& s) { return s + s; }
  bool IsPositive(int v) noexcept { return v > 0; }
  // Changes its by-value argument; the caller's copy must not change.
  void Mutate(std::string s) {
    s += "!";
    calls.push_back(s);
  }
  void Throw() { throw std::runtime_error("boom"); }

  std::vector<std::string> calls;
  mutable int const_calls = 0;
};

// CreateDelegate picks the interface from the member's shape, whether the
// member is const and whether it takes its arguments by value or reference.
template <class M>
using Made = decltype(CreateDelegate(static_cast<Recorder*>(nullptr), M{}));
static_assert(std::is_same_v<Made<decltype(&Recorder::Ping)>, IVoidDelegate0*>);
static_assert(std::is_same_v<Made<decltype(&Recorder::Pong)>, IVoidDelegate0*>);
static_assert(std::is_same_v<Made<decltype(&Recorder::TakeInt)>, IVoidDelegate1<int>*>);
static_assert(std::is_same_v<Made<decltype(&Recorder::TakeString)>, IVoidDelegate1<std::string>*>);
static_assert(
    std::is_same_v<Made<decltype(&Recorder::TakePair)>, IVoidDelegate2<int, std::string>*>);
static_assert(std::is_same_v<Made<decltype(&Recorder::Answer)>, IDelegate0<int>*>);
static_assert(
    std::is_same_v<Made<decltype(&Recorder::Echo)>, IDelegate1<std::string, std::string>*>);
static_assert(std::is_same_v<Made<decltype(&Recorder::IsPositive)>, IDelegate1<bool, int>*>);

// Shapes without a delegate do not bind.
struct Unbindable {
  int TwoWithResult(int, int) { return 0; }
  void Three(int, int, int) {}
  void ByReference(int&) {}
};
template <class M>
concept CanBind = requires(Unbindable* u, M m) {
  CreateDelegate(u, m);
};
static_assert(!CanBind<decltype(&Unbindable::TwoWithResult)>);
static_assert(!CanBind<decltype(&Unbindable::Three)>);
static_assert(!CanBind<decltype(&Unbindable::ByReference)>);
static_assert(!CanBind<int Unbindable::*>);

TEST(DelegateTest, CallInvokesTheBoundMemberWithItsArguments) {
  Recorder r;
  std::unique_ptr<IVoidDelegate0> ping(CreateDelegate(&r, &Recorder::Ping));
  std::unique_ptr<IVoidDelegate0> pong(CreateDelegate(&r, &Recorder::Pong));
  std::unique_ptr<IVoidDelegate1<int>> take_int(CreateDelegate(&r, &Recorder::TakeInt));
  std::unique_ptr<IVoidDelegate1<std::string>> take_str(CreateDelegate(&r, &Recorder::TakeString));
  std::unique_ptr<IVoidDelegate2<int, std::string>> pair(CreateDelegate(&r, &Recorder::TakePair));
  std::unique_ptr<IDelegate0<int>> answer(CreateDelegate(&r, &Recorder::Answer));
  std::unique_ptr<IDelegate1<std::string, std::string>> echo(CreateDelegate(&r, &Recorder::Echo));
  std::unique_ptr<IDelegate1<bool, int>> positive(CreateDelegate(&r, &Recorder::IsPositive));

  ping->Call();
  pong->Call();
  take_int->Call(7);
  take_str->Call("x");
  pair->Call(3, "y");
  EXPECT_EQ(answer->Call(), 42);
  EXPECT_EQ(echo->Call("ab"), "abab");
  EXPECT_TRUE(positive->Call(1));
  EXPECT_FALSE(positive->Call(-1));

  EXPECT_EQ(r.calls, (std::vector<std::string>{"Ping", "int 7", "str x", "3y"}));
  EXPECT_EQ(r.const_calls, 1);
}

TEST(DelegateTest, ByValueArgumentIsACopy) {
  Recorder r;
  std::unique_ptr<IVoidDelegate1<std::string>> d(CreateDelegate(&r, &Recorder::Mutate));
  const std::string arg = "text";
  d->Call(arg);
  EXPECT_EQ(arg, "text");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"text!"}));
}

TEST(DelegateTest, ExceptionOfTheMemberPassesThrough) {
  Recorder r;
  std::unique_ptr<IVoidDelegate0> d(CreateDelegate(&r, &Recorder::Throw));
  EXPECT_THROW(d->Call(), std::runtime_error);
}

TEST(DelegateTest, MatchesComparesOnlyTheObjectAddress) {
  Recorder a;
  Recorder b;
  std::unique_ptr<IVoidDelegate0> ping(CreateDelegate(&a, &Recorder::Ping));
  std::unique_ptr<IVoidDelegate1<int>> take(CreateDelegate(&a, &Recorder::TakeInt));
  EXPECT_TRUE(ping->Matches(&a));
  EXPECT_TRUE(take->Matches(&a));
  EXPECT_FALSE(ping->Matches(&b));
  EXPECT_FALSE(take->Matches(&b));
  EXPECT_FALSE(ping->Matches(nullptr));
}

TEST(DelegateTest, NullTargetMatchesOnlyADelegateBoundToNull) {
  Recorder* none = nullptr;
  std::unique_ptr<IVoidDelegate0> d(CreateDelegate(none, &Recorder::Ping));
  EXPECT_TRUE(d->Matches(nullptr));

  DelegateBase base;
  int x = 0;
  EXPECT_FALSE(base.Matches(nullptr));
  EXPECT_FALSE(base.Matches(&x));
}

struct Left {
  virtual ~Left() = default;
  int left = 1;
};
struct Base {
  virtual ~Base() = default;
  virtual std::string Name() const { return "base"; }
  int base = 2;
};
struct Derived : Left, Base {
  std::string Name() const override { return "derived"; }
};

TEST(DelegateTest, VirtualMemberIsDispatchedOnTheDynamicType) {
  Derived d;
  Base* as_base = &d;
  std::unique_ptr<IDelegate0<std::string>> by_base(CreateDelegate(as_base, &Base::Name));
  EXPECT_EQ(by_base->Call(), "derived");
  // A derived object bound with a base-class member keeps the derived address.
  std::unique_ptr<IDelegate0<std::string>> by_derived(CreateDelegate(&d, &Base::Name));
  EXPECT_EQ(by_derived->Call(), "derived");
  EXPECT_TRUE(by_derived->Matches(&d));
}

TEST(DelegateTest, BaseSubobjectAtAnotherAddressDoesNotMatch) {
  Derived d;
  Base* as_base = &d;
  ASSERT_NE(static_cast<void*>(as_base), static_cast<void*>(&d));
  std::unique_ptr<IDelegate0<std::string>> by_derived(CreateDelegate(&d, &Base::Name));
  std::unique_ptr<IDelegate0<std::string>> by_base(CreateDelegate(as_base, &Base::Name));
  EXPECT_FALSE(by_derived->Matches(as_base));
  EXPECT_FALSE(by_base->Matches(&d));
  EXPECT_TRUE(by_base->Matches(as_base));
}

// A holder's view: deleting through the interface runs the bound class's
// destructor and leaves the object alone.
TEST(DelegateTest, DestroyingADelegateLeavesItsObjectAlone) {
  auto r = std::make_unique<Recorder>();
  IVoidDelegate1<int>* d = CreateDelegate(r.get(), &Recorder::TakeInt);
  DelegateBase* base = d;
  delete base;
  r->TakeInt(1);
  EXPECT_EQ(r->calls.size(), 1u);
}

}  // namespace
}  // namespace tavik::core
