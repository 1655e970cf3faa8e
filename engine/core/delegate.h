#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/errors.h"

namespace engine {

template <class Signature> class Delegate;

namespace detail {

template <class T> struct IsDelegate : std::false_type {};
template <class Signature> struct IsDelegate<Delegate<Signature>> : std::true_type {};

template <class T> struct IsStdFunction : std::false_type {};
template <class Signature> struct IsStdFunction<std::function<Signature>> : std::true_type {};

template <class M> struct MemberClass;
template <class C, class T> struct MemberClass<T C::*> { using type = C; };

// Room for any member function pointer on the Itanium ABI (pointer and this-adjustment).
inline constexpr std::size_t kMethodBytes = 2 * sizeof(void*);

} // namespace detail

/// A multicast function object with identity, like a C# delegate. It holds an immutable, shared
/// list of targets: free functions, (object, member function) pairs or other callables. Two
/// delegates built from the same function, or the same function on the same object, are equal;
/// one built from a lambda or functor has an identity of its own, shared by its copies. Empty is
/// the missing callback. Copies are cheap; calling allocates nothing.
template <class R, class... Args> class Delegate<R(Args...)> {
  // A target receives every argument as an lvalue, so that each target of a multicast call
  // sees the caller's values; rvalue-reference parameters stay rvalue references.
  template <class A> using Pass = std::conditional_t<std::is_rvalue_reference_v<A>, A, A&>;

public:
  /// One entry of the invocation list.
  class Target {
  public:
    /// Calls the target.
    R operator()(Pass<Args>... args) const {
      return invoke_(*this, static_cast<Pass<Args>>(args)...);
    }
    /// Same function on the same object (or the same callable instance).
    friend bool operator==(const Target& a, const Target& b) {
      return a.invoke_ == b.invoke_ && a.object_ == b.object_ &&
             std::memcmp(a.method_, b.method_, sizeof(a.method_)) == 0;
    }

  private:
    friend class Delegate;
    using Invoker = R (*)(const Target&, Pass<Args>...);

    Invoker invoke_ = nullptr;
    const void* object_ = nullptr; // the bound object, or the callable's own storage
    alignas(void*) unsigned char method_[detail::kMethodBytes] = {};
    std::shared_ptr<const void> owner_; // keeps a callable (or a shared object) alive
  };

  /// The empty delegate: the missing callback.
  Delegate() = default;
  /// Empty, as a null callback.
  Delegate(std::nullptr_t) {} // implicit, so that `callback = nullptr` reads naturally

  /// From a free function pointer or any callable (lambda, functor, std::function). A null
  /// function pointer or an empty std::function gives the empty delegate.
  template <class F>
  requires(!detail::IsDelegate<std::remove_cvref_t<F>>::value &&
           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
           std::is_invocable_r_v<R, std::decay_t<F>&, Pass<Args>...>)
      Delegate(F&& f) { // implicit, as a function or lambda converts to a delegate in C#
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
      if (f == nullptr) {
        return;
      }
      Target t;
      D fn = f;
      static_assert(sizeof(D) <= detail::kMethodBytes);
      std::memcpy(t.method_, &fn, sizeof(D));
      t.invoke_ = &CallFunction<D>;
      list_ = std::make_shared<const std::vector<Target>>(1, std::move(t));
    } else {
      if constexpr (detail::IsStdFunction<D>::value) {
        if (!f) {
          return;
        }
      }
      auto holder = std::make_shared<D>(std::forward<F>(f));
      Target t;
      t.object_ = holder.get();
      t.invoke_ = &CallCallable<D>;
      t.owner_ = std::move(holder);
      list_ = std::make_shared<const std::vector<Target>>(1, std::move(t));
    }
  }

  /// `method` on `object`; the object must outlive the delegate. Throws ArgumentError for a null
  /// object or method.
  template <class Obj, class M>
  requires std::is_member_function_pointer_v<M> && std::is_invocable_r_v<R, M, Obj*, Pass<Args>...>
  Delegate(Obj* object, M method) {
    list_ = std::make_shared<const std::vector<Target>>(1, MemberTarget(object, method, nullptr));
  }

  /// `method` on a shared `object`, which the delegate keeps alive (as a C# delegate does).
  template <class Obj, class M>
  requires std::is_member_function_pointer_v<M> && std::is_invocable_r_v<R, M, Obj*, Pass<Args>...>
  Delegate(const std::shared_ptr<Obj>& object, M method) {
    list_ = std::make_shared<const std::vector<Target>>(
        1, MemberTarget(object.get(), method, std::shared_ptr<const void>(object)));
  }

  /// Same as the (object, method) constructor.
  template <class Obj, class M> [[nodiscard]] static Delegate Bind(Obj* object, M method) {
    return Delegate(object, method);
  }
  /// Same as the (shared object, method) constructor.
  template <class Obj, class M>
  [[nodiscard]] static Delegate Bind(const std::shared_ptr<Obj>& object, M method) {
    return Delegate(object, method);
  }

  /// Runs every target in order and returns the last one's result. A target that throws stops
  /// the call there. Throws NullReferenceError when empty.
  R operator()(Args... args) const {
    if (list_ == nullptr) {
      throw NullReferenceError("Object reference not set to an instance of an object.");
    }
    // Holding the list keeps it alive should a target reassign this delegate.
    const std::shared_ptr<const std::vector<Target>> list = list_;
    const Target* it = list->data();
    const Target* last = it + list->size() - 1;
    for (; it != last; ++it) {
      it->invoke_(*it, static_cast<Pass<Args>>(args)...);
    }
    return last->invoke_(*last, static_cast<Pass<Args>>(args)...);
  }

  /// Same as calling; named for readability at call sites.
  R Invoke(Args... args) const { return (*this)(std::forward<Args>(args)...); }

  /// Whether there is no target.
  [[nodiscard]] bool IsEmpty() const { return list_ == nullptr; }
  /// Whether there is at least one target.
  explicit operator bool() const { return list_ != nullptr; }
  /// Number of targets in the invocation list.
  [[nodiscard]] std::size_t Count() const { return list_ == nullptr ? 0 : list_->size(); }

  /// The invocation list, one single-target delegate per entry.
  [[nodiscard]] std::vector<Delegate> GetInvocationList() const {
    std::vector<Delegate> out;
    if (list_ != nullptr) {
      for (const Target& t : *list_) {
        out.push_back(Delegate(std::make_shared<const std::vector<Target>>(1, t)));
      }
    }
    return out;
  }

  /// Appends the whole invocation list of `other`.
  Delegate& operator+=(const Delegate& other) {
    if (other.list_ == nullptr) {
      return *this;
    }
    if (list_ == nullptr) {
      list_ = other.list_;
      return *this;
    }
    auto combined = std::make_shared<std::vector<Target>>();
    combined->reserve(list_->size() + other.list_->size());
    combined->insert(combined->end(), list_->begin(), list_->end());
    combined->insert(combined->end(), other.list_->begin(), other.list_->end());
    list_ = std::move(combined);
    return *this;
  }

  /// Removes the last place where the whole invocation list of `other` occurs as a contiguous
  /// run; nothing happens when it does not occur.
  Delegate& operator-=(const Delegate& other) {
    if (list_ == nullptr || other.list_ == nullptr || other.list_->size() > list_->size()) {
      return *this;
    }
    const std::vector<Target>& mine = *list_;
    const std::vector<Target>& theirs = *other.list_;
    for (std::size_t start = mine.size() - theirs.size() + 1; start-- > 0;) {
      if (std::equal(theirs.begin(), theirs.end(), mine.begin() + static_cast<long>(start))) {
        if (theirs.size() == mine.size()) {
          list_ = nullptr;
          return *this;
        }
        auto rest = std::make_shared<std::vector<Target>>();
        rest->reserve(mine.size() - theirs.size());
        rest->insert(rest->end(), mine.begin(), mine.begin() + static_cast<long>(start));
        rest->insert(rest->end(), mine.begin() + static_cast<long>(start + theirs.size()),
                     mine.end());
        list_ = std::move(rest);
        return *this;
      }
    }
    return *this;
  }

  /// `a` followed by `b`.
  [[nodiscard]] friend Delegate operator+(Delegate a, const Delegate& b) {
    a += b;
    return a;
  }
  /// `a` without the last occurrence of `b`'s invocation list.
  [[nodiscard]] friend Delegate operator-(Delegate a, const Delegate& b) {
    a -= b;
    return a;
  }

  /// Equal invocation lists, target by target; two empty delegates are equal.
  friend bool operator==(const Delegate& a, const Delegate& b) {
    if (a.list_ == b.list_) {
      return true;
    }
    if (a.list_ == nullptr || b.list_ == nullptr) {
      return false;
    }
    return *a.list_ == *b.list_;
  }
  /// Whether the delegate is empty.
  friend bool operator==(const Delegate& a, std::nullptr_t) { return a.list_ == nullptr; }

private:
  explicit Delegate(std::shared_ptr<const std::vector<Target>> list) : list_(std::move(list)) {}

  template <class Obj, class M>
  static Target MemberTarget(Obj* object, M method, std::shared_ptr<const void> owner) {
    if (object == nullptr) {
      throw ArgumentError("Delegate to an instance method cannot have null 'this'.");
    }
    if (method == nullptr) {
      throw ArgumentError("Delegate to a null method.");
    }
    // Identity is the object as the method's own class sees it, so a derived pointer and a base
    // pointer to the same object give equal delegates.
    using C = typename detail::MemberClass<M>::type;
    using Self = std::conditional_t<std::is_const_v<Obj>, const C, C>;
    static_assert(sizeof(M) <= detail::kMethodBytes);
    Target t;
    t.object_ = static_cast<Self*>(object);
    std::memcpy(t.method_, &method, sizeof(M));
    t.invoke_ = &CallMember<Self, M>;
    t.owner_ = std::move(owner);
    return t;
  }

  template <class Fn> static R CallFunction(const Target& t, Pass<Args>... args) {
    Fn fn;
    std::memcpy(&fn, t.method_, sizeof(Fn));
    return static_cast<R>(std::invoke(fn, static_cast<Pass<Args>>(args)...));
  }

  template <class Self, class M> static R CallMember(const Target& t, Pass<Args>... args) {
    M method;
    std::memcpy(&method, t.method_, sizeof(M));
    auto* self = const_cast<Self*>(static_cast<const Self*>(t.object_));
    return static_cast<R>(std::invoke(method, self, static_cast<Pass<Args>>(args)...));
  }

  template <class D> static R CallCallable(const Target& t, Pass<Args>... args) {
    // The target's storage is not const; a mutable lambda may change its own state.
    auto& callable = *const_cast<D*>(static_cast<const D*>(t.object_));
    return static_cast<R>(std::invoke(callable, static_cast<Pass<Args>>(args)...));
  }

  std::shared_ptr<const std::vector<Target>> list_;
};

} // namespace engine
