// The command line of content-build, run as a child process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/hotupdate/module_image.h"
#include "engine/io/file.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

struct RunResult {
  int exitCode = -1;
  std::string output; // stdout and stderr together
};

RunResult RunTool(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), CONTENT_BUILD_EXE);
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  auto log = dir.File("run.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  RunResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.output = ReadFile(log);
  fs::remove(log);
  return result;
}

TEST(ContentBuildCommandTest, NewKeyWritesThePairWithTheirModes) {
  TempDir dir;
  auto key = dir.File("signing.key");
  auto r = RunTool(dir, {"--new-key", key});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto pub = ReadFile(key + ".pub");
  ASSERT_EQ(pub.size(), 65u);
  EXPECT_NE(r.output.find(pub.substr(0, 64)), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(ReadFile(key).substr(0, 64)), std::string::npos)
      << "the private key must not be printed";

  auto again = RunTool(dir, {"--new-key", key});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("content-build: error: "), std::string::npos) << again.output;
  EXPECT_EQ(ReadFile(key + ".pub"), pub);
}

TEST(ContentBuildCommandTest, ModuleImageModeWritesAReadableImage) {
  TempDir dir;
  auto out = dir.File("AOTScript.dll.bytes");
  auto r = RunTool(dir, {"--module-image", "AOTScript.dll", "--out", out, "--entry", "List<int>"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto image = engine::hotupdate::ModuleImage::Decode(engine::io::File::ReadAllBytes(out));
  EXPECT_EQ(image.moduleName, "AOTScript.dll");
  EXPECT_EQ(image.entries, std::vector<std::string>{"List<int>"});

  auto bad = RunTool(dir, {"--module-image", "a/b", "--out", dir.File("bad.bytes")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("cannot be a file name"), std::string::npos) << bad.output;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"AOTScript.dll.bytes"}) << "no partial image";
}

TEST(ContentBuildCommandTest, BuildsAPackageAndExitsWithTheRightCodes) {
  TempDir dir;
  ASSERT_EQ(RunTool(dir, {"--new-key", dir.File("k")}).exitCode, 0);
  testing_support::WriteFile(dir.Path() / "content" / "Assets" / "a.txt", "a");
  auto ok = RunTool(dir, {"--content", dir.File("content"), "--out", dir.File("out"), "--key",
                          dir.File("k"), "--platform", "WebGL"});
  ASSERT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_TRUE(fs::exists(dir.Path() / "out" / "WebGL" / "DefaultPackage.version"));
  EXPECT_NE(ok.output.find("written to"), std::string::npos);

  auto usage = RunTool(dir, {"--content", dir.File("content")});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.output.find("usage:"), std::string::npos) << usage.output;

  auto failed = RunTool(
      dir, {"--content", dir.File("none"), "--out", dir.File("out2"), "--key", dir.File("k")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.output.find("content folder"), std::string::npos) << failed.output;
  EXPECT_FALSE(fs::exists(dir.Path() / "out2"));

  EXPECT_EQ(RunTool(dir, {"--help"}).exitCode, 0);
}

} // namespace
