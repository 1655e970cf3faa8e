#include "tools/content-build/zip_writer.h"

#include <zip.h>

#include <cstdint>

#include "engine/core/errors.h"
#include "engine/io/file.h"

namespace content_build {

namespace {

// 2000-01-01 00:00:00 UTC: ZIP times start in 1980, and a build's archive must not depend on
// when it was made.
constexpr time_t kEntryTime = 946684800;

std::string ErrorText(zip_t* zip) {
  return zip_strerror(zip);
}

} // namespace

void WriteZip(const std::string& path, const std::vector<ZipInput>& files) {
  if (files.empty()) {
    // libzip writes no file for an archive without entries; an empty archive is only its end
    // record.
    static constexpr std::uint8_t kEndRecord[22] = {'P', 'K', 5, 6};
    engine::io::File::WriteAllBytes(path, kEndRecord);
    return;
  }
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw engine::IOError("cannot create archive '" + path + "': " + text);
  }
  auto fail = [&](const std::string& what) {
    std::string text = what + ": " + ErrorText(zip);
    zip_discard(zip);
    throw engine::IOError("cannot write archive '" + path + "': " + text);
  };
  for (const auto& file : files) {
    zip_source_t* source = zip_source_file(zip, file.sourcePath.c_str(), 0, -1);
    if (source == nullptr) {
      fail("cannot read '" + file.sourcePath + "'");
    }
    zip_int64_t index = zip_file_add(zip, file.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add '" + file.name + "'");
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(zip, at, kEntryTime, 0) != 0) {
      fail("cannot set up '" + file.name + "'");
    }
  }
  // The sources are read here, when the archive is written out.
  if (zip_close(zip) != 0) {
    fail("cannot finish");
  }
}

} // namespace content_build
