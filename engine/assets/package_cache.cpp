/*
 * Keeps one package's downloaded bundle files and manifests on disk and remembers which bundle
 * files have already been hashed. The constructor loads the journal into `records_`, the in-memory
 * truth that `Check` compares with a file's current size and modification time, so that an
 * unchanged file need not be hashed again. New results go to `records_` and, as text lines, to
 * `pending_`, which `FlushJournal` appends to the journal file. Manifests bypass the journal: a
 * manifest, its signature and a version file naming the active version are replaced one after
 * another, and the order of those writes matters.
 */
#include "engine/assets/package_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/directory.h"
#include "engine/io/file.h"
#include "engine/io/sha256.h"

namespace engine::assets::detail {

namespace {

namespace fs = std::filesystem;

// Nanoseconds since the epoch, the unit of the journal's mtime column. The cast comes before the
// product, so the multiplication runs in 64 bits: 2 s and 5 ns give 2000000005.
std::int64_t MtimeOf(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Accepts the text only when the number fills it: for "12x" parsing stops at the x, so `end` falls
// short and the answer is false. Empty text and overflow come back as an error code.
template <class T> bool ParseNumber(std::string_view text, T& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Replaces `path` with `text` in one step: a crash leaves the old file or the new one.
void WriteAtomically(const std::string& path, const std::string& text) {
  // The temporary file lies in the same folder as its target, so the move stays within one folder.
  // Its ".tmp" ending also keeps it out of the ".json" and ".sig" sweep in `WriteManifest`.
  const std::string temp = path + ".tmp";
  io::File::WriteAllText(temp, text);
  io::File::Move(temp, path, true);
}

} // namespace

PackageCache::PackageCache(std::string root)
    : root_(std::move(root)), bundles_(root_ + "/" + PackageFiles::kCacheBundleFolder),
      manifests_(root_ + "/" + PackageFiles::kCacheManifestFolder),
      temp_(root_ + "/" + PackageFiles::kCacheTempFolder),
      journalPath_(root_ + "/" + PackageFiles::kCacheJournalFile) {
  // Leftovers of downloads that a quit or a crash cut short.
  std::error_code ignored;
  // A failure here is ignored. The folders are made afterwards, since this removes the temporary
  // folder itself too.
  fs::remove_all(temp_, ignored);
  io::Directory::CreateDirectory(bundles_);
  io::Directory::CreateDirectory(manifests_);
  io::Directory::CreateDirectory(temp_);
  ReadJournal();
}

PackageCache::~PackageCache() {
  // Must run before the close: it writes through `journal_` and may even be the call that opens
  // it.
  FlushJournal();
  if (journal_ >= 0) {
    ::close(journal_);
  }
}

std::string PackageCache::BundlePath(const std::string& fileName) const {
  return bundles_ + "/" + fileName;
}

// The counter keeps two downloads of the same file apart: the first two calls for "a.bundle" end
// in "a.bundle.1.part" and "a.bundle.2.part". It restarts at 0 with each cache object.
std::string PackageCache::NewTempPath(const std::string& fileName) {
  return temp_ + "/" + fileName + "." + std::to_string(++tempCounter_) + ".part";
}

void PackageCache::ReadJournal() {
  if (!io::File::Exists(journalPath_)) {
    return;
  }
  std::string text;
  try {
    text = io::File::ReadAllText(journalPath_);
  } catch (const IOError&) {
    return; // an unreadable journal vouches for nothing: files are hashed again
  }
  std::size_t lines = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) {
      break; // a line cut short by a crash
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    ++lines;
    // "<sha256> <size> <mtime> <file name>"
    const auto a = line.find(' ');
    const auto b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    const auto c = b == std::string_view::npos ? b : line.find(' ', b + 1);
    // Without three spaces the line cannot be split, so it is skipped. In a good line with size 10
    // and mtime 5 the spaces stand at a = 64, b = 67 and c = 69: the size is the 2 characters from
    // 65, the mtime the 1 character at 68, and the name starts at 70.
    if (c == std::string_view::npos) {
      continue;
    }
    Verified record;
    record.sha256 = std::string(line.substr(0, a));
    const std::string name(line.substr(c + 1));
    if (record.sha256.size() != 64 || !ParseNumber(line.substr(a + 1, b - a - 1), record.size) ||
        !ParseNumber(line.substr(b + 1, c - b - 1), record.mtime) ||
        !PackageFiles::IsValidName(name)) {
      continue;
    }
    // The journal is append-only between rewrites, so a name may occur more than once; the last
    // line wins.
    records_[name] = std::move(record);
  }
  // Files verified again add lines; rewrite the journal once it is mostly stale.
  if (lines > 2 * records_.size() + 64) {
    try {
      WriteAtomically(journalPath_, JournalText());
    } catch (const IOError&) {
      // The long journal still says the same.
    }
  }
}

std::string PackageCache::JournalText() const {
  std::string text;
  for (const auto& [name, r] : records_) {
    text +=
        r.sha256 + " " + std::to_string(r.size) + " " + std::to_string(r.mtime) + " " + name + "\n";
  }
  return text;
}

// Only queues the text. Callers store the same record in `records_` too, which `Drop` relies on
// when it discards `pending_` after a rewrite.
void PackageCache::Append(const std::string& fileName, const Verified& record) {
  pending_ += record.sha256 + " " + std::to_string(record.size) + " " +
              std::to_string(record.mtime) + " " + fileName + "\n";
}

void PackageCache::FlushJournal() {
  if (pending_.empty()) {
    return;
  }
  std::string lines = std::move(pending_);
  // The queue is emptied before the write, so lines that cannot be written are not tried again;
  // the records in memory still hold for this run.
  pending_.clear();
  // Opened on first need, and again after `Drop` has closed it.
  if (journal_ < 0) {
    journal_ = ::open(journalPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (journal_ < 0) {
      return; // unrecorded files are hashed once more at the next check, nothing worse
    }
  }
  // Whole lines in one write: with O_APPEND only a crash can cut the last one short.
  const char* data = lines.data();
  std::size_t left = lines.size();
  while (left > 0) {
    const ssize_t n = ::write(journal_, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    // A write may take fewer bytes than asked, so the loop goes on with the rest.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Changes memory only; lines already in the journal or pending stay. Such a line cannot vouch for
// a different file, because `Check` also compares size, mtime and hash.
void PackageCache::Forget(const std::string& fileName) {
  records_.erase(fileName);
}

void PackageCache::Drop(const std::string& fileName) {
  ::unlink(BundlePath(fileName).c_str());
  Forget(fileName);
  // The records hold every line still pending, so the rewrite loses nothing. Should the file
  // outlive the unlink, a journal that no longer names it makes the next check hash it.
  try {
    WriteAtomically(journalPath_, JournalText());
  } catch (const std::exception&) {
    return; // lines naming the file may remain; they stop vouching once it is downloaded again
  }
  pending_.clear();
  if (journal_ >= 0) {
    ::close(journal_); // it appends to the journal that was just replaced
    // Makes the next `FlushJournal` open the new journal by its path.
    journal_ = -1;
  }
}

bool PackageCache::Check(const ManifestBundle& bundle) {
  const std::string path = BundlePath(bundle.fileName);
  struct stat st {};
  // Anything but a regular file, such as a folder of that name, counts as missing and is left in
  // place.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Forget(bundle.fileName);
    return false;
  }
  // The size comes from `stat` alone, so a truncated file is found without reading it.
  if (static_cast<std::uint64_t>(st.st_size) != bundle.size) {
    ::unlink(path.c_str());
    Forget(bundle.fileName);
    return false;
  }
  // Taken before hashing: if the file is modified meanwhile, the record keeps the older time and
  // the next check hashes again.
  const std::int64_t mtime = MtimeOf(st);
  auto it = records_.find(bundle.fileName);
  // The hash is compared with the manifest as well, since a newer manifest may expect other
  // content under the same name and size.
  if (it != records_.end() && it->second.size == bundle.size && it->second.mtime == mtime &&
      it->second.sha256 == bundle.sha256) {
    return true;
  }
  std::string sha256;
  try {
    // A file that cannot be hashed is reported missing but not deleted, unlike one whose hash is
    // wrong.
    sha256 = io::Sha256::FileHashHex(path);
  } catch (const std::exception&) {
    Forget(bundle.fileName);
    return false;
  }
  if (sha256 != bundle.sha256) {
    ::unlink(path.c_str());
    Forget(bundle.fileName);
    return false;
  }
  Verified record{bundle.size, mtime, std::move(sha256)};
  // The line is built first because the next statement moves `record` away.
  Append(bundle.fileName, record);
  records_[bundle.fileName] = std::move(record);
  FlushJournal();
  return true;
}

// Takes the hash from the manifest without looking at the file, so the caller must have verified
// the content first. Nothing is flushed here, which lets several records share one write.
void PackageCache::Record(const ManifestBundle& bundle, std::int64_t mtime) {
  Verified record{bundle.size, mtime, bundle.sha256};
  Append(bundle.fileName, record);
  records_[bundle.fileName] = std::move(record);
}

std::optional<PackageCache::StoredManifest>
PackageCache::ReadManifest(const std::string& package, const std::string& version) const {
  try {
    StoredManifest stored;
    stored.version = version;
    if (stored.version.empty()) {
      const std::string versionFile = manifests_ + "/" + PackageFiles::VersionFileName(package);
      if (!io::File::Exists(versionFile)) {
        return std::nullopt;
      }
      std::optional<std::string> active =
          PackageFiles::ReadVersionText(io::File::ReadAllText(versionFile));
      if (!active) {
        return std::nullopt;
      }
      stored.version = std::move(*active);
    }
    // The version becomes part of a path, and one passed in by the caller has not been checked
    // yet.
    if (!PackageFiles::IsValidName(stored.version)) {
      return std::nullopt;
    }
    const std::string json =
        manifests_ + "/" + PackageFiles::ManifestFileName(package, stored.version);
    const std::string signature =
        manifests_ + "/" + PackageFiles::SignatureFileName(package, stored.version);
    if (!io::File::Exists(json) || !io::File::Exists(signature)) {
      return std::nullopt;
    }
    stored.json = io::File::ReadAllText(json);
    stored.signature = io::File::ReadAllText(signature);
    return stored;
  } catch (const IOError&) {
    return std::nullopt;
  }
}

void PackageCache::WriteManifest(const std::string& package, const std::string& version,
                                 const std::string& json, const std::string& signature) {
  const std::string keepJson = PackageFiles::ManifestFileName(package, version);
  const std::string keepSignature = PackageFiles::SignatureFileName(package, version);
  // Until the version file is replaced, the active mark still names the previous version, whose
  // files are deleted only further down. A crash while moving from 1.0 to 1.1 therefore leaves 1.0
  // readable.
  WriteAtomically(manifests_ + "/" + keepJson, json);
  WriteAtomically(manifests_ + "/" + keepSignature, signature);
  WriteAtomically(manifests_ + "/" + PackageFiles::VersionFileName(package), version + "\n");
  // The underscore leaves the version file alone, as its name continues with a dot.
  const std::string prefix = package + "_";
  std::error_code error;
  // Collected first and removed afterwards, so the folder does not change while it is being
  // listed.
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(manifests_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name != keepJson && name != keepSignature &&
        (name.ends_with(".json") || name.ends_with(".sig"))) {
      stale.push_back(entry.path());
    }
  }
  for (const auto& path : stale) {
    // A file that cannot be removed stays until a later `WriteManifest` sweeps again.
    fs::remove(path, error);
  }
}

void PackageCache::DeleteManifest(const std::string& package, const std::string& version) {
  std::error_code error;
  fs::remove(manifests_ + "/" + PackageFiles::ManifestFileName(package, version), error);
  fs::remove(manifests_ + "/" + PackageFiles::SignatureFileName(package, version), error);
  const std::string versionFile = manifests_ + "/" + PackageFiles::VersionFileName(package);
  try {
    // The mark goes only when it names this version; another active version stays active. Text
    // that holds no valid version compares unequal and is kept, while a file that cannot be read
    // is removed below.
    if (io::File::Exists(versionFile) &&
        PackageFiles::ReadVersionText(io::File::ReadAllText(versionFile)) == version) {
      fs::remove(versionFile, error);
    }
  } catch (const IOError&) {
    fs::remove(versionFile, error);
  }
}

} // namespace engine::assets::detail
