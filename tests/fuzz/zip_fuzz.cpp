// ZIP archives as the first-install archive reads them: the central directory through a seekable
// stream, then every file entry's content through its entry stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/stream.h"
#include "engine/io/zip_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using engine::io::SeekOrigin;
using engine::io::Stream;
using engine::io::ZipReader;

// A read-only, seekable stream over the input bytes.
class InputStream final : public Stream {
public:
  explicit InputStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool CanRead() const override { return open_; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return open_; }
  std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t count) override {
    CheckRange(buffer.size(), offset, count);
    // position_ never exceeds the size, so the subtraction cannot wrap, and a read at the end
    // gives 0 bytes rather than an error. With 100 bytes and position 90, a request for 64 copies
    // 10.
    const std::size_t n = std::min(count, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n,
                buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    position_ += n;
    return n;
  }
  void Write(std::span<const std::uint8_t>, std::size_t, std::size_t) override {
    throw engine::NotImplementedError("read-only");
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                              : origin == SeekOrigin::Current ? Position()
                                                              : Length();
    // A target before the start is rejected by the setter before position_ changes. The result is
    // the position after clamping, not base + offset: with 100 bytes and position 80, seeking 50
    // from Current returns 100.
    Position(base + offset);
    return Position();
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
  void Position(std::int64_t value) override {
    if (value < 0) {
      throw engine::IOError("seek before the start");
    }
    // Clamping to the end keeps position_ within the size, which the subtraction in Read depends
    // on. The cast has to follow the test for negatives, because a negative value would become a
    // huge one.
    position_ = std::min(static_cast<std::size_t>(value), bytes_.size());
  }
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetLength(std::int64_t) override { throw engine::NotImplementedError("read-only"); }
  void Flush() override {}
  void Close() override { open_ = false; }

private:
  // A view of the fuzzer's buffer, not a copy, so the stream must not be read after the fuzz call
  // returns.
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool open_ = true;
};

// Past this many bytes an honest entry is left unread: its size is what its archive claims.
constexpr std::uint64_t kMaxRead = 16 * 1024 * 1024;

// Reads entry `index` and checks that it ends at its declared size; FormatError when the reader
// finds it damaged.
void ReadEntry(ZipReader& reader, std::int64_t index) {
  const auto& entry = reader.Entry(index);
  GC_FUZZ_CHECK(entry.index == index, "an entry knows its index");
  const auto stream = reader.OpenEntry(index);
  GC_FUZZ_CHECK(stream->Length() == static_cast<std::int64_t>(entry.size),
                "an entry stream's length is the entry's size");
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t total = 0;
  // With <=, an entry whose bytes have all arrived gets one more read, which must return 0; an
  // empty entry gets that read too. For a size of 100, reads of 100 and 0 pass, while 100 and 1
  // leave total at 101 and fail the check after the loop.
  while (total <= entry.size && total < kMaxRead) {
    const std::size_t n = stream->Read(buffer, 0, buffer.size());
    if (n == 0) {
      GC_FUZZ_CHECK(total == entry.size, "an entry that reads to its end has its declared size");
      return;
    }
    total += n;
  }
  // Also reached when total gets to kMaxRead, after 256 full reads of 64 KiB; such an entry is
  // checked against its upper bound only.
  GC_FUZZ_CHECK(total <= entry.size, "an entry never reads past its declared size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Optional, so that the reader can be built inside the try and still be used after it.
  std::optional<ZipReader> reader;
  try {
    reader.emplace(std::make_unique<InputStream>(std::span(data, size)));
  } catch (const engine::FormatError&) {
    return 0;
  }
  GC_FUZZ_CHECK(reader->Count() == static_cast<std::int64_t>(reader->Entries().size()),
                "the count is the number of entries");
  for (std::int64_t i = 0; i < reader->Count(); ++i) {
    if (reader->Entry(i).IsFile()) {
      // Damage ends the reading of this entry only; the loop goes on, so one bad entry does not
      // hide those behind it.
      try {
        ReadEntry(*reader, i);
      } catch (const engine::FormatError&) {
      }
    }
  }
  reader->Close();
  return 0;
}
