#pragma once

#include <type_traits>

namespace tavik::core {

// Root of every delegate: a heap object that binds one object and one of its
// member functions, so that holders can call it later and ask whether it
// belongs to a given object without knowing the object's class.
//
// A delegate never changes after construction; Matches and Call may run on any
// thread at the same time. Whether the bound member may run concurrently is
// the bound object's concern.
class DelegateBase {
 public:
  DelegateBase() = default;
  DelegateBase(const DelegateBase&) = delete;
  DelegateBase& operator=(const DelegateBase&) = delete;
  virtual ~DelegateBase();

  // True when the delegate is bound to exactly this address. The base answers
  // false for every target, null included; the bound classes compare the
  // stored object pointer (as void*) and ignore the member function.
  virtual bool Matches(void* target) const;
};

// Delegate without result or arguments (tasks of the task queue, subscribers
// of Event0).
class IVoidDelegate0 : public DelegateBase {
 public:
  ~IVoidDelegate0() override;
  // Calls the bound member. Exceptions of the member pass through unchanged.
  virtual void Call() = 0;
};

template <class A>
class IVoidDelegate1 : public DelegateBase {
 public:
  virtual void Call(const A& a) = 0;
};

template <class A, class B>
class IVoidDelegate2 : public DelegateBase {
 public:
  virtual void Call(const A& a, const B& b) = 0;
};

template <class R>
class IDelegate0 : public DelegateBase {
 public:
  virtual R Call() = 0;
};

template <class R, class A>
class IDelegate1 : public DelegateBase {
 public:
  virtual R Call(const A& a) = 0;
};

namespace detail {

// Address of a bound object as the holders compare it.
template <class T>
void* ObjectAddress(T* object) {
  return const_cast<void*>(static_cast<const volatile void*>(object));
}

}  // namespace detail

// Bound delegates: T is the object class, M the member-function pointer type
// as the binder wrote it (it may name a base class of T, and may be const or
// take its arguments by value). The object is not owned.

template <class T, class M>
class VoidObjectMethodDelegate0 : public IVoidDelegate0 {
 public:
  VoidObjectMethodDelegate0(T* object, M method) : object_(object), method_(method) {}
  bool Matches(void* target) const override { return detail::ObjectAddress(object_) == target; }
  void Call() override { (object_->*method_)(); }

 private:
  T* const object_;
  const M method_;
};

template <class T, class M, class A>
class VoidObjectMethodDelegate1 : public IVoidDelegate1<A> {
 public:
  VoidObjectMethodDelegate1(T* object, M method) : object_(object), method_(method) {}
  bool Matches(void* target) const override { return detail::ObjectAddress(object_) == target; }
  void Call(const A& a) override { (object_->*method_)(a); }

 private:
  T* const object_;
  const M method_;
};

template <class T, class M, class A, class B>
class VoidObjectMethodDelegate2 : public IVoidDelegate2<A, B> {
 public:
  VoidObjectMethodDelegate2(T* object, M method) : object_(object), method_(method) {}
  bool Matches(void* target) const override { return detail::ObjectAddress(object_) == target; }
  void Call(const A& a, const B& b) override { (object_->*method_)(a, b); }

 private:
  T* const object_;
  const M method_;
};

template <class T, class M, class R>
class ObjectMethodDelegate0 : public IDelegate0<R> {
 public:
  ObjectMethodDelegate0(T* object, M method) : object_(object), method_(method) {}
  bool Matches(void* target) const override { return detail::ObjectAddress(object_) == target; }
  R Call() override { return (object_->*method_)(); }

 private:
  T* const object_;
  const M method_;
};

template <class T, class M, class R, class A>
class ObjectMethodDelegate1 : public IDelegate1<R, A> {
 public:
  ObjectMethodDelegate1(T* object, M method) : object_(object), method_(method) {}
  bool Matches(void* target) const override { return detail::ObjectAddress(object_) == target; }
  R Call(const A& a) override { return (object_->*method_)(a); }

 private:
  T* const object_;
  const M method_;
};

namespace detail {

// Splits a member-function pointer type into class, result and arguments.
template <class M>
struct MethodTraits;

template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...)> {
  using Class = C;
  using Result = R;
  using Arguments = void(Args...);
};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) const> : MethodTraits<R (C::*)(Args...)> {};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) noexcept> : MethodTraits<R (C::*)(Args...)> {};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) const noexcept> : MethodTraits<R (C::*)(Args...)> {};

// An argument taken by value or by constant reference; the delegate interface
// names the plain type.
template <class A>
concept DelegateArgument = !std::is_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>;

template <class A>
using ArgType = std::remove_cvref_t<A>;

// No member for shapes without a delegate (a result with two arguments, more
// than two arguments, arguments by non-constant reference).
template <class T, class M, class R, class Args>
struct DelegateFor {};

template <class T, class M>
struct DelegateFor<T, M, void, void()> {
  using Type = VoidObjectMethodDelegate0<T, M>;
  using Interface = IVoidDelegate0;
};
template <class T, class M, class A>
struct DelegateFor<T, M, void, void(A)> {
  using Type = VoidObjectMethodDelegate1<T, M, ArgType<A>>;
  using Interface = IVoidDelegate1<ArgType<A>>;
};
template <class T, class M, class A, class B>
struct DelegateFor<T, M, void, void(A, B)> {
  using Type = VoidObjectMethodDelegate2<T, M, ArgType<A>, ArgType<B>>;
  using Interface = IVoidDelegate2<ArgType<A>, ArgType<B>>;
};
template <class T, class M, class R>
struct DelegateFor<T, M, R, void()> {
  using Type = ObjectMethodDelegate0<T, M, R>;
  using Interface = IDelegate0<R>;
};
template <class T, class M, class R, class A>
struct DelegateFor<T, M, R, void(A)> {
  using Type = ObjectMethodDelegate1<T, M, R, ArgType<A>>;
  using Interface = IDelegate1<R, ArgType<A>>;
};

template <class Args>
struct ArgumentsSupported : std::false_type {};
template <>
struct ArgumentsSupported<void()> : std::true_type {};
template <DelegateArgument A>
struct ArgumentsSupported<void(A)> : std::true_type {};
template <DelegateArgument A, DelegateArgument B>
struct ArgumentsSupported<void(A, B)> : std::true_type {};

template <class T, class M>
using DelegateShape =
    DelegateFor<T, M, typename MethodTraits<M>::Result, typename MethodTraits<M>::Arguments>;

template <class T, class M>
concept Bindable = std::is_member_function_pointer_v<M> &&
    std::is_base_of_v<typename MethodTraits<M>::Class, std::remove_cv_t<T>> &&
    ArgumentsSupported<typename MethodTraits<M>::Arguments>::value && requires {
  typename DelegateShape<T, M>::Type;
};

}  // namespace detail

// Allocates the bound delegate that fits the member function: a void member
// with zero, one or two arguments gives IVoidDelegate0/1/2, a member with a
// result and zero or one argument gives IDelegate0/1. Arguments may be taken
// by value or by constant reference; the member may be const and may belong to
// a base class of T. The caller owns the result until it hands it to a holder
// that takes ownership (an event's AddDelegate, the task queue).
template <class T, class M>
requires detail::Bindable<T, M>
typename detail::DelegateShape<T, M>::Interface* CreateDelegate(T* object, M method) {
  return new typename detail::DelegateShape<T, M>::Type(object, method);
}

}  // namespace tavik::core
