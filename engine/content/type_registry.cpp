/*
 * Holds the component types that content refers to, indexed by name and by C++ class, and provides
 * helpers that read field values and bind event listeners. Add puts one shared TypeInfo into both
 * indexes. A class may go by several names, but its class entry points to one of them. Field and
 * method lookups climb from a type to its bases through the registry. The helpers report bad
 * content through FieldReader's Fail and count on it not returning.
 */
#include "engine/content/type_registry.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace engine::content {

namespace {

// Each info in byType is also in byName; Add and Unregister both keep this true.
struct Registry {
  // An ordered map, so Names answers in sorted order.
  std::map<std::string, std::shared_ptr<TypeInfo>> byName;
  std::unordered_map<std::type_index, std::shared_ptr<TypeInfo>> byType;
};

// Made on first use, so registrations from static initialisers of other libraries find it.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Bases form a chain; a bound keeps a cycle of bad registrations from looping.
constexpr int kMaxBaseDepth = 32;

} // namespace

std::shared_ptr<Component> TypeInfo::Create() const {
  // A type without a factory can still be registered, looked up and used as a base; creating it
  // throws.
  if (!factory_) {
    throw NotImplementedError("The component type '" + name_ + "' cannot be created");
  }
  return factory_();
}

// Searches the type's own fields before its bases, so a derived field hides a base field of the
// same name. Bases are looked up at call time, so one may be registered after its derived type; an
// unregistered base ends the search with null. The answer points into the owning TypeInfo's list,
// so it must not be kept across an AddField on that type or its removal from the registry.
const FieldInfo* TypeInfo::FindField(const std::string& name) const {
  const TypeInfo* type = this;
  std::shared_ptr<const TypeInfo> hold;
  for (int depth = 0; type != nullptr && depth < kMaxBaseDepth; ++depth) {
    for (const auto& f : type->fields_) {
      if (f.name == name) {
        return &f;
      }
    }
    if (!type->base_) {
      return nullptr;
    }
    // Keeps the base alive while it is searched. Find has read the previous type's base_ before
    // the assignment lets that type go.
    hold = TypeRegistry::Find(*type->base_);
    type = hold.get();
  }
  return nullptr;
}

// Climbs the bases as FindField does, with the same limit on how long the pointer may be kept.
const MethodInfo* TypeInfo::FindMethod(const std::string& name) const {
  const TypeInfo* type = this;
  std::shared_ptr<const TypeInfo> hold;
  for (int depth = 0; type != nullptr && depth < kMaxBaseDepth; ++depth) {
    for (const auto& m : type->methods_) {
      if (m.name == name) {
        return &m;
      }
    }
    if (!type->base_) {
      return nullptr;
    }
    hold = TypeRegistry::Find(*type->base_);
    type = hold.get();
  }
  return nullptr;
}

void TypeInfo::AddField(FieldInfo field) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const FieldInfo& f) { return f.name == field.name; });
  // A field of the same name is replaced in its place, so names stay unique and the order is kept.
  if (it != fields_.end()) {
    *it = std::move(field);
  } else {
    fields_.push_back(std::move(field));
  }
}

// The name alone decides: a second method with other parameters replaces the first, so overloads
// cannot coexist.
void TypeInfo::AddMethod(MethodInfo method) {
  auto it = std::find_if(methods_.begin(), methods_.end(),
                         [&](const MethodInfo& m) { return m.name == method.name; });
  if (it != methods_.end()) {
    *it = std::move(method);
  } else {
    methods_.push_back(std::move(method));
  }
}

void TypeRegistry::Add(std::shared_ptr<TypeInfo> info) {
  auto& r = TheRegistry();
  // When a name moves from one class to another, the old class must not keep finding the replaced
  // info. If that class has since been registered under a second name, its entry belongs to that
  // info and stays.
  if (auto old = r.byName.find(info->Name()); old != r.byName.end()) {
    auto t = r.byType.find(old->second->Type());
    if (t != r.byType.end() && t->second == old->second) {
      r.byType.erase(t);
    }
  }
  // The latest registration of a class wins its class entry.
  r.byType[info->Type()] = info;
  r.byName[info->Name()] = std::move(info);
}

std::shared_ptr<const TypeInfo> TypeRegistry::Find(const std::string& name) {
  auto& r = TheRegistry();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

std::shared_ptr<const TypeInfo> TypeRegistry::Find(std::type_index type) {
  auto& r = TheRegistry();
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

bool TypeRegistry::Unregister(const std::string& name) {
  auto& r = TheRegistry();
  auto it = r.byName.find(name);
  if (it == r.byName.end()) {
    return false;
  }
  auto t = r.byType.find(it->second->Type());
  if (t != r.byType.end() && t->second == it->second) {
    r.byType.erase(t);
    // Another name for the same class takes over its class entry.
    for (const auto& [n, info] : r.byName) {
      // The entry being removed is still in the map, as its type is needed here, so it is skipped
      // by name. With several other names left, the last in sorted order ends up with the class
      // entry.
      if (n != name && info->Type() == it->second->Type()) {
        r.byType[info->Type()] = info;
      }
    }
  }
  r.byName.erase(it);
  return true;
}

std::vector<std::string> TypeRegistry::Names() {
  std::vector<std::string> out;
  for (const auto& [name, info] : TheRegistry().byName) {
    out.push_back(name);
  }
  return out;
}

namespace detail {

// Fills out from a list of min to n numbers. Slots beyond the list keep what the caller put there:
// with min 3 and n 4, a list of three leaves out[3] alone. The size check must come before the
// writes, as out has room for n.
void ReadNumbers(const Json& j, float* out, std::size_t min, std::size_t n, const FieldReader& r) {
  if (!j.is_array() || j.size() < min || j.size() > n) {
    if (min == n) {
      r.Fail("expected a list of " + std::to_string(n) + " numbers");
    }
    r.Fail("expected a list of " + std::to_string(min) + " to " + std::to_string(n) + " numbers");
  }
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) {
      r.Fail("expected a list of numbers");
    }
    out[i] = j[i].get<float>();
  }
}

Color ReadHexColor(const std::string& text, const FieldReader& r) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
    r.Fail("expected a colour as \"#RRGGBB\" or \"#RRGGBBAA\"");
  }
  // Alpha starts at 1 and keeps that value in the seven-character form.
  float parts[4] = {0, 0, 0, 1};
  // Pair i starts at character 1 + 2i, so 7 characters give three rounds and 9 give four.
  // "#FF8000" becomes 1, 128/255 (about 0.502), 0 and alpha 1.
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    int value = 0;
    for (std::size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
      char c = text[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) {
        r.Fail("expected a colour as \"#RRGGBB\" or \"#RRGGBBAA\"");
      }
      value = value * 16 + d;
    }
    parts[i] = static_cast<float>(value) / 255.0f;
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

void CallListenerMethod(const std::weak_ptr<Component>& target, const MethodInfo& method,
                        const std::vector<std::any>& args) {
  // The lock also keeps the target alive during the call, even if the method drops the last other
  // reference.
  auto t = target.lock();
  if (!t || t->IsDestroyed()) {
    return;
  }
  // A method without parameters may listen to an event that has some; the arguments are then
  // dropped. Otherwise args must match the types CheckListenerMethod compared.
  if (method.parameters.empty()) {
    method.invoke(*t, {});
  } else {
    method.invoke(*t, args);
  }
}

void CheckListenerMethod(const MethodInfo& method, const std::vector<std::type_index>& eventArgs,
                         const std::string& methodName, const FieldReader& r) {
  // Types must be equal in number and order, with no conversions: a method taking int does not fit
  // an event that gives float.
  if (!method.parameters.empty() && method.parameters != eventArgs) {
    r.Fail("method '" + methodName + "' takes other arguments than the event gives");
  }
}

std::shared_ptr<const TypeInfo> ListenerType(const Component& component, const FieldReader& r) {
  auto type = TypeRegistry::FindFor(component);
  if (!type) {
    r.Fail("the listener's target is of an unregistered type");
  }
  return type;
}

} // namespace detail

} // namespace engine::content
