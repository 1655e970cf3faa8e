/*
 * Fills the reply envelope by exact key, leaving `Content` as unparsed text.
 */
#include "Assets/Scripts/SDK/SDKJSONData.h"

void ReadSDKJsonFields(const sdk_json::Json& json, SDKJSONData& record) {
  sdk_json::ReadField(json, "JsonName", record.JsonName);
  sdk_json::ReadField(json, "Content", record.Content);
}
