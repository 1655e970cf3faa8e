#pragma once

// Internal: the cache folder of one package (layout in docs/package-format.md).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/assets/package_manifest.h"

namespace engine::assets::detail {

/// The verified files of one package's cache and its stored manifest. A bundle file counts as
/// cached when its size matches the manifest and the journal vouches for it: the journal records,
/// for each file this cache verified, its size, modification time and SHA-256. A file that the
/// journal does not know (one extracted from a first-install archive) or one that changed since
/// is hashed once; a file that does not match the manifest is deleted, so it is downloaded again.
/// So a file is read again only when something outside the package manager wrote it.
class PackageCache {
public:
  /// Opens the cache folder `root`, creating it and its sub-folders, empties its temporary folder
  /// and reads the journal. IOError when the folders cannot be made.
  explicit PackageCache(std::string root);
  /// Writes the journal lines still pending.
  ~PackageCache();
  PackageCache(const PackageCache&) = delete;
  PackageCache& operator=(const PackageCache&) = delete;

  /// The cache folder.
  [[nodiscard]] const std::string& Root() const { return root_; }
  /// Where the cached copy of bundle file `fileName` lives.
  [[nodiscard]] std::string BundlePath(const std::string& fileName) const;
  /// The folder of the cached bundle files.
  [[nodiscard]] const std::string& BundleFolder() const { return bundles_; }
  /// A fresh temporary path for a download of `fileName`.
  [[nodiscard]] std::string NewTempPath(const std::string& fileName);

  /// Whether the cached copy of `bundle` is there and matches it (see the class comment); a
  /// copy that does not match is deleted. Never throws: an unreadable file counts as missing.
  [[nodiscard]] bool Check(const ManifestBundle& bundle);
  /// Records that `bundle`'s file, now in place with modification time `mtime` (nanoseconds), was
  /// verified. The journal line is written by the next `FlushJournal`; a line lost to a crash
  /// only means that the file is hashed once more.
  void Record(const ManifestBundle& bundle, std::int64_t mtime);
  /// Writes the journal lines recorded since the last flush. Never throws.
  void FlushJournal();
  /// Deletes the cached copy of bundle file `fileName` and rewrites the journal without it, for a
  /// file that failed a check when it was loaded: it counts as missing from now on, also after a
  /// restart, so the next downloader fetches it again. Never throws.
  void Drop(const std::string& fileName);

  /// A manifest kept in the cache: its version, its JSON text and its signature text.
  struct StoredManifest {
    std::string version;
    std::string json;
    std::string signature;
  };
  /// The stored manifest of `package` at `version`, or the active one when `version` is "";
  /// nothing when it (or its signature) is missing or unreadable.
  [[nodiscard]] std::optional<StoredManifest> ReadManifest(const std::string& package,
                                                           const std::string& version = {}) const;
  /// Stores the manifest and its signature and makes `version` the active one (its version file
  /// written last, each file replaced atomically); other stored manifests of `package` are
  /// deleted. IOError when a file cannot be written.
  void WriteManifest(const std::string& package, const std::string& version,
                     const std::string& json, const std::string& signature);
  /// Deletes the stored manifest of `package` at `version` (and the active mark when it points
  /// there). Never throws.
  void DeleteManifest(const std::string& package, const std::string& version);

private:
  struct Verified {
    std::uint64_t size = 0;
    std::int64_t mtime = 0; // nanoseconds
    std::string sha256;
  };

  void ReadJournal();
  [[nodiscard]] std::string JournalText() const;
  void Append(const std::string& fileName, const Verified& record);
  void Forget(const std::string& fileName);

  std::string root_;
  std::string bundles_;
  std::string manifests_;
  std::string temp_;
  std::string journalPath_;
  int journal_ = -1;
  std::string pending_;
  std::uint64_t tempCounter_ = 0;
  std::unordered_map<std::string, Verified> records_;
};

} // namespace engine::assets::detail
