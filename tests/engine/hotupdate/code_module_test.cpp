/*
 * Loads real shared libraries from bytes and checks that they work as part of the running app. The
 * module's entry registers a component type in the app's own registry, a template then
 * instantiates that type, and the component reads a static that the app set. Equal bytes give back
 * the module already loaded, and unusable bytes raise a FormatError that names the module and the
 * cause. Loaded code outlives a test, so the tests must hold in any order within one process.
 */
#include "engine/hotupdate/code_module.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "engine/content/object_template.h"
#include "engine/content/type_registry.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/io/file.h"

namespace {

using engine::content::TypeRegistry;
using engine::hotupdate::CodeModule;

std::vector<std::uint8_t> ProbeBytes() {
  return engine::io::File::ReadAllBytes(HOTUPDATE_PROBE_MODULE);
}

// The cast must match the module's extern "C" signature, since nothing checks it at run time. A
// result of -1 tells a missing symbol from an entry that ran zero times.
int ProbeEntryRuns(const CodeModule& module) {
  auto runs = reinterpret_cast<int (*)()>(module.FindSymbol("ProbeEntryRuns"));
  return runs != nullptr ? runs() : -1;
}

class CodeModuleTest : public ::testing::Test {
protected:
  void TearDown() override {
    // The module's objects go before the test ends; its code stays loaded.
    engine::UnloadSceneObjects();
    engine::Application::Reset();
  }
  engine::Player player;
};

TEST_F(CodeModuleTest, ModuleFromBytesRegistersATypeThatInstantiatesAndSeesAppStatics) {
  // The probe copies this path in Awake, so it has to be set before Instantiate.
  engine::Application::DataPath("/set/by/the/app");
  auto module = CodeModule::Load(ProbeBytes(), "ProbeModule");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->Name(), "ProbeModule");
  // This holds even if another test loaded the same bytes earlier, because a repeated load does
  // not run the entry.
  EXPECT_EQ(ProbeEntryRuns(*module), 1);

  auto type = TypeRegistry::Find("ModuleProbe");
  ASSERT_NE(type, nullptr) << "the entry did not register with the app's registry";
  auto root = engine::content::ObjectTemplate::Parse(
                  R"({"root": {"name": "Probe", "components": [
                      {"type": "ModuleProbe", "fields": {"value": 7}}]}})",
                  "memory:probe")
                  ->Instantiate();
  ASSERT_EQ(root->Components().size(), 2u); // the node, then the probe
  const auto& probe = *root->Components()[1];
  EXPECT_EQ(TypeRegistry::FindFor(probe), type);
  // The field defaults to 0 in the module, so 7 can only have come from the template. any_cast
  // throws if the stored type is not exactly int.
  EXPECT_EQ(std::any_cast<int>(type->FindField("value")->get(probe)), 7);
  // The module read the value that the app set before the module was loaded.
  EXPECT_EQ(std::any_cast<std::string>(type->FindField("seenDataPath")->get(probe)),
            "/set/by/the/app");
}

TEST_F(CodeModuleTest, SameBytesGiveTheLoadedModuleWithoutRunningTheEntryAgain) {
  auto first = CodeModule::Load(ProbeBytes(), "ProbeModule");
  int runs = ProbeEntryRuns(*first);
  // A different name with equal bytes still gives the first module: identity goes by content, not
  // by name.
  auto again = CodeModule::Load(ProbeBytes(), "ProbeModule again");
  EXPECT_EQ(again, first);
  EXPECT_EQ(ProbeEntryRuns(*again), runs);
  EXPECT_EQ(first->Digest().size(), 64u);
  auto loaded = CodeModule::Loaded();
  // The repeated load must not list the module a second time.
  EXPECT_EQ(std::count(loaded.begin(), loaded.end(), first), 1);
  EXPECT_EQ(first->FindSymbol("NoSuchSymbol"), nullptr);
}

TEST_F(CodeModuleTest, BadImagesRaiseAnErrorThatSaysWhy) {
  auto truncated = ProbeBytes();
  // The first 200 bytes keep the ELF header whole but lose most of what it refers to, so this case
  // gets past the check that "not a library" fails.
  truncated.resize(200);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // "file too short" and "invalid ELF header" are the wording of the glibc loader, so these cases
  // depend on it. For the truncated library only the fixed prefix is compared.
  const Case cases[] = {
      {"empty", {}, "the image is empty"},
      {"too short", {'n', 'o', 't', ' ', 'e', 'l', 'f', '!'}, "file too short"},
      {"not a library", std::vector<std::uint8_t>(4096, 'x'), "invalid ELF header"},
      {"truncated library", truncated, "cannot be loaded: "},
      {"library without the entry", engine::io::File::ReadAllBytes(HOTUPDATE_NO_ENTRY_MODULE),
       "exports no GcModuleRegister entry"},
  };
  for (const auto& c : cases) {
    try {
      (void)CodeModule::Load(c.bytes, "BadModule");
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const engine::FormatError& e) {
      std::string text = e.what();
      EXPECT_NE(text.find("code module 'BadModule'"), std::string::npos) << c.what << ": " << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
  }
}

} // namespace
