// Helper of unzip_bench.sh.
//
//   unzip_tool make DIR FILES BYTES   writes DIR/deflated.zip and DIR/stored.zip: FILES files of
//                                     BYTES bytes in all, about half compressible
//   unzip_tool extract ARCHIVE DIR    extracts ARCHIVE into DIR with the update screen's
//                                     extraction routine, the frame loop uncapped (the routine
//                                     deletes ARCHIVE when it ends, as it does after a download;
//                                     its preferences go to DIR-data)

#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/NewUIUpdate.h"
#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/io/directory.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text_label.h"

/// Starts the screen's extraction routine.
struct NewUIUpdateZipAccess {
  static void StartUnzip(NewUIUpdate& screen, const std::string& archive, const std::string& folder,
                         NewUIUpdate::ZipAction action) {
    static_cast<void>(screen.StartRoutine(screen.Unzip(archive, folder, std::move(action))));
  }
};

namespace {

// Bytes that deflate to about half: each 256-byte run is 128 fresh pseudo-random bytes followed
// by a copy of the previous 128.
std::vector<std::uint8_t> Content(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 256 < 128 || i < 128) {
      x = x * 1103515245u + 12345u;
      bytes[i] = static_cast<std::uint8_t>(x >> 16);
    } else {
      bytes[i] = bytes[i - 128];
    }
  }
  return bytes;
}

int Make(const std::string& folder, int files, std::uint64_t total) {
  const std::size_t size = static_cast<std::size_t>(total / static_cast<std::uint64_t>(files));
  // A few distinct contents, reused: libzip reads the buffers only when the archive is closed.
  std::vector<std::vector<std::uint8_t>> pool;
  for (std::uint32_t i = 0; i < 16; ++i) {
    pool.push_back(Content(size, i + 1));
  }
  for (const bool store : {false, true}) {
    const std::string path = folder + (store ? "/stored.zip" : "/deflated.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
      std::fprintf(stderr, "unzip_tool: cannot create %s (%d)\n", path.c_str(), error);
      return 1;
    }
    for (int i = 0; i < files; ++i) {
      const auto& bytes = pool[static_cast<std::size_t>(i) % pool.size()];
      zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
      const std::string name =
          "Bundles/b" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bundle";
      const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (source == nullptr || index < 0 ||
          zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                   store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1) != 0) {
        std::fprintf(stderr, "unzip_tool: %s\n", zip_strerror(archive));
        zip_discard(archive);
        return 1;
      }
    }
    if (zip_close(archive) != 0) {
      std::fprintf(stderr, "unzip_tool: %s\n", zip_strerror(archive));
      zip_discard(archive);
      return 1;
    }
  }
  return 0;
}

int Extract(const std::string& archive, const std::string& folder) {
  engine::Logger::Enabled(false);
  engine::Player player;
  // The preferences ("ZIP") go beside the output, not into it.
  engine::Application::PersistentDataPath(folder + "-data");
  engine::io::Directory::CreateDirectory(folder + "-data");
  engine::io::Directory::CreateDirectory(folder);

  // The widgets the extraction touches; the screen stays disabled, so its own road never starts.
  auto root = engine::SceneObject::Create("NewUIUpdate", true);
  auto screen = root->AddComponent<NewUIUpdate>();
  screen->Enabled(false);
  auto tips = engine::SceneObject::Create("Tips", true);
  screen->txtTips = tips->AddComponent<engine::ui::TextLabel>();
  auto line = engine::SceneObject::Create("Line", true);
  screen->m_lineObj = line;
  screen->Cheng = line->AddComponent<engine::ui::Image>();
  screen->text1 = line->AddComponent<engine::ui::TextLabel>();
  auto buttons = engine::SceneObject::Create("Buttons", true);
  screen->m_tcnB = buttons->AddComponent<engine::ui::Button>();
  screen->m_krnB = buttons->AddComponent<engine::ui::Button>();
  screen->m_fixbtn = buttons->AddComponent<engine::ui::Button>();

  int outcome = -1;
  const auto start = std::chrono::steady_clock::now();
  NewUIUpdateZipAccess::StartUnzip(*screen, archive, folder,
                                   [&outcome](bool ok) { outcome = ok ? 1 : 0; });
  std::uint64_t frames = 0;
  while (outcome < 0) {
    player.Step(); // uncapped: the next frame follows at once
    ++frames;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f s, %llu frames\n", took.count(), static_cast<unsigned long long>(frames));
  return outcome == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "make") {
      return Make(args[1], std::stoi(args[2]), std::stoull(args[3]));
    }
    if (args.size() == 3 && args[0] == "extract") {
      return Extract(args[1], args[2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unzip_tool: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: unzip_tool make DIR FILES BYTES | extract ARCHIVE DIR\n");
  return 2;
}
