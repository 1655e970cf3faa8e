#include "Assets/Scripts/AOTScript/Common/AdditionalParameter.h"

#include "engine/content/type_registry.h"

void AdditionalParameter::ThrowNullObject() {
  throw engine::NullReferenceError("Object reference not set to an instance of an object.");
}

void AdditionalParameter::ThrowWrongType() {
  throw engine::TypeError("Specified cast is not valid.");
}

namespace {

// Content may place the component; its value is set by code only.
[[maybe_unused]] const bool kRegistered = [] {
  engine::content::TypeRegistry::Register<AdditionalParameter>("AdditionalParameter");
  return true;
}();

} // namespace
