#pragma once

#include <optional>
#include <string>

#include "Assets/Scripts/SDK/SDKJsonReader.h"

/// The envelope of every JSON reply of the native SDK: the reply kind and the reply record's
/// own JSON text, carried as a JSON string.
class SDKJSONData {
public:
  /// The reply kind ("SDKLoginSuccess", ...); absent when the key is missing or null.
  std::optional<std::string> JsonName;
  /// The reply record as JSON text; absent when the key is missing or null.
  std::optional<std::string> Content;
};

/// Reads the envelope's fields from a JSON object; FormatError when a value is not a string.
void ReadSDKJsonFields(const sdk_json::Json& json, SDKJSONData& record);
