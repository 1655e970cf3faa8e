/*
 * Tests ZipReader and the entry streams it opens, mostly against archives that libzip writes into
 * a temporary folder. MakeZip builds an archive, OpenRead wraps it in a stream whose ownership
 * passes to the reader, and ReadAll drains an entry. The failure tests patch bytes of a good
 * archive or put a derived FileStream under the reader, then check the exception type and often
 * its message. NobodyHolds shows whether the reader still has the file open or has let go of it.
 */
#include "engine/io/zip_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/file_stream.h"
#include "tests/support/temp_dir.h"

namespace engine::io {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Missing content and empty content differ: std::nullopt makes a folder, while an empty string
// makes a file of zero bytes. The deflate flag has no effect on a folder.
struct Item {
  std::string name;
  std::optional<std::string> content; // none: a folder entry
  bool deflate = true;
};

// Writes an archive with libzip itself, entries in the order given.
void MakeZip(const std::string& path, const std::vector<Item>& items) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The ASSERT macros return from the function they stand in, so this helper has to return void.
  ASSERT_NE(zip, nullptr) << "libzip error " << error;
  for (const Item& item : items) {
    if (!item.content) {
      ASSERT_GE(zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << zip_strerror(zip);
      continue;
    }
    // The final 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so the
    // items must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, item.content->data(), item.content->size(), 0);
    ASSERT_NE(source, nullptr);
    // Once the file is added, the archive owns the source, so it is not freed here.
    const zip_int64_t index = zip_file_add(zip, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(zip);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                       item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0),
              0);
  }
  // The entries are compressed and written at this point, so errors in doing that surface here and
  // not at the calls above.
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

std::unique_ptr<Stream> OpenRead(const std::string& path) {
  return std::make_unique<FileStream>(path, FileMode::Open, FileAccess::Read);
}

std::string ReadAll(Stream& stream) {
  std::string text;
  std::vector<std::uint8_t> block(1000);
  // A result of 0 means the end; a shorter block than asked for is simply appended and reading
  // goes on. Errors arrive as exceptions and pass through to the test.
  for (std::size_t n; (n = stream.Read(block, 0, block.size())) != 0;) {
    text.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return text;
}

// Whether a stream that refuses sharing can open the file, i.e. no other stream holds it.
bool NobodyHolds(const std::string& path) {
  try {
    FileStream probe(path, FileMode::Open, FileAccess::Read, FileShare::None);
    return true;
  } catch (const IOError&) {
    return false;
  }
}

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

TEST(ZipReaderTest, ListsEntriesInArchiveOrderAndReadsTheirContent) {
  TempDir dir;
  const std::string path = dir.File("Game.zip");
  // 23 bytes repeated 20000 times make 460000 bytes, regular enough to deflate to less than the
  // tenth that is checked below.
  const std::string big = Repeated("bundle data 0123456789 ", 20000);
  // The order matters, because the size checks after the loop refer to entries 1 and 2 by index.
  // The list mixes folders, a large deflated file, a stored one, an empty one and a name with
  // multi-byte UTF-8 characters.
  const std::vector<Item> items = {
      {"CacheFiles/", std::nullopt},
      {"CacheFiles/a/bundle.bin", big},
      {"readme.txt", std::string("stored, not compressed"), false},
      {"empty.txt", std::string()},
      {"\xE6\x96\x87\xE4\xBB\xB6/\xE6\x95\xB0\xE6\x8D\xAE.txt", std::string("utf-8 name")},
      {"z/", std::nullopt},
  };
  MakeZip(path, items);

  ZipReader reader(OpenRead(path));
  ASSERT_EQ(reader.Count(), static_cast<std::int64_t>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ZipEntry& entry = reader.Entry(static_cast<std::int64_t>(i));
    SCOPED_TRACE(items[i].name);
    EXPECT_EQ(entry.index, static_cast<std::int64_t>(i));
    EXPECT_EQ(entry.name, items[i].name);
    EXPECT_EQ(entry.IsDirectory(), !items[i].content.has_value());
    EXPECT_EQ(entry.IsFile(), items[i].content.has_value());
    if (!items[i].content) {
      continue;
    }
    EXPECT_EQ(entry.size, items[i].content->size());
    auto content = reader.OpenEntry(entry.index);
    EXPECT_TRUE(content->CanRead());
    EXPECT_FALSE(content->CanSeek());
    EXPECT_FALSE(content->CanWrite());
    // Length and Position work although the stream cannot seek: the length is the entry's size,
    // and the position counts what was read.
    EXPECT_EQ(content->Length(), static_cast<std::int64_t>(entry.size));
    EXPECT_EQ(ReadAll(*content), *items[i].content);
    EXPECT_EQ(content->Position(), static_cast<std::int64_t>(entry.size));
  }
  EXPECT_LT(reader.Entry(1).compressedSize, reader.Entry(1).size / 10) << "deflated";
  EXPECT_EQ(reader.Entry(2).compressedSize, reader.Entry(2).size) << "stored";
  EXPECT_EQ(reader.Entries().size(), items.size());
  // Valid indexes run from 0 to Count() - 1, so -1 and Count() are the nearest wrong ones on
  // either side.
  EXPECT_THROW((void)reader.Entry(-1), ArgumentError);
  EXPECT_THROW((void)reader.Entry(reader.Count()), ArgumentError);
}

TEST(ZipReaderTest, EntryStreamsCopyIntoFilesAndRefuseSeeking) {
  TempDir dir;
  const std::string path = dir.File("a.zip");
  const std::string data = Repeated("xyz", 70000);
  MakeZip(path, {{"f.bin", data}});
  ZipReader reader(OpenRead(path));
  auto content = reader.OpenEntry(0);
  // Even a move to the position where the stream already stands is refused. Nothing has been read
  // yet, so the copy further down must still deliver the whole content.
  EXPECT_THROW(content->Seek(0, SeekOrigin::Begin), NotImplementedError);
  EXPECT_THROW(content->Position(0), NotImplementedError);
  std::uint8_t byte = 0;
  EXPECT_THROW(content->Write(std::span(&byte, 1), 0, 1), NotImplementedError);
  FileStream target(dir.File("out.bin"), FileMode::Create, FileAccess::Write);
  content->CopyTo(target);
  target.Close();
  content->Close();
  // Closing a second time must do nothing and must not throw.
  content->Close();
  EXPECT_EQ(ReadFile(dir.File("out.bin")), data);
}

TEST(ZipReaderTest, AnEmptyArchiveHasNoEntries) {
  TempDir dir;
  const std::string path = dir.File("empty.zip");
  // Just the end-of-central-directory record: libzip writes no file for an empty archive.
  WriteFile(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  ZipReader reader(OpenRead(path));
  EXPECT_EQ(reader.Count(), 0);
  EXPECT_TRUE(reader.Entries().empty());
}

// A file stream whose reads fail while `fail` is set, as when the disk goes away.
class FailingStream : public FileStream {
public:
  FailingStream(const std::string& path, const bool& fail)
      : FileStream(path, FileMode::Open, FileAccess::Read), fail_(fail) {}
  std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t count) override {
    if (fail_) {
      throw IOError("the disk is gone");
    }
    return FileStream::Read(buffer, offset, count);
  }

private:
  // Held by reference so that the test can switch failure on and off after the stream has been
  // moved into a reader. The bool must outlive the stream.
  const bool& fail_;
};

TEST(ZipReaderTest, DamagedArchivesFailToOpenOrReadWithLibzipsReasonAndReleaseTheFile) {
  TempDir dir;
  const std::string goodPath = dir.File("good.zip");
  MakeZip(goodPath, {{"a.txt", Repeated("a", 5000)}, {"b.txt", std::string("b")}});
  const std::string good = ReadFile(goodPath);
  // The first match for either signature belongs to a.txt, the first entry, so the patches below
  // damage that entry's headers.
  const std::size_t local = good.find(std::string("PK\x03\x04", 4));
  const std::size_t central = good.find(std::string("PK\x01\x02", 4));
  // The good archive with the little-endian field of `width` bytes at `at` set to `value`.
  const auto with = [&good](std::size_t at, std::uint64_t value, std::size_t width) {
    std::string bytes = good;
    for (std::size_t i = 0; i < width; ++i) {
      // The lowest byte goes first: 60000 is 0xEA60, so a width of 2 writes 0x60 and then 0xEA.
      bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
  };
  std::string badDirectory = good;
  // This breaks the signature of the first directory record but leaves the end record intact, so
  // the directory can still be located.
  badDirectory.replace(central, 2, "XX");

  // The patches hit fields of the ZIP headers: central + 20 is the compressed size, where
  // 0xFFFFFFFF says that the real value is in a zip64 extra field; central + 42 is the offset of
  // the local header; local + 28 is the length of the extra field, and 60000 there pushes the
  // start of the data beyond the end of this small archive.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", Repeated("this is not an archive ", 100)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"central directory damaged", badDirectory},
      {"zip64 sizes without their extra field", with(central + 20, 0xFFFFFFFF, 4)},
      {"local header past the end", with(central + 42, good.size() + 1000, 4)},
      {"entry data past the end", with(local + 28, 60000, 2)},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    const std::string path = dir.File(std::string(label) + ".zip");
    WriteFile(path, bytes);
    try {
      // Some damage shows when the archive is opened and some only when an entry is read, so one
      // try block covers both. The reader lives inside it and is gone before the file is probed
      // below.
      ZipReader reader(OpenRead(path));
      for (std::int64_t i = 0; i < reader.Count(); ++i) {
        (void)ReadAll(*reader.OpenEntry(i));
      }
      ADD_FAILURE() << "read a damaged archive";
    } catch (const FormatError& e) {
      // The reader is given no path, only a stream, so the path in the message has to come from
      // that stream.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("archive"), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a FormatError: " << e.what();
    }
    EXPECT_TRUE(NobodyHolds(path)) << "the reader closes its stream when opening fails";
  }

  // A stream that fails is an I/O error, not a damaged archive.
  bool fail = true;
  // With the flag set from the start, the constructor itself must throw; the reader after it opens
  // normally and meets the failure only when an entry is read.
  EXPECT_THROW(ZipReader(std::make_unique<FailingStream>(goodPath, fail)), IOError);
  fail = false;
  ZipReader reader(std::make_unique<FailingStream>(goodPath, fail));
  fail = true;
  try {
    (void)ReadAll(*reader.OpenEntry(0));
    ADD_FAILURE() << "read through a failing stream";
  } catch (const IOError& e) {
    // The text thrown inside Read must survive the way through libzip and reach the caller.
    EXPECT_NE(std::string(e.what()).find("the disk is gone"), std::string::npos) << e.what();
  }
}

TEST(ZipReaderTest, DamagedContentFailsTheReadWithACrcError) {
  TempDir dir;
  const std::string path = dir.File("crc.zip");
  const std::string payload = Repeated("PAYLOAD!", 100);
  // Stored without compression, the payload appears in the archive byte for byte and can be found
  // by a plain search.
  MakeZip(path, {{"p.bin", payload, false}});
  std::string bytes = ReadFile(path);
  // Position 300 is the fifth character of a repeat (300 % 8 = 4), so O becomes o. The length
  // stays the same, which leaves the checksum as the way to notice the change.
  bytes[bytes.find(payload) + 300] ^= 0x20;
  WriteFile(path, bytes);

  ZipReader reader(OpenRead(path));
  auto content = reader.OpenEntry(0);
  try {
    (void)ReadAll(*content);
    ADD_FAILURE() << "damaged content was read without an error";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("p.bin"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
  }
}

// Makes the only entry of the archive at `path` declare `size` bytes, in its local header and in
// the central directory, as a hostile archive may.
void DeclareSize(const std::string& path, std::uint32_t size) {
  std::string bytes = ReadFile(path);
  const auto put = [&](std::size_t at) {
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i) {
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  };
  const auto local = bytes.find(std::string("PK\x03\x04", 4));
  const auto central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // The uncompressed size sits at offset 22 of the local header and at offset 24 of the directory
  // record. Both are changed so that the two agree and the mismatch lies between the declared size
  // and the data.
  put(local + 22);
  put(central + 24);
  WriteFile(path, bytes);
}

TEST(ZipReaderTest, ContentThatPassesOrFallsShortOfItsDeclaredSizeFailsTheRead) {
  TempDir dir;
  const std::string content(1 << 20, '\0'); // deflates to about a thousandth of that
  struct Case {
    const char* name;
    std::uint32_t declared;
    const char* says;
  };
  // The content is 1048576 bytes long, so one declared size is far too small and the other,
  // 2097152, is twice too large.
  const Case cases[] = {
      {"inflates past", 10, "longer than its declared 10 bytes"},
      {"inflates short", 2 << 20, "ends after 1048576 of its declared 2097152 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".zip");
    MakeZip(path, {{"z.bin", content}});
    DeclareSize(path, c.declared);

    ZipReader reader(OpenRead(path));
    // Opening succeeds and reports the declared size as it stands; the mismatch comes to light
    // only on reading.
    ASSERT_EQ(reader.Entry(0).size, c.declared);
    auto stream = reader.OpenEntry(0);
    // The block is much larger than the 10 declared bytes, so a read has room to return too much
    // if the reader does not hold it back.
    std::vector<std::uint8_t> block(65536);
    // Counts the bytes returned before the exception, because a caller may already have used them
    // by then.
    std::uint64_t handedOut = 0;
    try {
      for (std::size_t n; (n = stream->Read(block, 0, block.size())) != 0;) {
        handedOut += n;
      }
      ADD_FAILURE() << "read to the end without an error";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("z.bin"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_LE(handedOut, c.declared) << "bytes past the declared size were handed out";
  }
}

TEST(ZipReaderTest, OwnsItsStreamAndEndsEntryStreamsWhenItCloses) {
  TempDir dir;
  const std::string path = dir.File("own.zip");
  MakeZip(path, {{"a.txt", std::string("alpha")}, {"b.txt", std::string("beta")}});

  ZipReader reader(OpenRead(path));
  EXPECT_FALSE(NobodyHolds(path)) << "the reader keeps its stream open";
  // After the move the old reader reports that it is closed, and the new one owns the stream.
  ZipReader moved = std::move(reader);
  EXPECT_FALSE(reader.IsOpen());
  ASSERT_TRUE(moved.IsOpen());
  auto alpha = moved.OpenEntry(0);
  auto beta = moved.OpenEntry(1);
  EXPECT_EQ(ReadAll(*beta), "beta");
  // One entry stream is destroyed before the reader closes, while alpha stays alive past it, so
  // both orders of release are covered.
  beta.reset();

  moved.Close();
  moved.Close();
  EXPECT_TRUE(NobodyHolds(path)) << "closing the reader closes the stream";
  EXPECT_FALSE(alpha->CanRead());
  std::uint8_t buffer[8];
  // An entry stream that outlives its reader must fail with an exception instead of touching the
  // closed archive.
  EXPECT_THROW((void)alpha->Read(buffer, 0, 8), InvalidOperationError);
  EXPECT_THROW((void)moved.Count(), InvalidOperationError);
  EXPECT_THROW((void)moved.OpenEntry(0), InvalidOperationError);

  { ZipReader scoped(OpenRead(path)); }
  EXPECT_TRUE(NobodyHolds(path)) << "destroying the reader closes the stream";
}

// A stream that keeps the archive scrambled on disk, as a derived file stream may.
class XorStream : public FileStream {
public:
  explicit XorStream(const std::string& path)
      : FileStream(path, FileMode::Open, FileAccess::Read) {}
  std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t count) override {
    ++reads;
    const std::size_t n = FileStream::Read(buffer, offset, count);
    for (std::size_t i = 0; i < n; ++i) {
      // Just the n bytes that were read are changed, starting at offset; the rest of the buffer
      // belongs to the caller. XOR with the same value undoes itself, so P (0x50) is kept on disk
      // as 0x0A and comes back as P.
      buffer[offset + i] ^= 0x5A;
    }
    return n;
  }
  int reads = 0;
};

TEST(ZipReaderTest, ReadsThroughTheStreamsOwnReadSoDerivedStreamsCanTransformBytes) {
  TempDir dir;
  const std::string plainPath = dir.File("plain.zip");
  const std::string data = Repeated("scrambled ", 10000);
  MakeZip(plainPath, {{"dir/", std::nullopt}, {"dir/x.txt", data}});
  std::string bytes = ReadFile(plainPath);
  for (char& c : bytes) {
    c = static_cast<char>(c ^ 0x5A);
  }
  const std::string path = dir.File("scrambled.zip");
  WriteFile(path, bytes);
  EXPECT_THROW(ZipReader(OpenRead(path)), FormatError) << "unreadable without the transform";

  auto stream = std::make_unique<XorStream>(path);
  // The reader takes the ownership, so this pointer stays valid only as long as the reader keeps
  // the stream.
  XorStream* raw = stream.get();
  ZipReader reader(std::move(stream));
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.Entry(1).name, "dir/x.txt");
  EXPECT_EQ(ReadAll(*reader.OpenEntry(1)), data);
  // Shows that the bytes went through the overridden Read and that the file was not opened by some
  // other way.
  EXPECT_GT(raw->reads, 0);
}

TEST(ZipReaderTest, RefusesStreamsItCannotReadAndSeek) {
  TempDir dir;
  EXPECT_THROW(ZipReader(nullptr), ArgumentError);
  EXPECT_THROW(ZipReader(std::make_unique<FileStream>(dir.File("w.zip"), FileMode::Create,
                                                      FileAccess::Write)),
               ArgumentError);
  // The refused stream had already been handed over, so it must be closed as well.
  EXPECT_TRUE(NobodyHolds(dir.File("w.zip")));
}

} // namespace
} // namespace engine::io
