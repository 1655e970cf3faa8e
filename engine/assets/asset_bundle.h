#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_type.h"
#include "engine/content/asset.h"
#include "engine/content/object_template.h"
#include "engine/content/text_asset.h"
#include "engine/core/async_operation.h"
#include "engine/io/stream.h"

namespace engine::assets {

namespace detail {
struct BundleLayout;
}

class AssetBundle;

/// The operation of an asynchronous bundle load: completes at the start of a later frame of the
/// current player. `Bundle()` is null until then, and stays null when the load failed.
class AssetBundleCreateRequest : public AsyncOperation {
public:
  /// Internal: made by the `AssetBundle` loaders.
  AssetBundleCreateRequest() = default;

  /// The loaded bundle; null before completion and for a missing, damaged or mismatching bundle.
  [[nodiscard]] const std::shared_ptr<AssetBundle>& Bundle() const { return bundle_; }
  /// Why no bundle was loaded; "" when one was (or the load has not completed).
  [[nodiscard]] const std::string& Error() const { return error_; }

  /// Internal: ends the request with `bundle` (or none and `error`).
  void Finish(std::shared_ptr<AssetBundle> bundle, std::string error);

private:
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

/// A loaded bundle: named assets (text assets and object templates) read from the bundle format
/// of docs/bundle-format.md. The loaders read the whole bundle and check it (header, table and
/// every asset's checksum, and the caller's CRC-32 of the whole bundle when it is not 0): a
/// missing, damaged or mismatching bundle gives null (the reason goes to the logger as a
/// warning), never a half-loaded bundle. Assets are made on first request and kept, so asking
/// twice gives the same object. Main thread only.
class AssetBundle {
public:
  /// Read buffer size of the stream loaders when the caller passes 0.
  static constexpr std::uint32_t kDefaultReadBufferSize = 32 * 1024;

  /// Loads the bundle that starts `offset` bytes into the file at `path`; `crc` 0 skips the
  /// whole-bundle CRC check. Null when the file is missing or holds no good bundle there.
  [[nodiscard]] static std::shared_ptr<AssetBundle>
  LoadFromFile(const std::string& path, std::uint32_t crc = 0, std::uint64_t offset = 0);
  /// As `LoadFromFile`; the file is read when the request completes, in a later frame.
  /// InvalidOperationError when no player runs.
  [[nodiscard]] static std::shared_ptr<AssetBundleCreateRequest>
  LoadFromFileAsync(const std::string& path, std::uint32_t crc = 0, std::uint64_t offset = 0);
  /// Loads the bundle that starts at `stream`'s position. The stream is read through its virtual
  /// `Read`, each call asking for exactly `managedReadBufferSize` bytes (0: the default size),
  /// until the bundle's end or the stream's. The stream stays borrowed: the caller (the package
  /// manager, for a decryption service's stream) closes it. Null on any failure, a throwing
  /// stream included.
  [[nodiscard]] static std::shared_ptr<AssetBundle>
  LoadFromStream(io::Stream& stream, std::uint32_t crc = 0,
                 std::uint32_t managedReadBufferSize = kDefaultReadBufferSize);
  /// As `LoadFromStream`. The stream is read during this call, so it may be closed as soon as
  /// the call returns; the request completes, with the bundle, in a later frame.
  [[nodiscard]] static std::shared_ptr<AssetBundleCreateRequest>
  LoadFromStreamAsync(io::Stream& stream, std::uint32_t crc = 0,
                      std::uint32_t managedReadBufferSize = kDefaultReadBufferSize);
  /// Loads the bundle held in `bytes` (exactly one bundle). Null when it is not a good bundle.
  [[nodiscard]] static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes,
                                                                   std::uint32_t crc = 0);

  /// Internal: use the loaders, which check `bytes` and read `layout` from them.
  AssetBundle(std::vector<std::uint8_t> bytes, detail::BundleLayout layout);
  /// Frees the bundle and its references to loaded assets.
  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  /// The bundle's name, as its writer gave it.
  [[nodiscard]] const std::string& Name() const { return name_; }
  /// Whether the bundle holds an asset named `name` (false once unloaded).
  [[nodiscard]] bool Contains(const std::string& name) const;
  /// The names of every asset, in the order they were written (empty once unloaded).
  [[nodiscard]] std::vector<std::string> GetAllAssetNames() const;
  /// The stored kind of asset `name`; nothing when there is no such asset.
  [[nodiscard]] std::optional<AssetType> TypeOf(const std::string& name) const;

  /// The asset `name` when its kind matches `type` (`Any` matches every kind); null when there is
  /// no such asset, the kind differs, the bundle is unloaded, or a template's text is not a
  /// valid template document (the reason is logged).
  [[nodiscard]] std::shared_ptr<content::Asset> LoadAsset(const std::string& name,
                                                          AssetType type = AssetType::Any);
  /// `LoadAsset` of the kind of `T` (`content::TextAsset`, `content::ObjectTemplate` or
  /// `content::Asset` for any kind).
  template <class T> [[nodiscard]] std::shared_ptr<T> LoadAsset(const std::string& name) {
    return std::dynamic_pointer_cast<T>(LoadAsset(name, TypeFor<T>()));
  }

  /// Frees the bundle's data; later `LoadAsset` calls give null. Objects already loaded stay valid
  /// for whoever holds them (they are shared); with `unloadAllLoadedObjects` the bundle also
  /// drops its own references to them, without it it keeps them until it is destroyed.
  /// A second call does nothing.
  void Unload(bool unloadAllLoadedObjects);
  /// Whether `Unload` ran.
  [[nodiscard]] bool IsUnloaded() const { return unloaded_; }

  /// The `AssetType` that requests for class `T` ask for.
  template <class T> [[nodiscard]] static constexpr AssetType TypeFor() {
    if constexpr (std::is_same_v<T, content::TextAsset>) {
      return AssetType::TextAsset;
    } else if constexpr (std::is_same_v<T, content::ObjectTemplate>) {
      return AssetType::ObjectTemplate;
    } else {
      static_assert(std::is_same_v<T, content::Asset>, "bundles hold text assets and templates");
      return AssetType::Any;
    }
  }

private:
  struct Entry {
    AssetType type;
    std::uint64_t offset;
    std::uint64_t size;
  };

  std::string name_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, std::shared_ptr<content::Asset>> loaded_;
  bool unloaded_ = false;
};

} // namespace engine::assets
