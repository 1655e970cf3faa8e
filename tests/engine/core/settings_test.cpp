/*
 * Checks the reading of application settings from JSON. Parse turns text into a Settings value,
 * Load reads settings.json from a folder and makes the result current, and Apply passes platform,
 * build kind and culture on to the engine. Good input is compared field by field. Bad input must
 * give an error that names the key and the file without repeating secret values. The current
 * settings, the application state and the logger are shared by the whole process, so the fixture
 * resets them around each test.
 */
#include "engine/core/settings.h"

#include "engine/core/culture.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::RuntimePlatform;
using engine::Settings;

constexpr const char* kKeyHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr const char* kKeyBase64 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Application::Reset();
    Settings::SetCurrent(Settings());
  }
  void TearDown() override {
    // Puts default settings back, so a test that loaded a file does not pass its values on to the
    // next.
    Settings::SetCurrent(Settings());
    engine::Application::Reset();
    engine::Logger::Reset();
  }
};

TEST_F(SettingsTest, AbsentKeysTakeTheirDefaults) {
  // No JSON at all, an empty object and the current settings after the reset must agree, so the
  // defaults do not depend on how the object was made.
  for (const Settings& s : {Settings(), Settings::Parse("{}"), Settings::Current()}) {
    EXPECT_EQ(s.ServerBaseUrl(), "");
    EXPECT_EQ(s.RouteAccessCode(), "");
    EXPECT_EQ(s.DesKey(), "");
    EXPECT_EQ(s.DesIv(), "");
    EXPECT_EQ(s.PackagePublicKey(), "");
    EXPECT_EQ(s.Platform(), RuntimePlatform::Other);
    EXPECT_EQ(s.Culture(), "en-US");
    EXPECT_FALSE(s.DevelopmentBuild());
    EXPECT_TRUE(s.Layers().empty());
    EXPECT_TRUE(s.AotModules().empty());
  }
  // An explicit null counts as an absent key, not as a value of the wrong type.
  const Settings nulls = Settings::Parse(R"({"desKey": null, "platform": null, "layers": null})");
  EXPECT_EQ(nulls.DesKey(), "");
  EXPECT_EQ(nulls.Platform(), RuntimePlatform::Other);
}

TEST_F(SettingsTest, LoadReadsTheAppFolderFileAndMakesItCurrent) {
  testing_support::TempDir app;
  testing_support::WriteFile(app.File("settings.json"), std::string(R"({
    "serverBaseUrl": "http://127.0.0.1:8080/cdn",
    "routeAccessCode": "01234567",
    "desKey": "k3y!K3Y?",
    "desIv": "iv ivIV.",
    "packagePublicKey": ")") + kKeyHex + R"(",
    "platform": "Android",
    "culture": "zh-TW",
    "developmentBuild": true,
    "layers": ["Default", "", "UI"],
    "aotModules": ["Framework.dll.bytes", "Sproto.dll.bytes"]
  })");
  const Settings& s = Settings::Load(app.Path().string());
  // Comparing addresses shows that Load returns the current settings themselves, not a copy.
  EXPECT_EQ(&s, &Settings::Current());
  EXPECT_EQ(s.ServerBaseUrl(), "http://127.0.0.1:8080/cdn");
  EXPECT_EQ(s.RouteAccessCode(), "01234567");
  EXPECT_EQ(s.DesKey(), "k3y!K3Y?");
  EXPECT_EQ(s.DesIv(), "iv ivIV.");
  EXPECT_EQ(s.PackagePublicKey(), kKeyHex);
  EXPECT_EQ(s.Platform(), RuntimePlatform::Android);
  EXPECT_EQ(s.Culture(), "zh-TW");
  EXPECT_TRUE(s.DevelopmentBuild());
  EXPECT_EQ(s.Layers(), (std::vector<std::string>{"Default", "", "UI"}));
  // The index is the position in the list, and the empty entry keeps its slot: Default is 0, the
  // empty one 1 and UI 2.
  EXPECT_EQ(s.LayerIndex("UI"), 2);
  // The empty name finds nothing, even though slot 1 holds one; empty slots cannot be looked up.
  EXPECT_EQ(s.LayerIndex(""), -1);
  EXPECT_EQ(s.LayerIndex("Water"), -1);
  EXPECT_EQ(s.AotModules(), (std::vector<std::string>{"Framework.dll.bytes", "Sproto.dll.bytes"}));
  EXPECT_EQ(s.Source(), app.File("settings.json"));

  s.Apply();
  EXPECT_EQ(engine::Application::Platform(), RuntimePlatform::Android);
  EXPECT_TRUE(engine::Application::IsDevelopmentBuild());
  EXPECT_EQ(engine::Culture::Current().Name(), "zh-TW");
  // The fixture does not reset the culture, so the test has to put it back itself.
  engine::Culture::SetCurrent("en-US");
}

// "PC" and "Other" are both accepted and give the same platform.
TEST_F(SettingsTest, AcceptedPlatformsAndKeyForms) {
  const std::vector<std::pair<std::string, RuntimePlatform>> platforms = {
      {"Android", RuntimePlatform::Android},
      {"IPhone", RuntimePlatform::IPhone},
      {"WebGL", RuntimePlatform::WebGL},
      {"PC", RuntimePlatform::Other},
      {"Other", RuntimePlatform::Other}};
  for (const auto& [name, platform] : platforms) {
    EXPECT_EQ(Settings::Parse(R"({"platform": ")" + name + "\"}").Platform(), platform) << name;
  }
  const std::string b64 = kKeyBase64;
  // The third form drops the last character, the = padding, which is optional. The getter returns
  // the text as it was written, not a common form.
  for (const std::string& key : {std::string(kKeyHex), b64, b64.substr(0, 43)}) {
    EXPECT_EQ(Settings::Parse(R"({"packagePublicKey": ")" + key + "\"}").PackagePublicKey(), key);
  }
}

TEST_F(SettingsTest, BadValuesNameTheKeyAndTheFileButNeverASecret) {
  struct Case {
    const char* key;
    std::string json; // the value written under `key`
  };
  // The key and access code cases sit just beside the required length of eight, with seven or nine
  // characters. "café" plus "key" is seven characters but eight bytes in UTF-8, so counting bytes
  // alone would let it pass. Other cases check that names are case-sensitive, that the URL form of
  // base64 is refused, and that numbers and strings are not converted into each other.
  const std::vector<Case> cases = {
      {"serverBaseUrl", "42"},
      {"serverBaseUrl", "\"ftp://host/\""},
      {"routeAccessCode", "\"1234567\""},
      {"routeAccessCode", "\"123456789\""},
      {"routeAccessCode", "\"1234S678\""},
      {"routeAccessCode", "12345678"},
      {"desKey", "\"sevench\""},
      {"desKey", "\"ninechars\""},
      {"desKey", "\"caf\u00e9key\""},
      {"desIv", "\"\""},
      {"desIv", "[\"8chars!!\"]"},
      {"packagePublicKey", "\"d75a98\""},
      {"packagePublicKey", "\"11qYAYKxCrfVS-7TyWQHOg7hcvPapiMlrwIaaPcHURo=\""},
      {"platform", "\"Windows\""},
      {"platform", "\"android\""},
      {"culture", "\"zh TW\""},
      {"culture", "7"},
      {"developmentBuild", "\"true\""},
      {"developmentBuild", "1"},
      {"layers", "\"Default\""},
      {"layers", "[\"A\", 2]"},
      {"layers", "[\"A\", \"B\", \"A\"]"},
      {"layers", "[" +
                     [] {
                       std::string list;
                       // Builds the 33 names L0 to L32, with a comma before each but the first.
                       // They all differ, so it is their number that is refused and not a
                       // duplicate.
                       for (int i = 0; i < 33; ++i) {
                         list += (i ? ",\"L" : "\"L") + std::to_string(i) + "\"";
                       }
                       return list;
                     }() +
                     "]"},
      {"aotModules", "{\"a\": \"b\"}"},
      {"aotModules", "[\"\"]"},
  };
  testing_support::TempDir app;
  const std::string file = app.File("settings.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.json);
    // The file holds just the one key, so the error can come from no other value.
    testing_support::WriteFile(file, std::string("{\"") + c.key + "\": " + c.json + "}");
    // A try block is used instead of EXPECT_THROW because the message itself is examined. An
    // exception of another type is not caught here and fails the test.
    try {
      (void)Settings::Load(app.Path().string());
      ADD_FAILURE() << "no error";
    } catch (const engine::FormatError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(std::string("\"") + c.key + "\""), std::string::npos) << text;
      EXPECT_NE(text.find(file), std::string::npos) << text;
      const std::string key = c.key;
      const bool secret = key == "routeAccessCode" || key == "desKey" || key == "desIv";
      // Cutting the first and last character removes the quotes of a string; the bare number
      // 12345678 is searched for as 234567. Very short values are left out, since an empty search
      // text would be found in any message.
      if (secret && c.json.size() > 4) {
        EXPECT_EQ(text.find(c.json.substr(1, c.json.size() - 2)), std::string::npos) << text;
      }
    }
    // The defaults set by the fixture have no source, so an empty one shows that the failed load
    // did not replace them.
    EXPECT_EQ(Settings::Current().Source(), "") << "a failed load keeps the current settings";
  }
}

TEST_F(SettingsTest, BadFilesAreFormatErrorsThatQuoteNothing) {
  // The third text breaks off inside a secret, where a parser's own message could quote what it
  // read last. 1e400 is valid JSON syntax but exceeds the range of a double, about 1.8e308.
  const std::vector<std::string> texts = {"",
                                          "not json",
                                          "{\"desKey\": \"s3cr3t!!",
                                          "[1, 2]",
                                          "\"text\"",
                                          "{\"desKey\": \"\xff\"}",
                                          "{\"culture\": 1e400}"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    try {
      (void)Settings::Parse(text, "app/settings.json");
      ADD_FAILURE() << "no error";
    } catch (const engine::FormatError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("app/settings.json"), std::string::npos) << what;
      EXPECT_EQ(what.find("s3cr3t"), std::string::npos) << what;
    }
  }
  testing_support::TempDir empty;
  // A missing file has its own error type, so a caller can tell it from a file with bad content.
  EXPECT_THROW((void)Settings::Load(empty.Path().string()), engine::FileNotFoundError);
}

TEST_F(SettingsTest, UnknownKeysAreIgnoredWithAWarning) {
  std::vector<std::string> seen;
  engine::Logger::AddReceiver(
      [&seen](const std::string& condition, const std::string&, engine::LogType type) {
        if (type == engine::LogType::Warning) {
          seen.push_back(condition);
        }
      });
  // The first key differs from the real one only in the case of its last two letters. It must not
  // set the address, but the warning makes such a slip visible, and the keys after it are still
  // read.
  const Settings s = Settings::Parse(R"({"serverBaseURL": "http://x", "culture": "tr-TR"})");
  EXPECT_EQ(s.ServerBaseUrl(), "");
  EXPECT_EQ(s.Culture(), "tr-TR");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("serverBaseURL"), std::string::npos) << seen[0];
}

} // namespace
