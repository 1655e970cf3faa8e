#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine::hotupdate {

/// A code module: a shared library loaded from its bytes. Loading writes the bytes to an
/// in-memory file, has the dynamic loader map it, then runs the module's entry
/// (`GcModuleRegister`, see module_entry.h), which registers its component types. The module
/// links the engine's shared libraries, so it shares their statics with the app. A loaded module
/// stays loaded for the rest of the process; the object is only a view of it. Main thread only.
class CodeModule {
  struct Key {};

public:
  /// Loads the module image `bytes` and runs its entry; `name` names it in error texts and in
  /// the process's memory map. Bytes that a module was already loaded from give that module
  /// again without running its entry a second time. FormatError with the dynamic loader's reason
  /// for bytes that are not a loadable shared library or a library without the entry; IOError
  /// when the in-memory file cannot be made; an exception thrown by the entry passes through.
  static std::shared_ptr<CodeModule> Load(std::span<const std::uint8_t> bytes,
                                          const std::string& name = "module");
  /// Every module loaded so far, in load order.
  [[nodiscard]] static std::vector<std::shared_ptr<CodeModule>> Loaded();

  /// Internal: use `Load`.
  CodeModule(Key, std::string name, std::string digest, void* handle);
  CodeModule(const CodeModule&) = delete;
  CodeModule& operator=(const CodeModule&) = delete;

  /// The name given to `Load`.
  [[nodiscard]] const std::string& Name() const { return name_; }
  /// The lower-case hexadecimal SHA-256 of the bytes it was loaded from.
  [[nodiscard]] const std::string& Digest() const { return digest_; }
  /// The address of the exported symbol `symbol`, or null when the module has none.
  [[nodiscard]] void* FindSymbol(const std::string& symbol) const;

private:
  std::string name_;
  std::string digest_;
  void* handle_; // never closed: registered types point into the module's code
};

} // namespace engine::hotupdate
