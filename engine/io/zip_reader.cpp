#include "engine/io/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "engine/core/errors.h"
#include "engine/io/file_stream.h"

namespace engine::io {

class ZipEntryStream;

namespace detail {

// State shared by the reader and its entry streams, so that an entry stream that outlives
// the reader fails cleanly instead of touching a freed archive.
struct ZipArchive {
  std::unique_ptr<Stream> stream;
  std::string name;
  zip_t* zip = nullptr;
  zip_error_t sourceError{};
  // What the stream threw inside a libzip callback; exceptions cannot cross libzip.
  std::string streamFailure;
  std::vector<ZipEntryStream*> openEntries;

  ZipArchive() { zip_error_init(&sourceError); }
  ~ZipArchive() { zip_error_fini(&sourceError); }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
};

} // namespace detail

namespace {

// Whether libzip's error is the stream's own failure, which the source callback reports as a
// read or seek error with EIO, or a lack of memory. Every other error comes from what the
// archive's bytes say (an offset past its end, sizes that call for an extra field it lacks, ...).
bool IsStreamError(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  return code == ZIP_ER_MEMORY ||
         ((code == ZIP_ER_READ || code == ZIP_ER_SEEK) && zip_error_code_system(error) == EIO);
}

// Throws the error that libzip reported, with its text and what the stream threw, if anything.
[[noreturn]] void ThrowZipError(detail::ZipArchive& archive, zip_error_t* error,
                                const std::string& what) {
  std::string message = what + ": " + zip_error_strerror(error);
  if (!archive.streamFailure.empty()) {
    message += " (" + std::exchange(archive.streamFailure, {}) + ")";
  }
  if (IsStreamError(error)) {
    throw IOError(message);
  }
  throw FormatError(message);
}

// libzip's view of our stream: a read-only, seekable source.
zip_int64_t SourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto& archive = *static_cast<detail::ZipArchive*>(userdata);
  Stream& stream = *archive.stream;
  try {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
      stream.Position(0);
      return 0;
    case ZIP_SOURCE_READ: {
      const std::span<std::uint8_t> buffer(static_cast<std::uint8_t*>(data), length);
      return static_cast<zip_int64_t>(stream.Read(buffer, 0, buffer.size()));
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      // The reader closes the stream itself, after libzip is done with it.
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &archive.sourceError);
      if (st == nullptr) {
        return -1;
      }
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(stream.Length());
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&archive.sourceError, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t target = zip_source_seek_compute_offset(
          static_cast<zip_uint64_t>(stream.Position()), static_cast<zip_uint64_t>(stream.Length()),
          data, length, &archive.sourceError);
      if (target < 0) {
        // An offset in the archive points outside it; libzip would call it an invalid argument.
        zip_error_set(&archive.sourceError, ZIP_ER_INCONS, 0);
        return -1;
      }
      stream.Position(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return stream.Position();
    case ZIP_SOURCE_ACCEPT_EMPTY:
      // A file of no bytes is not an archive (an empty archive still has its end record).
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
      zip_error_set(&archive.sourceError, ZIP_ER_OPNOTSUPP, 0);
      return -1;
    }
  } catch (const std::exception& e) {
    archive.streamFailure = e.what();
    zip_error_set(&archive.sourceError, cmd == ZIP_SOURCE_SEEK ? ZIP_ER_SEEK : ZIP_ER_READ, EIO);
    return -1;
  }
}

} // namespace

// Decompressed content of one entry, read straight through zip_fread into the caller's buffer.
class ZipEntryStream final : public Stream {
public:
  ZipEntryStream(std::shared_ptr<detail::ZipArchive> archive, zip_file_t* file, ZipEntry entry)
      : archive_(std::move(archive)), file_(file), entry_(std::move(entry)) {
    archive_->openEntries.push_back(this);
  }
  ~ZipEntryStream() override { Detach(); }

  [[nodiscard]] bool CanRead() const override { return file_ != nullptr; }
  [[nodiscard]] bool CanWrite() const override { return false; }
  [[nodiscard]] bool CanSeek() const override { return false; }

  [[nodiscard]] std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset,
                                 std::size_t count) override {
    CheckRange(buffer.size(), offset, count);
    CheckOpen();
    if (count == 0) {
      return 0;
    }
    // The archive's declared size is not trusted: asking for one byte more than is left shows an
    // entry that inflates past it before more than that byte is handed out.
    const auto left = entry_.size - static_cast<std::uint64_t>(position_);
    const std::size_t ask = left < count ? static_cast<std::size_t>(left) + 1 : count;
    const zip_int64_t n = zip_fread(file_, buffer.data() + offset, ask);
    if (n < 0) {
      ThrowZipError(*archive_, zip_file_get_error(file_), What());
    }
    const auto got = static_cast<std::uint64_t>(n);
    if (got > left) {
      throw FormatError(What() + ": the content is longer than its declared " +
                        std::to_string(entry_.size) + " bytes");
    }
    if (got == 0 && left > 0) {
      throw FormatError(What() + ": the content ends after " + std::to_string(position_) +
                        " of its declared " + std::to_string(entry_.size) + " bytes");
    }
    position_ += n;
    return static_cast<std::size_t>(n);
  }
  void Write(std::span<const std::uint8_t>, std::size_t, std::size_t) override {
    throw NotImplementedError("Stream does not support writing.");
  }
  std::int64_t Seek(std::int64_t, SeekOrigin) override {
    throw NotImplementedError("Stream does not support seeking.");
  }
  [[nodiscard]] std::int64_t Position() const override {
    CheckOpen();
    return position_;
  }
  void Position(std::int64_t) override {
    throw NotImplementedError("Stream does not support seeking.");
  }
  [[nodiscard]] std::int64_t Length() const override {
    CheckOpen();
    return static_cast<std::int64_t>(entry_.size);
  }
  void SetLength(std::int64_t) override {
    throw NotImplementedError("Stream does not support seeking.");
  }
  void Flush() override {}
  void Close() override { Detach(); }

  // Closes the libzip file; called by Close and by the reader when the archive closes first.
  void Detach() noexcept {
    if (file_ == nullptr) {
      return;
    }
    zip_fclose(std::exchange(file_, nullptr));
    auto& open = archive_->openEntries;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
  }

private:
  [[nodiscard]] std::string What() const {
    return "Cannot read '" + entry_.name + "' in archive '" + archive_->name + "'";
  }

  void CheckOpen() const {
    if (file_ == nullptr) {
      throw InvalidOperationError("Cannot access a closed stream: '" + entry_.name + "'");
    }
  }

  std::shared_ptr<detail::ZipArchive> archive_;
  zip_file_t* file_;
  ZipEntry entry_;
  std::int64_t position_ = 0;
};

ZipReader::ZipReader(std::unique_ptr<Stream> stream) {
  if (stream == nullptr) {
    throw ArgumentError("Value cannot be null: stream");
  }
  auto archive = std::make_shared<detail::ZipArchive>();
  const auto* file = dynamic_cast<const FileStream*>(stream.get());
  archive->name = file != nullptr ? file->Name() : "<stream>";
  archive->stream = std::move(stream);
  if (!archive->stream->CanRead() || !archive->stream->CanSeek()) {
    throw ArgumentError("The archive stream must be readable and seekable: '" + archive->name +
                        "'");
  }
  const std::string what = "Cannot open archive '" + archive->name + "'";

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(SourceCallback, archive.get(), &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    throw IOError(what + ": out of memory");
  }
  archive->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive->zip == nullptr) {
    // On failure the source stays ours to free.
    zip_source_free(source);
    struct Fini {
      zip_error_t* e;
      ~Fini() { zip_error_fini(e); }
    } fini{&error};
    ThrowZipError(*archive, &error, what);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
  entries_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      const std::string text = zip_strerror(archive->zip);
      zip_discard(archive->zip);
      throw FormatError(what + ": entry " + std::to_string(i) + ": " + text);
    }
    ZipEntry& entry = entries_.emplace_back();
    entry.index = i;
    entry.name = st.name;
    entry.size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
  }
  archive_ = std::move(archive);
}

ZipReader::~ZipReader() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the descriptor is released regardless.
  }
}

ZipReader::ZipReader(ZipReader&& other) noexcept = default;

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {
      // As in the destructor.
    }
    archive_ = std::move(other.archive_);
    entries_ = std::move(other.entries_);
  }
  return *this;
}

bool ZipReader::IsOpen() const {
  return archive_ != nullptr;
}

std::int64_t ZipReader::Count() const {
  return static_cast<std::int64_t>(Entries().size());
}

const std::vector<ZipEntry>& ZipReader::Entries() const {
  if (archive_ == nullptr) {
    throw InvalidOperationError("The ZIP archive is closed.");
  }
  return entries_;
}

const ZipEntry& ZipReader::Entry(std::int64_t index) const {
  const auto& entries = Entries();
  if (index < 0 || index >= static_cast<std::int64_t>(entries.size())) {
    throw ArgumentError("Index was out of range: " + std::to_string(index));
  }
  return entries[static_cast<std::size_t>(index)];
}

std::unique_ptr<Stream> ZipReader::OpenEntry(std::int64_t index) {
  const ZipEntry& entry = Entry(index);
  zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    ThrowZipError(*archive_, zip_get_error(archive_->zip),
                  "Cannot open '" + entry.name + "' in archive '" + archive_->name + "'");
  }
  return std::make_unique<ZipEntryStream>(archive_, file, entry);
}

void ZipReader::Close() {
  if (archive_ == nullptr) {
    return;
  }
  const std::shared_ptr<detail::ZipArchive> archive = std::move(archive_);
  entries_.clear();
  // Entry files belong to the archive: end them before libzip frees it.
  while (!archive->openEntries.empty()) {
    archive->openEntries.back()->Detach();
  }
  zip_discard(std::exchange(archive->zip, nullptr));
  archive->stream->Close();
}

} // namespace engine::io
