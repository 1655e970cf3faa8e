/*
 * Checks that a reply envelope is read by its exact keys and that "Content" stays undecoded text,
 * to be parsed in a second step. A "Content" given as a nested object is therefore a format error.
 */
#include "Assets/Scripts/SDK/SDKJSONData.h"

#include <gtest/gtest.h>

#include "engine/core/errors.h"

namespace {

TEST(SDKJSONDataTest, ReadsTheEnvelopeByFieldName) {
  auto data = sdk_json::Read<SDKJSONData>(
      R"({"JsonName":"SDKLoginSuccess","Content":"{\"code\":0}","Extra":[1]})");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->JsonName, "SDKLoginSuccess");
  EXPECT_EQ(data->Content, R"({"code":0})");

  // "jsonName" differs from the key in case and sets nothing, and a null "Content" reads as absent
  // instead of failing.
  auto partial = sdk_json::Read<SDKJSONData>(R"({"jsonName":"x","Content":null})");
  EXPECT_EQ(partial->JsonName, std::nullopt);
  EXPECT_EQ(partial->Content, std::nullopt);

  EXPECT_EQ(sdk_json::Read<SDKJSONData>("null"), nullptr);
}

TEST(SDKJSONDataTest, ContentMustBeText) {
  for (const char* json : {R"({"JsonName":"a","Content":{"code":0}})",
                           R"({"JsonName":1,"Content":"{}"})", R"(["JsonName"])", "{"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(static_cast<void>(sdk_json::Read<SDKJSONData>(json)), engine::FormatError);
  }
}

} // namespace
