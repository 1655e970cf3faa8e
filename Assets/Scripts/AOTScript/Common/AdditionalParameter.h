#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/core/component.h"
#include "engine/core/errors.h"
#include "engine/core/scene_object.h"

/// One value of any type attached to a scene object, so that code holding only the object finds
/// data that other code left on it. An object carries the value of its first such component.
///
/// Kinds of `T` for `Additional` and `Extract`:
/// - `std::shared_ptr<U>` is a reference: null stores nothing (`data` empty) and an empty `data`
///   reads as null; it reads back as `std::shared_ptr` of `U` or of a public base of `U`.
/// - `std::optional<U>` is a nullable `U`: empty stores nothing, a value stores the `U`, and an
///   empty `data` reads as empty.
/// - `std::any` is the value as it is.
/// - Any other type is a value: stored as its own copy and read back only as exactly that type;
///   a text literal is stored as `std::string`.
class AdditionalParameter : public engine::Component {
public:
  /// Holds nothing.
  AdditionalParameter() = default;

  /// The attached value; empty at first. Code may read and write it directly.
  std::any data;

  /// Stores `d` on the first AdditionalParameter of `go`, adding one when there is none; a
  /// value stored before is replaced. NullReferenceError for a null `go`.
  template <class T> static void Additional(const std::shared_ptr<engine::SceneObject>& go, T d);

  /// The value on the first AdditionalParameter of `go`, read as `T` (see above); `T{}` when the
  /// object has none. NullReferenceError for a null `go`; TypeError when the value is not a `T`,
  /// and for a value type when nothing was stored.
  template <class T> [[nodiscard]] static T Extract(const std::shared_ptr<engine::SceneObject>& go);

private:
  template <class X> struct IsSharedPtr : std::false_type {};
  template <class U> struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};
  template <class X> struct IsOptional : std::false_type {};
  template <class U> struct IsOptional<std::optional<U>> : std::true_type {};

  template <class T> void Push(T d);
  template <class T> [[nodiscard]] T Pop();

  [[noreturn]] static void ThrowNullObject();
  [[noreturn]] static void ThrowWrongType();

  template <class U> static void ThrowStored(const std::any& value) {
    throw std::any_cast<const std::shared_ptr<U>&>(value).get();
  }
  template <class U> static std::shared_ptr<const void> StoredOwner(const std::any& value) {
    return std::any_cast<const std::shared_ptr<U>&>(value);
  }

  // How to read a stored shared pointer as one to a base class: C++ offers no cast from a type
  // known only at run time, but a thrown pointer is caught by a handler for any public base.
  const std::type_info* storedType_ = nullptr;
  void (*throwStored_)(const std::any&) = nullptr;
  std::shared_ptr<const void> (*storedOwner_)(const std::any&) = nullptr;
};

template <class T>
void AdditionalParameter::Additional(const std::shared_ptr<engine::SceneObject>& go, T d) {
  if (go == nullptr) {
    ThrowNullObject();
  }
  auto parameter = go->GetComponent<AdditionalParameter>();
  if (parameter == nullptr) {
    parameter = go->AddComponent<AdditionalParameter>();
  }
  parameter->Push<T>(std::move(d));
}

template <class T> T AdditionalParameter::Extract(const std::shared_ptr<engine::SceneObject>& go) {
  if (go == nullptr) {
    ThrowNullObject();
  }
  const auto parameter = go->GetComponent<AdditionalParameter>();
  if (parameter == nullptr) {
    return T{};
  }
  return parameter->Pop<T>();
}

template <class T> void AdditionalParameter::Push(T d) {
  storedType_ = nullptr;
  throwStored_ = nullptr;
  storedOwner_ = nullptr;
  if constexpr (std::is_same_v<T, std::any>) {
    data = std::move(d);
  } else if constexpr (IsSharedPtr<T>::value) {
    if (d == nullptr) {
      data.reset();
      return;
    }
    data = std::move(d);
    storedType_ = &data.type();
    throwStored_ = &ThrowStored<typename T::element_type>;
    storedOwner_ = &StoredOwner<typename T::element_type>;
  } else if constexpr (IsOptional<T>::value) {
    if (d.has_value()) {
      data = std::move(*d);
    } else {
      data.reset();
    }
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (d != nullptr) {
      data = std::string(d);
    } else {
      data.reset();
    }
  } else {
    data = std::move(d);
  }
}

template <class T> T AdditionalParameter::Pop() {
  if constexpr (std::is_same_v<T, std::any>) {
    return data;
  } else if constexpr (IsSharedPtr<T>::value) {
    using U = typename T::element_type;
    if (!data.has_value()) {
      return nullptr;
    }
    if (const auto* exact = std::any_cast<std::shared_ptr<U>>(&data)) {
      return *exact;
    }
    // Written directly into `data` by other code: only its exact type is known.
    if (storedType_ == nullptr || *storedType_ != data.type()) {
      ThrowWrongType();
    }
    try {
      throwStored_(data);
    } catch (U* base) {
      return std::shared_ptr<U>(storedOwner_(data), base);
    } catch (...) {
    }
    ThrowWrongType();
  } else if constexpr (IsOptional<T>::value) {
    using U = typename T::value_type;
    if (!data.has_value()) {
      return std::nullopt;
    }
    if (const auto* value = std::any_cast<U>(&data)) {
      return *value;
    }
    if (const auto* wrapped = std::any_cast<T>(&data)) {
      return *wrapped;
    }
    ThrowWrongType();
  } else {
    if (const auto* value = std::any_cast<T>(&data)) {
      return *value;
    }
    ThrowWrongType();
  }
}
