#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/errors.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/core/ui_event.h"

namespace engine::content {

/// The JSON value type of content files.
using Json = nlohmann::json;

/// What a local id of a template or scene names: an object, and the component when the id is a
/// component's.
struct ContentRef {
  std::shared_ptr<SceneObject> object;
  /// Null when the id names an object.
  std::shared_ptr<Component> component;
};

/// The loader's view of the field being read: reference lookups and error texts. Borrowed for
/// the duration of one `FieldCodec::Read` call; do not keep it.
class FieldReader {
public:
  virtual ~FieldReader() = default;
  /// Throws FormatError naming the file, the object, the component and the field, then `problem`.
  [[noreturn]] virtual void Fail(const std::string& problem) const = 0;
  /// The object or component whose local id is `id` in the same template or scene (the copy
  /// being built); fails when there is none.
  [[nodiscard]] virtual ContentRef Resolve(const std::string& id) const = 0;
  /// The registered name of the component type whose method `method` a listener calls, or the
  /// component itself: resolves `id` as for `Resolve` and, for an object id, picks the first of its
  /// components whose type has that method. Fails when nothing fits.
  [[nodiscard]] virtual std::shared_ptr<Component>
  ResolveMethodTarget(const std::string& id, const std::string& method) const = 0;
};

/// How a field value of type `V` is read from JSON. Specialise it for a type of your own:
/// `static void Read(const Json& json, V& value, const FieldReader& reader)` sets `value` (which
/// starts as the component's current value) or calls `reader.Fail`.
template <class V, class Enable = void> struct FieldCodec;

/// Whether content can hold values of type `V`.
template <class V>
concept ContentValue = requires(const Json& j, V& v, const FieldReader& r) {
  FieldCodec<V>::Read(j, v, r);
};

/// One serialisable field of a component type.
struct FieldInfo {
  std::string name;
  /// Sets the field of `component` (of the registered type) from `json`.
  std::function<void(Component& component, const Json& json, const FieldReader& reader)> read;
  /// The field's current value as its own type in an `std::any`; empty for write-only properties.
  std::function<std::any(const Component& component)> get;
};

/// One method that content can wire to an event (a button's click calls it by name).
struct MethodInfo {
  std::string name;
  /// Parameter types, decayed; empty for a method without arguments.
  std::vector<std::type_index> parameters;
  /// Calls the method on `component` (of the registered type) with `args` of `parameters`' types.
  std::function<void(Component& component, const std::vector<std::any>& args)> invoke;
};

/// A registered component type: its content name, how to make one, its fields and methods.
/// Held by the registry until the name is registered again or unregistered.
class TypeInfo {
public:
  /// A type named `name` for class `type`, without factory, fields or methods.
  TypeInfo(std::string name, std::type_index type) : name_(std::move(name)), type_(type) {}

  /// The name that content files use ("TextLabel").
  [[nodiscard]] const std::string& Name() const { return name_; }
  /// The C++ class.
  [[nodiscard]] std::type_index Type() const { return type_; }
  /// Whether `Create` can make one (false for abstract bases).
  [[nodiscard]] bool CanCreate() const { return static_cast<bool>(factory_); }
  /// A new, unattached component; NotImplementedError when the type cannot be created.
  [[nodiscard]] std::shared_ptr<Component> Create() const;
  /// The field named `name`, looked up in this type, then in its registered base types; or null.
  [[nodiscard]] const FieldInfo* FindField(const std::string& name) const;
  /// The method named `name`, looked up like fields; or null.
  [[nodiscard]] const MethodInfo* FindMethod(const std::string& name) const;
  /// This type's own fields in registration order (base types' fields not included).
  [[nodiscard]] const std::vector<FieldInfo>& Fields() const { return fields_; }
  /// This type's own methods in registration order.
  [[nodiscard]] const std::vector<MethodInfo>& Methods() const { return methods_; }

  /// Internal, for `TypeRegistration`: the factory, a field or method (replacing one of the same
  /// name), the registered base class.
  void SetFactory(std::function<std::shared_ptr<Component>()> factory) {
    factory_ = std::move(factory);
  }
  void AddField(FieldInfo field);
  void AddMethod(MethodInfo method);
  void SetBase(std::type_index base) { base_ = base; }

private:
  std::string name_;
  std::type_index type_;
  std::function<std::shared_ptr<Component>()> factory_;
  std::vector<FieldInfo> fields_;
  std::vector<MethodInfo> methods_;
  std::optional<std::type_index> base_;
};

/// Builder returned by `TypeRegistry::Register<T>`; each call adds to the registered type.
template <class T> class TypeRegistration {
public:
  /// Adds to `info`; made by `TypeRegistry::Register`.
  explicit TypeRegistration(std::shared_ptr<TypeInfo> info) : info_(std::move(info)) {}

  /// A public data member (of `T` or a base of it) as field `name`.
  template <class V, class C> TypeRegistration& Field(std::string name, V C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the member must belong to the registered type");
    static_assert(ContentValue<V>, "content cannot hold values of this type");
    FieldInfo f;
    f.name = std::move(name);
    f.read = [member](Component& c, const Json& j, const FieldReader& r) {
      FieldCodec<V>::Read(j, static_cast<T&>(c).*member, r);
    };
    if constexpr (std::is_copy_constructible_v<V>) {
      f.get = [member](const Component& c) -> std::any { return static_cast<const T&>(c).*member; };
    }
    info_->AddField(std::move(f));
    return *this;
  }

  /// A property set through `setter(T&, V)` as field `name`; its value starts as `V{}` (or as
  /// `getter(const T&)` when a getter is given) before the content's value is read into it.
  template <class V, class Setter> TypeRegistration& Property(std::string name, Setter setter) {
    static_assert(ContentValue<V>, "content cannot hold values of this type");
    FieldInfo f;
    f.name = std::move(name);
    f.read = [setter](Component& c, const Json& j, const FieldReader& r) {
      V value{};
      FieldCodec<V>::Read(j, value, r);
      setter(static_cast<T&>(c), std::move(value));
    };
    info_->AddField(std::move(f));
    return *this;
  }
  /// As above with a getter, which also gives `FieldInfo::get`.
  template <class V, class Getter, class Setter>
  TypeRegistration& Property(std::string name, Getter getter, Setter setter) {
    static_assert(ContentValue<V>, "content cannot hold values of this type");
    FieldInfo f;
    f.name = std::move(name);
    f.read = [getter, setter](Component& c, const Json& j, const FieldReader& r) {
      V value = getter(static_cast<const T&>(c));
      FieldCodec<V>::Read(j, value, r);
      setter(static_cast<T&>(c), std::move(value));
    };
    f.get = [getter](const Component& c) -> std::any {
      return V(getter(static_cast<const T&>(c)));
    };
    info_->AddField(std::move(f));
    return *this;
  }

  /// A method that content can wire to events by `name`; its result, if any, is dropped.
  template <class R, class C, class... A>
  TypeRegistration& Method(std::string name, R (C::*method)(A...)) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the registered type");
    return AddMethod<A...>(std::move(name), [method](T& t, auto&&... args) {
      (t.*method)(std::forward<decltype(args)>(args)...);
    });
  }
  /// A const method, as above.
  template <class R, class C, class... A>
  TypeRegistration& Method(std::string name, R (C::*method)(A...) const) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the registered type");
    return AddMethod<A...>(std::move(name), [method](T& t, auto&&... args) {
      (t.*method)(std::forward<decltype(args)>(args)...);
    });
  }

  /// Makes the fields and methods of the registered type of `B` (a base class of `T`) visible
  /// through this type too. `B` may be registered before or after.
  template <class B> TypeRegistration& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "B must be a base of T");
    info_->SetBase(typeid(B));
    return *this;
  }

  /// Replaces the factory (the default one makes `T` with its default constructor).
  TypeRegistration& Factory(std::function<std::shared_ptr<T>()> factory) {
    info_->SetFactory(
        [factory = std::move(factory)]() -> std::shared_ptr<Component> { return factory(); });
    return *this;
  }

  /// The type being registered.
  [[nodiscard]] const std::shared_ptr<TypeInfo>& Info() const { return info_; }

private:
  template <class... A, class Call> TypeRegistration& AddMethod(std::string name, Call call) {
    MethodInfo m;
    m.name = std::move(name);
    m.parameters = {std::type_index(typeid(std::decay_t<A>))...};
    m.invoke = [call](Component& c, const std::vector<std::any>& args) {
      if (args.size() != sizeof...(A)) {
        throw ArgumentError("method called with the wrong number of arguments");
      }
      Invoke<A...>(call, static_cast<T&>(c), args, std::index_sequence_for<A...>{});
    };
    info_->AddMethod(std::move(m));
    return *this;
  }
  template <class... A, class Call, std::size_t... I>
  static void Invoke(const Call& call, T& t, const std::vector<std::any>& args,
                     std::index_sequence<I...>) {
    call(t, std::any_cast<std::decay_t<A>>(args[I])...);
  }

  std::shared_ptr<TypeInfo> info_;
};

/// The registry of component types that content can name. One per process, shared by the
/// engine, the system's code and code modules loaded later (a module registers its types from
/// the function it runs when loaded). Main thread only.
class TypeRegistry {
public:
  TypeRegistry() = delete;

  /// Registers component class `T` under `name` with a default-constructing factory (none for an
  /// abstract class); returns a builder for its fields and methods. Registering a name again
  /// replaces the earlier type of that name.
  template <class T> static TypeRegistration<T> Register(std::string name) {
    static_assert(std::is_base_of_v<Component, T>, "only components can be registered");
    auto info = std::make_shared<TypeInfo>(std::move(name), typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      info->SetFactory([]() -> std::shared_ptr<Component> { return std::make_shared<T>(); });
    }
    Add(info);
    return TypeRegistration<T>(std::move(info));
  }

  /// The type registered under `name`, or null.
  [[nodiscard]] static std::shared_ptr<const TypeInfo> Find(const std::string& name);
  /// The type registered for class `type` (the latest name), or null.
  [[nodiscard]] static std::shared_ptr<const TypeInfo> Find(std::type_index type);
  /// The type registered for the dynamic class of `component`, or null.
  [[nodiscard]] static std::shared_ptr<const TypeInfo> FindFor(const Component& component) {
    return Find(std::type_index(typeid(component)));
  }
  /// Removes the type of `name` (a code module that is unloaded); answers whether there was one.
  static bool Unregister(const std::string& name);
  /// Every registered name, sorted.
  [[nodiscard]] static std::vector<std::string> Names();

private:
  static void Add(std::shared_ptr<TypeInfo> info);
};

// ---- Codecs of the built-in value types ----

template <> struct FieldCodec<bool> {
  static void Read(const Json& j, bool& v, const FieldReader& r) {
    if (!j.is_boolean()) {
      r.Fail("expected true or false");
    }
    v = j.get<bool>();
  }
};

template <class V>
struct FieldCodec<V, std::enable_if_t<std::is_integral_v<V> && !std::is_same_v<V, bool>>> {
  static void Read(const Json& j, V& v, const FieldReader& r) {
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<V>::max())) {
        r.Fail("integer out of range");
      }
      v = static_cast<V>(u);
    } else if (j.is_number_integer()) {
      auto s = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<V>) {
        r.Fail("expected an integer of at least 0");
      } else {
        if (s < static_cast<std::int64_t>(std::numeric_limits<V>::min()) ||
            s > static_cast<std::int64_t>(std::numeric_limits<V>::max())) {
          r.Fail("integer out of range");
        }
        v = static_cast<V>(s);
      }
    } else {
      r.Fail("expected an integer");
    }
  }
};

template <class V> struct FieldCodec<V, std::enable_if_t<std::is_floating_point_v<V>>> {
  static void Read(const Json& j, V& v, const FieldReader& r) {
    if (!j.is_number()) {
      r.Fail("expected a number");
    }
    v = j.get<V>();
  }
};

/// Enumerations are written as their integer value.
template <class V> struct FieldCodec<V, std::enable_if_t<std::is_enum_v<V>>> {
  static void Read(const Json& j, V& v, const FieldReader& r) {
    std::underlying_type_t<V> n{};
    FieldCodec<std::underlying_type_t<V>>::Read(j, n, r);
    v = static_cast<V>(n);
  }
};

template <> struct FieldCodec<std::string> {
  static void Read(const Json& j, std::string& v, const FieldReader& r) {
    if (!j.is_string()) {
      r.Fail("expected a text");
    }
    v = j.get<std::string>();
  }
};

/// An optional value is JSON null or the value.
template <ContentValue V> struct FieldCodec<std::optional<V>> {
  static void Read(const Json& j, std::optional<V>& v, const FieldReader& r) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    V inner{};
    FieldCodec<V>::Read(j, inner, r);
    v = std::move(inner);
  }
};

namespace detail {
/// Reads an array of exactly `n` numbers (or `min` to `n`) into `out`.
void ReadNumbers(const Json& j, float* out, std::size_t min, std::size_t n, const FieldReader& r);
/// Reads "#RRGGBB" or "#RRGGBBAA".
Color ReadHexColor(const std::string& text, const FieldReader& r);
} // namespace detail

/// [x, y]
template <> struct FieldCodec<Vec2> {
  static void Read(const Json& j, Vec2& v, const FieldReader& r) {
    float f[2];
    detail::ReadNumbers(j, f, 2, 2, r);
    v = {f[0], f[1]};
  }
};

/// [x, y, z]
template <> struct FieldCodec<Vec3> {
  static void Read(const Json& j, Vec3& v, const FieldReader& r) {
    float f[3];
    detail::ReadNumbers(j, f, 3, 3, r);
    v = {f[0], f[1], f[2]};
  }
};

/// [r, g, b] or [r, g, b, a] from 0 to 1, or "#RRGGBB" / "#RRGGBBAA".
template <> struct FieldCodec<Color> {
  static void Read(const Json& j, Color& v, const FieldReader& r) {
    if (j.is_string()) {
      v = detail::ReadHexColor(j.get<std::string>(), r);
      return;
    }
    float f[4] = {0, 0, 0, 1};
    detail::ReadNumbers(j, f, 3, 4, r);
    v = {f[0], f[1], f[2], f[3]};
  }
};

/// A JSON array; the list is replaced.
template <ContentValue V> struct FieldCodec<std::vector<V>> {
  static void Read(const Json& j, std::vector<V>& v, const FieldReader& r) {
    if (!j.is_array()) {
      r.Fail("expected a list");
    }
    std::vector<V> out;
    out.reserve(j.size());
    for (const auto& item : j) {
      V value{};
      FieldCodec<V>::Read(item, value, r);
      out.push_back(std::move(value));
    }
    v = std::move(out);
  }
};

/// A scene-object reference: the local id of an object (or of one of its components), or null.
template <> struct FieldCodec<std::shared_ptr<SceneObject>> {
  static void Read(const Json& j, std::shared_ptr<SceneObject>& v, const FieldReader& r) {
    if (j.is_null()) {
      v = nullptr;
      return;
    }
    if (!j.is_string()) {
      r.Fail("expected a local id or null");
    }
    v = r.Resolve(j.get<std::string>()).object;
  }
};

/// A component reference: the local id of a component of class `C`, or of an object whose first
/// component of class `C` is meant; or null.
template <class C>
struct FieldCodec<std::shared_ptr<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
  static void Read(const Json& j, std::shared_ptr<C>& v, const FieldReader& r) {
    if (j.is_null()) {
      v = nullptr;
      return;
    }
    if (!j.is_string()) {
      r.Fail("expected a local id or null");
    }
    auto id = j.get<std::string>();
    auto ref = r.Resolve(id);
    std::shared_ptr<C> c;
    if (ref.component) {
      c = std::dynamic_pointer_cast<C>(ref.component);
      if (!c) {
        r.Fail("'" + id + "' is a component of another type");
      }
    } else {
      c = ref.object->GetComponent<C>();
      if (!c) {
        r.Fail("object '" + id + "' has no component of the field's type");
      }
    }
    v = std::move(c);
  }
};

namespace detail {
/// Calls `target`'s method as an event listener: with the event's arguments when the method takes
/// them, without when it takes none. Nothing happens once the target is gone.
void CallListenerMethod(const std::weak_ptr<Component>& target, const MethodInfo& method,
                        const std::vector<std::any>& args);
/// Checks that `method` fits an event whose arguments are `eventArgs`; fails through `r`.
void CheckListenerMethod(const MethodInfo& method, const std::vector<std::type_index>& eventArgs,
                         const std::string& methodName, const FieldReader& r);
/// The registered type of `component`'s class; fails through `r` when it has none.
std::shared_ptr<const TypeInfo> ListenerType(const Component& component, const FieldReader& r);
} // namespace detail

/// An event's listeners in content: a list of {"target": local id, "method": name}. Each becomes
/// a persistent listener that calls the target component's registered method (with the event's
/// arguments when the method takes them). The listener holds its target weakly.
template <class... Args> struct FieldCodec<UIEvent<Args...>> {
  static void Read(const Json& j, UIEvent<Args...>& event, const FieldReader& r) {
    if (!j.is_array()) {
      r.Fail("expected a list of listeners");
    }
    for (const auto& item : j) {
      if (!item.is_object() || !item.contains("target") || !item.contains("method") ||
          !item["target"].is_string() || !item["method"].is_string()) {
        r.Fail("a listener needs a \"target\" id and a \"method\" name");
      }
      for (const auto& [key, value] : item.items()) {
        if (key != "target" && key != "method") {
          r.Fail("unknown listener key '" + key + "'");
        }
      }
      auto methodName = item["method"].get<std::string>();
      auto target = r.ResolveMethodTarget(item["target"].get<std::string>(), methodName);
      auto type = detail::ListenerType(*target, r);
      const MethodInfo* method = type->FindMethod(methodName);
      detail::CheckListenerMethod(*method, {std::type_index(typeid(std::decay_t<Args>))...},
                                  methodName, r);
      std::weak_ptr<Component> weak = target;
      event.AddPersistentListener([weak, call = *method](Args... args) {
        detail::CallListenerMethod(weak, call, {std::any(args)...});
      });
    }
  }
};

} // namespace engine::content
