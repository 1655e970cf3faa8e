/*
 * Reads asset bundles from a file, a stream or memory, and hands out their assets by name. The
 * loaders differ only in the reader they pass to `Load`, which checks the CRC, parses the layout
 * and turns a standard exception into a null bundle with a message. The asynchronous ones deliver
 * that result through the current frame queue and a request. The bundle keeps its raw bytes and
 * decodes an asset on first use, then shares that one object until `Unload`.
 */
#include "engine/assets/asset_bundle.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/assets/bundle_format.h"
#include "engine/assets/frame_queue.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/io/file.h"
#include "engine/io/file_stream.h"

namespace engine::assets {

namespace {

// On failure `bundle` stays null and `error` holds the text; on success `error` stays empty.
struct Loaded {
  std::shared_ptr<AssetBundle> bundle;
  std::string error;
};

// The bundle that starts at `offset` in the file: the header first, for the size, then the rest
// in one read.
std::vector<std::uint8_t> ReadFileBundle(const std::string& path, std::uint64_t offset) {
  if (!io::File::Exists(path)) {
    throw FileNotFoundError("The bundle file '" + path + "' does not exist");
  }
  io::FileStream file(path, io::FileMode::Open, io::FileAccess::Read);
  // An offset equal to the length passes here and fails at the header read instead. This check
  // also keeps the subtraction for `available` from wrapping below zero.
  if (offset > static_cast<std::uint64_t>(file.Length())) {
    throw FormatError("The bundle file '" + path + "' is shorter than the offset " +
                      std::to_string(offset));
  }
  file.Seek(static_cast<std::int64_t>(offset), io::SeekOrigin::Begin);
  std::vector<std::uint8_t> bytes(detail::kBundleHeaderSize);
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the header is full; 0
  // means the end of the file.
  while (got < bytes.size()) {
    const std::size_t n = file.Read(bytes, got, bytes.size() - got);
    if (n == 0) {
      throw FormatError("The bundle is damaged: it is shorter than its header");
    }
    got += n;
  }
  const std::uint64_t size = detail::ReadBundleSize(bytes);
  const std::uint64_t available = static_cast<std::uint64_t>(file.Length()) - offset;
  // Checked before the buffer grows, so a damaged header cannot demand more memory than the file
  // has bytes. With 1000 bytes and offset 200, 800 are available: an announced 900 fails, while
  // 700 loads and the last 100 bytes are ignored.
  if (size > available) {
    throw FormatError("The bundle is damaged: it holds " + std::to_string(available) +
                      " bytes, its header announces " + std::to_string(size));
  }
  // The header bytes stay at the front and `got` already counts them, so reading goes on right
  // behind them.
  bytes.resize(static_cast<std::size_t>(size));
  while (got < bytes.size()) {
    const std::size_t n = file.Read(bytes, got, bytes.size() - got);
    if (n == 0) {
      throw FormatError("The bundle is damaged: the file ended early");
    }
    got += n;
  }
  return bytes;
}

// Reads in blocks of exactly `block` bytes straight into the result, until the announced end of
// the bundle or the end of the stream.
std::vector<std::uint8_t> ReadStreamBundle(io::Stream& stream, std::size_t block) {
  std::vector<std::uint8_t> bytes;
  std::size_t have = 0;
  std::uint64_t size = 0;
  bool sized = false;
  for (;;) {
    // Makes room for a whole block, at least doubling the buffer to limit copying. With full
    // blocks of 100 it grows to 100, 200 and 400; the fourth block needs no growth.
    if (bytes.size() < have + block) {
      bytes.resize(std::max(have + block, bytes.size() * 2));
    }
    const std::size_t n = stream.Read(bytes, have, block);
    if (n == 0) {
      break;
    }
    have += n;
    // A small block or a short read can leave the header incomplete for several rounds; the size
    // is read once, when the header is whole.
    if (!sized && have >= detail::kBundleHeaderSize) {
      size = detail::ReadBundleSize(std::span(bytes).first(detail::kBundleHeaderSize));
      sized = true;
    }
    // The last block may run past the bundle: for a size of 250 and full blocks of 100, 300 bytes
    // are read and the final resize cuts off 50. The stream is then left beyond the bundle's end.
    if (sized && have >= size) {
      break;
    }
  }
  if (!sized) {
    throw FormatError("The bundle is damaged: it is shorter than its header");
  }
  if (have < size) {
    throw FormatError("The bundle is damaged: the stream ended after " + std::to_string(have) +
                      " of " + std::to_string(size) + " bytes");
  }
  bytes.resize(static_cast<std::size_t>(size));
  bytes.shrink_to_fit();
  return bytes;
}

// The reader runs inside the `try`, so its errors are reported like a bad CRC or layout. `source`
// serves only the warning's text.
template <class Read> Loaded Load(const std::string& source, std::uint32_t crc, Read&& read) {
  Loaded result;
  try {
    std::vector<std::uint8_t> bytes = read();
    // A `crc` of 0 means no check; otherwise it must match the CRC of all the bundle's bytes.
    if (crc != 0) {
      const std::uint32_t actual = detail::Crc32(bytes);
      if (actual != crc) {
        throw FormatError("CRC mismatch: expected " + std::to_string(crc) + ", the bundle has " +
                          std::to_string(actual));
      }
    }
    detail::BundleLayout layout = detail::ReadLayout(bytes);
    result.bundle = std::make_shared<AssetBundle>(std::move(bytes), std::move(layout));
  } catch (const std::exception& e) {
    result.error = e.what();
    Logger::LogWarning("Failed to load the bundle from " + source + ": " + result.error);
  }
  return result;
}

// Zero selects the default block size.
std::size_t BlockSize(std::uint32_t managedReadBufferSize) {
  return managedReadBufferSize != 0 ? managedReadBufferSize : AssetBundle::kDefaultReadBufferSize;
}

std::string StreamSource(io::Stream& stream) {
  if (auto* file = dynamic_cast<io::FileStream*>(&stream)) {
    return "the stream of '" + file->Name() + "'";
  }
  return "a stream";
}

} // namespace

void AssetBundleCreateRequest::Finish(std::shared_ptr<AssetBundle> bundle, std::string error) {
  bundle_ = std::move(bundle);
  error_ = std::move(error);
  // Comes last, so the bundle and the error are in place once the request completes.
  Complete();
}

AssetBundle::AssetBundle(std::vector<std::uint8_t> bytes, detail::BundleLayout layout)
    : name_(std::move(layout.name)), bytes_(std::move(bytes)) {
  order_.reserve(layout.entries.size());
  for (auto& entry : layout.entries) {
    // The name is copied into the map before the next line moves it into `order_`; swapping the
    // two would store an empty key.
    entries_.emplace(entry.name, Entry{entry.type, entry.offset, entry.size});
    order_.push_back(std::move(entry.name));
  }
}

AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::uint32_t crc,
                                                       std::uint64_t offset) {
  return Load("'" + path + "'", crc, [&] { return ReadFileBundle(path, offset); }).bundle;
}

std::shared_ptr<AssetBundleCreateRequest>
AssetBundle::LoadFromFileAsync(const std::string& path, std::uint32_t crc, std::uint64_t offset) {
  auto& queue = detail::FrameQueue::Current();
  auto request = std::make_shared<AssetBundleCreateRequest>();
  // Everything is captured by value because the job runs after this call. The file is opened only
  // then, so a missing file shows up in the request's error.
  queue.Post([request, path, crc, offset] {
    Loaded loaded = Load("'" + path + "'", crc, [&] { return ReadFileBundle(path, offset); });
    request->Finish(std::move(loaded.bundle), std::move(loaded.error));
  });
  return request;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromStream(io::Stream& stream, std::uint32_t crc,
                                                         std::uint32_t managedReadBufferSize) {
  const std::size_t block = BlockSize(managedReadBufferSize);
  return Load(StreamSource(stream), crc, [&] { return ReadStreamBundle(stream, block); }).bundle;
}

std::shared_ptr<AssetBundleCreateRequest>
AssetBundle::LoadFromStreamAsync(io::Stream& stream, std::uint32_t crc,
                                 std::uint32_t managedReadBufferSize) {
  auto& queue = detail::FrameQueue::Current();
  const std::size_t block = BlockSize(managedReadBufferSize);
  // The stream is read now, in the calling thread, and only the result waits for the queue; the
  // caller's stream is not used after this returns. Holding the result through a pointer lets the
  // lambda, whose captures are const, still move its contents out.
  auto loaded = std::make_shared<Loaded>(
      Load(StreamSource(stream), crc, [&] { return ReadStreamBundle(stream, block); }));
  auto request = std::make_shared<AssetBundleCreateRequest>();
  queue.Post(
      [request, loaded] { request->Finish(std::move(loaded->bundle), std::move(loaded->error)); });
  return request;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes,
                                                         std::uint32_t crc) {
  return Load("memory", crc, [&] { return std::move(bytes); }).bundle;
}

bool AssetBundle::Contains(const std::string& name) const {
  // The entries outlive `Unload`, so each query tests the flag first and answers as if the bundle
  // were empty.
  return !unloaded_ && entries_.count(name) != 0;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  return unloaded_ ? std::vector<std::string>() : order_;
}

std::optional<AssetType> AssetBundle::TypeOf(const std::string& name) const {
  auto it = entries_.find(name);
  if (unloaded_ || it == entries_.end()) {
    return std::nullopt;
  }
  return it->second.type;
}

std::shared_ptr<content::Asset> AssetBundle::LoadAsset(const std::string& name, AssetType type) {
  if (unloaded_) {
    return nullptr;
  }
  auto it = entries_.find(name);
  // The type is compared before the cache is searched, so an asset already loaded is still refused
  // under the wrong type.
  if (it == entries_.end() || (type != AssetType::Any && type != it->second.type)) {
    return nullptr;
  }
  if (auto found = loaded_.find(name); found != loaded_.end()) {
    return found->second;
  }
  const Entry& entry = it->second;
  // Offsets count from the start of the bundle: offset 64 and size 10 select bytes 64 to 73.
  const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(entry.offset);
  const auto last = first + static_cast<std::ptrdiff_t>(entry.size);
  std::shared_ptr<content::Asset> asset;
  if (entry.type == AssetType::TextAsset) {
    // The text asset gets its own copy of the bytes, so it stays usable after `Unload` frees the
    // bundle's.
    asset = std::make_shared<content::TextAsset>(name, std::vector<std::uint8_t>(first, last));
  } else {
    try {
      const std::string text(first, last);
      asset =
          content::ObjectTemplate::Parse(text, "bundle '" + name_ + "' asset '" + name + "'", name);
    } catch (const std::exception& e) {
      Logger::LogWarning(e.what());
      // A failure is not cached, so the next request parses again and logs again.
      return nullptr;
    }
  }
  loaded_.emplace(name, asset);
  return asset;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloaded_) {
    return;
  }
  unloaded_ = true;
  // Swapping with an empty temporary gives the memory back; `clear` would keep the capacity.
  std::vector<std::uint8_t>().swap(bytes_);
  // Drops only the bundle's own references, so an asset still held by a caller lives on. After
  // `Unload(false)` they stay until the bundle is destroyed, as a later `Unload(true)` returns at
  // the top.
  if (unloadAllLoadedObjects) {
    loaded_.clear();
  }
}

} // namespace engine::assets
