/*
 * Loads templates and text assets by name from a Resources folder built in a temporary directory,
 * both at once and asynchronously. Names are relative to that folder and carry no extension, and
 * the kind of load decides which files match. A synchronous template load returns null for a
 * missing name and throws for a broken file; the asynchronous one reports both through the
 * request's error text. Asynchronous loads finish when the player steps a frame.
 */
#include "engine/content/resources.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "tests/engine/content/test_components.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::content::Resources;

class ResourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    content_test::RegisterTestComponents();
    // The Resources folder is found below the data path, so this must be set before anything is
    // loaded.
    engine::Application::DataPath(dir.Path().string());
    testing_support::WriteFile(dir.Path() / "Resources" / "Screen.json",
                               R"({"root": {"name": "Screen", "components": [
                                   {"type": "TestLabel", "fields": {"text": "hi"}}]}})");
    // Valid JSON whose root is a number, so the file is found but cannot be read as a template.
    testing_support::WriteFile(dir.Path() / "Resources" / "UI" / "Broken.json", "{\"root\": 3}");
    // A UTF-8 byte order mark followed by four letters, 7 bytes in all.
    testing_support::WriteFile(dir.Path() / "Resources" / "Notes.txt", "\xEF\xBB\xBFtext");
    // The explicit length is needed because the data begins with a zero byte, which would
    // otherwise end the string at once.
    testing_support::WriteFile(dir.Path() / "Resources" / "Data" / "Blob.bytes",
                               std::string("\0\1\2", 3));
    // A proper template one level above the folder. Loading "../Outside" must therefore give null
    // because of where it lies, not because nothing is there.
    testing_support::WriteFile(dir.Path() / "Outside.json", R"({"root": {"name": "Out"}})");
  }
  // The data path is global and would otherwise keep pointing at this test's directory.
  void TearDown() override { engine::Application::Reset(); }

  testing_support::TempDir dir;
  engine::Player player;
};

TEST_F(ResourcesTest, SyncLoadByName) {
  EXPECT_EQ(Resources::Folder(), dir.Path().string() + "/Resources");
  auto screen = Resources::Load("Screen");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->Name(), "Screen");
  auto root = screen->Instantiate();
  EXPECT_EQ(root->GetComponent<content_test::TestLabel>()->text, "hi");

  // "Notes" exists, but only as a .txt file, so a template load does not find it.
  for (const char* missing : {"Nothing", "", "../Outside", "/etc/passwd", "Notes"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(Resources::Load(missing), nullptr);
  }
  EXPECT_THROW((void)Resources::Load("UI/Broken"), engine::FormatError);
}

TEST_F(ResourcesTest, TextAssets) {
  auto notes = Resources::LoadTextAsset("Notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->Name(), "Notes");
  EXPECT_EQ(notes->Text(), "text");
  // Bytes keeps the three bytes of the mark, while Text drops them.
  EXPECT_EQ(notes->Bytes().size(), 7u);
  auto blob = Resources::LoadTextAsset("Data/Blob");
  ASSERT_NE(blob, nullptr);
  // The asset's name is the last part of the path.
  EXPECT_EQ(blob->Name(), "Blob");
  EXPECT_EQ(blob->Bytes(), (std::vector<std::uint8_t>{0, 1, 2}));
  // The mirror of the "Notes" case: a template file is not offered as a text asset.
  EXPECT_EQ(Resources::LoadTextAsset("Screen"), nullptr);

  engine::content::TextAsset made("made from text");
  EXPECT_EQ(made.Name(), "");
  EXPECT_EQ(made.Text(), "made from text");
}

// Waits for an asynchronous load the way the update screen's animation does.
struct Loader : engine::Behaviour {
  std::shared_ptr<engine::content::ResourceRequest> request;
  std::shared_ptr<engine::SceneObject> made;
  bool finished = false;
  long resumedFrame = 0;
  // The name is taken by value so that the coroutine owns a copy; a reference to the caller's
  // temporary would dangle once the routine is suspended.
  engine::Routine Run(std::string name) {
    request = Resources::LoadAsync(name);
    // Suspends the routine until the request is done.
    co_yield request;
    resumedFrame = engine::Time::FrameCount();
    if (request->Asset()) {
      made = request->Asset()->Instantiate();
    }
    finished = true;
  }
};

TEST_F(ResourcesTest, AsyncLoadCompletesInTheNextFrame) {
  auto loader = engine::SceneObject::Create("Loader")->AddComponent<Loader>();
  (void)loader->StartRoutine(loader->Run("Screen"));
  // The request already exists here, so starting the routine ran it up to its first yield.
  EXPECT_FALSE(loader->request->IsDone());
  EXPECT_EQ(loader->request->Asset(), nullptr);
  // A single step both completes the load and resumes the waiting routine, which is why frame 1 is
  // recorded.
  player.Step();
  EXPECT_TRUE(loader->request->IsDone());
  EXPECT_TRUE(loader->finished);
  EXPECT_EQ(loader->resumedFrame, 1);
  ASSERT_NE(loader->made, nullptr);
  EXPECT_EQ(loader->made->Name(), "Screen");
  EXPECT_EQ(loader->request->Error(), "");
}

TEST_F(ResourcesTest, AsyncMissingOrBrokenGivesNoAsset) {
  auto missing = Resources::LoadAsync("Nothing");
  auto broken = Resources::LoadAsync("UI/Broken");
  // No routine waits on these requests; stepping alone completes them.
  player.Step();
  for (const auto& r : {missing, broken}) {
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->Asset(), nullptr);
    EXPECT_FALSE(r->Error().empty());
  }
  EXPECT_NE(broken->Error().find("Broken.json"), std::string::npos) << broken->Error();
}

} // namespace
