/*
 * Raises the errors of the enum conversions out of line, so the header's templates need not
 * include the engine's error types.
 */
#include "Assets/Scripts/AOTScript/Common/EnumTools.h"

#include "engine/core/errors.h"

void EnumTools::ThrowNotAnEnum() {
  throw engine::ArgumentError("Type provided must be an Enum.");
}

void EnumTools::ThrowNotInt32() {
  throw engine::TypeError("Specified cast is not valid.");
}

void EnumTools::ThrowUnderlyingMismatch() {
  throw engine::ArgumentError(
      "Enum underlying type and the object must be same type or object must be a String.");
}
