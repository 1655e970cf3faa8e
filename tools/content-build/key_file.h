#pragma once

#include <string>

#include "engine/assets/package_signature.h"

namespace content_build {

/// Reads the private key file at `path` (64 hex digits, as `WriteKeyFiles` writes it).
/// FileNotFoundError, IOError, or FormatError naming the file when it holds no key.
[[nodiscard]] engine::assets::SigningKey ReadKeyFile(const std::string& path);

/// Writes `key` to `path` (mode 0600) and its public key to `path` + ".pub" (mode 0644), each as
/// 64 hex digits and a line feed; the public key's text is what the settings'
/// "packagePublicKey" takes. IOError when either file exists already (a key is never
/// overwritten) or cannot be written; then neither file is left.
void WriteKeyFiles(const std::string& path, const engine::assets::SigningKey& key);

} // namespace content_build
