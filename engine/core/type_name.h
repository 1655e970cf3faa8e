#pragma once

#include <string>
#include <typeinfo>

namespace engine {

/// The class name of `info` without namespaces or template arguments ("engine::Foo<int>" -> "Foo").
[[nodiscard]] std::string SimpleTypeName(const std::type_info& info);

/// The simple class name of `T`.
template <class T> [[nodiscard]] std::string SimpleTypeName() {
  return SimpleTypeName(typeid(T));
}

} // namespace engine
