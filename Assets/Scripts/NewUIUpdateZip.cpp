// The first-install archive of the update screen: size check, confirmation, resumable download
// and extraction into the package cache of "DefaultPackage".

#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Assets/Scripts/DownloadHandlerDemo.h"
#include "Assets/Scripts/LauncherDetail.h"
#include "Assets/Scripts/NewUIUpdate.h"
#include "engine/assets/package_manager.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/logger.h"
#include "engine/core/preferences.h"
#include "engine/io/directory.h"
#include "engine/io/file.h"
#include "engine/io/file_stream.h"
#include "engine/io/path.h"
#include "engine/io/zip_reader.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"

using engine::Logger;
using engine::io::Directory;
using engine::io::File;
using engine::io::Path;
using launcher::detail::Live;
using launcher::detail::SetObjectActive;

namespace {

constexpr const char* kArchiveName = "Game.zip";
constexpr const char* kFoundText = "Found first resource update packag, confirm decompression?";
constexpr const char* kNeedText =
    "Need to download the first resource update package\n File Size:{0}";
constexpr const char* kDownloadingText = "Downloading: {0:F2}%";
constexpr const char* kDecompressingText = "Decompressing resources";
constexpr const char* kZipKey = "ZIP";
// Entries are copied in blocks of this size.
constexpr std::size_t kCopyBlock = 81920;
// The extraction returns to the frame loop after every this many files.
constexpr std::int32_t kFilesPerFrame = 10;
// The archive is read in blocks of this size: libzip asks for a few KiB at a time.
constexpr std::size_t kArchiveBlock = 1 << 20;
// Reads at least this long (stored entries, read as they are copied) skip the block, saving a copy.
constexpr std::size_t kDirectRead = 64 * 1024;

const char* BoolText(bool value) {
  return value ? "True" : "False";
}

// An unsigned 64-bit decimal number, surrounding blanks allowed; nothing for anything else.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The archive file as the ZIP reader sees it: libzip asks for small pieces of the central
// directory and the compressed data, so they are served from one large block read ahead; long
// reads go straight to the file.
class ArchiveStream final : public engine::io::FileStream {
public:
  explicit ArchiveStream(std::string path)
      : FileStream(std::move(path), engine::io::FileMode::Open, engine::io::FileAccess::Read,
                   engine::io::FileShare::Read) {}

  [[nodiscard]] std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset,
                                 std::size_t count) override {
    CheckRange(buffer.size(), offset, count);
    std::size_t done = 0;
    std::int64_t position = FileStream::Position();
    while (done < count) {
      if (position >= blockStart_ && position < blockStart_ + blockLength_) {
        const auto at = static_cast<std::size_t>(position - blockStart_);
        const std::size_t n = std::min(count - done, static_cast<std::size_t>(blockLength_) - at);
        std::memcpy(buffer.data() + offset + done, block_.data() + at, n);
        done += n;
        position += static_cast<std::int64_t>(n);
        continue;
      }
      FileStream::Seek(position, engine::io::SeekOrigin::Begin);
      if (count - done >= kDirectRead) {
        done += FileStream::Read(buffer, offset + done, count - done);
        return done;
      }
      block_.resize(kArchiveBlock);
      blockStart_ = position;
      blockLength_ = static_cast<std::int64_t>(FileStream::Read(block_, 0, block_.size()));
      if (blockLength_ == 0) {
        break;
      }
    }
    FileStream::Seek(position, engine::io::SeekOrigin::Begin);
    return done;
  }

  // Read only and not written meanwhile, so the length is asked of the system once; libzip asks
  // for it at every seek.
  [[nodiscard]] std::int64_t Length() const override {
    if (length_ < 0) {
      length_ = FileStream::Length();
    }
    return length_;
  }

private:
  mutable std::int64_t length_ = -1;
  std::vector<std::uint8_t> block_;
  std::int64_t blockStart_ = 0;
  std::int64_t blockLength_ = 0;
};

// Where entry `name` lands inside the folder `root` (a full path); IOError for a name that is
// absolute or climbs out of the folder.
std::string TargetPath(const std::string& root, const std::string& name) {
  const std::string inside = root.ends_with('/') ? root : root + "/";
  if (!Path::IsPathRooted(name)) {
    std::string target = Path::GetFullPath(Path::Combine(root, name));
    if (target.size() > inside.size() && target.starts_with(inside)) {
      return target;
    }
  }
  throw engine::IOError("The archive entry '" + name +
                        "' would be extracted outside the target folder '" + root + "'.");
}

} // namespace

// The closing steps of one extraction run. They run once: from `Run`, after the last entry or a
// failure, or, when the routine is disposed while it waits, from the destructor. Each step runs
// whatever the ones before it met: a widget that is gone is skipped, and a step that fails does
// not keep "ZIP" unset or the caller uninformed.
class NewUIUpdate::UnzipClosing {
public:
  UnzipClosing(NewUIUpdate& screen, std::string zipFilePath, ZipAction action)
      : screen_(screen.SharedAs<NewUIUpdate>()), zipFilePath_(std::move(zipFilePath)),
        action_(std::move(action)) {}
  UnzipClosing(const UnzipClosing&) = delete;
  UnzipClosing& operator=(const UnzipClosing&) = delete;
  ~UnzipClosing() {
    if (done_) {
      return;
    }
    if (const auto failure = Steps(true)) {
      LogFailure(failure);
    }
  }

  /// The open archive; empty until it is opened.
  std::optional<engine::io::ZipReader> zipFile;

  /// Runs the closing steps. `failure`, the extraction's own error, is rethrown after them; a
  /// closing step that fails is then only logged. Without one, the first failed step is thrown.
  void Run(const std::exception_ptr& failure) {
    const std::exception_ptr closing = Steps(false);
    if (failure) {
      if (closing) {
        LogFailure(closing);
      }
      std::rethrow_exception(failure);
    }
    if (closing) {
      std::rethrow_exception(closing);
    }
  }

private:
  static void LogFailure(const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      Logger::LogException(e);
    } catch (...) {
      Logger::LogError("The closing steps of the extraction failed.");
    }
  }

  // Runs every step; answers the first failure.
  std::exception_ptr Steps(bool disposed) {
    done_ = true;
    std::exception_ptr first;
    const auto step = [&first](auto&& body) {
      try {
        body();
      } catch (...) {
        if (!first) {
          first = std::current_exception();
        }
      }
    };
    const auto screen = screen_.lock();
    step([&] {
      if (zipFile) {
        zipFile->Close();
      }
    });
    step([&] {
      if (screen && engine::IsLive(screen->Cheng)) {
        screen->Cheng->FillAmount(0);
      }
    });
    step([&] {
      if (screen && engine::IsLive(screen->txtTips) && engine::IsLive(screen->txtTips->Owner())) {
        screen->txtTips->Owner()->SetActive(true);
      }
    });
    step([&] {
      if (screen && engine::IsLive(screen->text1)) {
        screen->text1->Text("");
      }
    });
    // A run that is disposed while it waits has not completed, whatever the screen holds.
    const bool success = !disposed && screen && screen->zipSuccess;
    step([] { engine::Preferences::SetInt(kZipKey, 1); });
    step([&] { File::Delete(zipFilePath_); });
    step([&] {
      if (action_) {
        action_(success);
      }
    });
    step([&] { Logger::Log(std::string("zipSuccess") + BoolText(success)); });
    return first;
  }

  std::weak_ptr<NewUIUpdate> screen_;
  std::string zipFilePath_;
  ZipAction action_;
  bool done_ = false;
};

void NewUIUpdate::DowZIP(std::string Path, ZipAction action) {
  SetObjectActive(txtTips, false, "txtTips");
  Live(m_lineObj, "m_lineObj").SetActive(true);
  static_cast<void>(StartRoutine(GetByte(std::move(Path), std::move(action))));
}

void NewUIUpdate::DowZip(ZipAction action) {
  DowZIP(GetHttpIp("") + "/" + kArchiveName, std::move(action));
}

engine::Routine NewUIUpdate::GetByte(std::string _Path, ZipAction action) {
  // Released on every path, also when the routine is disposed while it waits.
  auto request = engine::net::WebRequest::Head(_Path);
  co_yield request->SendWebRequest();

  std::optional<std::uint64_t> size;
  if (request->Result() == engine::net::RequestResult::Success) {
    if (const auto header = request->GetResponseHeader("Content-Length")) {
      size = ParseSize(*header);
    }
  }
  if (!size) {
    Logger::LogError("Error fetching file size: " + request->Error());
    request->Dispose();
    if (action) {
      action(false);
    }
    co_return;
  }
  request->Dispose();

  // The values of this run, shared by the OK action and the download's two callbacks.
  struct Run {
    std::string _Path;
    ZipAction action;
    std::uint64_t fileSize = 0;
    std::uint64_t LocalFileSize = 0;
    std::string fullPath;
  };
  auto run = std::make_shared<Run>();
  run->_Path = std::move(_Path);
  run->action = std::move(action);
  run->fileSize = *size;
  run->fullPath = Path::Combine(engine::Application::PersistentDataPath(), kArchiveName);
  run->LocalFileSize =
      File::Exists(run->fullPath) ? static_cast<std::uint64_t>(File::Length(run->fullPath)) : 0;

  // A local file is taken to be a partial copy, never larger: a larger one shows a negative size.
  const std::string question =
      run->fileSize == run->LocalFileSize
          ? std::string(kFoundText)
          : engine::Format(kNeedText, ByteConversion(static_cast<double>(run->fileSize) -
                                                     static_cast<double>(run->LocalFileSize)));

  // The callbacks run inside the download routine, which runs on this screen and ends with it.
  std::weak_ptr<NewUIUpdate> weak = SharedAs<NewUIUpdate>();
  DownloadHandlerDemo::ProgressCallback onProgress = [weak, run](std::uint64_t received) {
    const auto self = weak.lock();
    if (!engine::IsLive(self)) {
      return;
    }
    const float missing = static_cast<float>(run->fileSize - run->LocalFileSize);
    const float part = static_cast<float>(received) / missing;
    Live(self->text1, "text1").Text(engine::Format(kDownloadingText, part * 100.0f));
    Live(self->Cheng, "Cheng").FillAmount(part);
  };
  DownloadHandlerDemo::SuccessCallback onResult = [weak, run](bool ok) {
    Logger::Log(std::string("压缩包下载结果：") + BoolText(ok));
    const auto self = weak.lock();
    if (!engine::IsLive(self)) {
      return;
    }
    if (ok) {
      Live(self->text1, "text1").Text(kDecompressingText);
      const std::string folder = self->GetSaveZipPath();
      static_cast<void>(self->StartRoutine(self->Unzip(run->fullPath, folder, run->action)));
    } else {
      // The partial archive stays, so a later call resumes it.
      static_cast<void>(self->StartRoutine(self->InitializeWLAssetsBUG()));
    }
  };
  Live(m_UIUpdateConfirm, "m_UIUpdateConfirm")
      .InitConfirm(
          question,
          [weak, run, onProgress, onResult] {
            if (auto self = weak.lock(); engine::IsLive(self)) {
              self->CoroutineZip =
                  self->StartRoutine(DownloadHandlerDemo::DownloadPatchSupportResume(
                      run->_Path, kArchiveName, onProgress, onResult));
            }
          },
          nullptr);
  Logger::Log("File size: " + std::to_string(run->fileSize) + " bytes");
}

std::string NewUIUpdate::GetSaveZipPath() {
  std::string path = engine::Application::PersistentDataPath() + "/" +
                     engine::assets::PackageManager::kCacheRootFolderName;
  if (!Directory::Exists(path)) {
    Directory::CreateDirectory(path);
  }
  path += std::string("/") + kPackageName;
  if (!Directory::Exists(path)) {
    Directory::CreateDirectory(path);
  }
  return path;
}

engine::Routine NewUIUpdate::Unzip(std::string zipFilePath, std::string outputFolder,
                                   ZipAction action) {
  zipSuccess = false;
  // The download closes its file only after its result callback, which starts this routine.
  co_yield nullptr;

  UnzipClosing closing(*this, zipFilePath, std::move(action));
  std::exception_ptr failure;
  try {
    closing.zipFile.emplace(std::make_unique<ArchiveStream>(zipFilePath));
    auto& zipFile = *closing.zipFile;
    std::int32_t count = 0;
    const std::int64_t max = zipFile.Count();
    const std::string root = Path::GetFullPath(outputFolder);
    std::vector<std::uint8_t> block(kCopyBlock);
    for (const auto& entry : zipFile.Entries()) {
      if (!entry.IsFile()) {
        continue;
      }
      const std::string target = TargetPath(root, entry.name);
      const std::string folder = Path::GetDirectoryName(target);
      if (!Directory::Exists(folder)) {
        Directory::CreateDirectory(folder);
      }
      {
        engine::io::FileStream file(target, engine::io::FileMode::Create,
                                    engine::io::FileAccess::Write);
        const auto content = zipFile.OpenEntry(entry.index);
        for (;;) {
          const std::size_t n = content->Read(block, 0, block.size());
          if (n == 0) {
            break;
          }
          file.Write(block, 0, n);
        }
        content->Close();
        file.Close();
      }
      ++count;
      const float part = static_cast<float>(count) / static_cast<float>(max);
      Live(text1, "text1")
          .Text("Unpacking:" + std::to_string(static_cast<int>(part * 100.0f)) + "%");
      Live(Cheng, "Cheng").FillAmount(part);
      if (count % kFilesPerFrame == 0) {
        co_yield nullptr;
      }
    }
    zipSuccess = true;
  } catch (...) {
    failure = std::current_exception();
  }
  closing.Run(failure);
}
