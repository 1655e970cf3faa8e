/*
 * Checks the name while constructing, so an unknown class never yields a handle.
 */
#include "engine/android/java_class.h"

namespace engine::android {

JavaClass::JavaClass(std::string className) : name_(std::move(className)) {
  detail::RequireClass(name_);
}

} // namespace engine::android
