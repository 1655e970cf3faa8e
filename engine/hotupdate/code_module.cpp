/*
 * Turns the bytes of a shared library into a loaded module and remembers it by the digest of those
 * bytes. A load first looks for an earlier module with the same digest; failing that, it writes
 * the bytes to an in-memory file, opens it through its /proc path, finds the entry and runs it.
 * The registry is filled only after the entry returns, so a load that throws is not recorded.
 */
#include "engine/hotupdate/code_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "engine/core/errors.h"
#include "engine/hotupdate/module_entry.h"
#include "engine/io/sha256.h"

namespace engine::hotupdate {

namespace {

struct Registry {
  std::vector<std::shared_ptr<CodeModule>> modules;
  std::map<std::string, std::shared_ptr<CodeModule>> byDigest;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Closes the descriptor when the scope ends, so a failed write or open does not leak it. After
// Keep the stored value is -1 and the descriptor stays open.
class FdGuard {
public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  [[nodiscard]] int Get() const { return fd_; }
  void Keep() { fd_ = -1; }

private:
  int fd_;
};

// A write may take fewer bytes than asked, so the span shrinks by the count returned: if 4 of 10
// bytes go out, the next call offers the other 6. An interrupted call is repeated with the span
// unchanged.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw IOError("code module '" + name +
                    "': cannot write its in-memory file: " + std::strerror(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

std::string LoaderError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

} // namespace

CodeModule::CodeModule(Key, std::string name, std::string digest, void* handle)
    : name_(std::move(name)), digest_(std::move(digest)), handle_(handle) {}

std::shared_ptr<CodeModule> CodeModule::Load(std::span<const std::uint8_t> bytes,
                                             const std::string& name) {
  if (bytes.empty()) {
    throw FormatError("code module '" + name + "' cannot be loaded: the image is empty");
  }
  // The key is the content, not the name: the same bytes under a second name give the first
  // module, which keeps its first name.
  auto digest = io::Sha256::HashHex(bytes);
  auto& registry = TheRegistry();
  if (auto it = registry.byDigest.find(digest); it != registry.byDigest.end()) {
    return it->second;
  }

  // MFD_CLOEXEC: the file must not leak into child processes.
  int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) {
    throw IOError("code module '" + name +
                  "': cannot make an in-memory file: " + std::strerror(errno));
  }
  FdGuard guard(fd);
  WriteAll(fd, bytes, name);

  std::string path = "/proc/self/fd/" + std::to_string(guard.Get());
  ::dlerror();
  // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a later
  // call. RTLD_LOCAL keeps the module's symbols out of the global scope, where every module would
  // offer the same entry name.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw FormatError("code module '" + name + "' cannot be loaded: " + LoaderError());
  }
  // The loader knows a library by the path it was opened by and hands out the loaded one for
  // the same path again; the descriptor stays open so that no later module gets its number.
  guard.Keep();
  ::dlerror();
  void* entry = ::dlsym(handle, kModuleEntryName);
  if (entry == nullptr) {
    // Not closed: its static constructors have run and may have left references to its code.
    throw FormatError("code module '" + name + "' exports no " + kModuleEntryName + " entry");
  }
  auto module = std::make_shared<CodeModule>(Key{}, name, digest, handle);
  reinterpret_cast<ModuleEntry>(entry)();
  registry.modules.push_back(module);
  registry.byDigest.emplace(std::move(digest), module);
  return module;
}

std::vector<std::shared_ptr<CodeModule>> CodeModule::Loaded() {
  return TheRegistry().modules;
}

void* CodeModule::FindSymbol(const std::string& symbol) const {
  return ::dlsym(handle_, symbol.c_str());
}

} // namespace engine::hotupdate
