/*
 * Shortens a demangled type name to the bare class name; if demangling fails, the raw name is
 * used.
 */
#include "engine/core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace engine {

std::string SimpleTypeName(const std::type_info& info) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(info.name(), nullptr, nullptr, &status), std::free);
  std::string full = status == 0 && demangled ? demangled.get() : info.name();
  // Drop template arguments, then everything up to the last "::".
  if (auto lt = full.find('<'); lt != std::string::npos) {
    // Goes first because arguments may hold "::" too: "a::Foo<b::Bar>" would end as "Bar>".
    full.resize(lt);
  }
  if (auto colons = full.rfind("::"); colons != std::string::npos) {
    full.erase(0, colons + 2);
  }
  return full;
}

} // namespace engine
