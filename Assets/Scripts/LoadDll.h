#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/hotupdate/build_constants.h"
#include "engine/io/file_stream.h"

/// A file stream over a scrambled bundle file: every byte of the file is the bundle's byte XOR
/// `KEY`, so each block read hands back the bundle's own bytes, from any position. Everything
/// but the block read is the plain file stream's.
class BundleStream : public engine::io::FileStream {
public:
  /// The scramble key of every package bundle file; the content build uses the same byte.
  static constexpr std::uint8_t KEY = engine::hotupdate::BuildConstants::kBundleScrambleKey;

  /// Opens `path` exactly as a file stream with the same arguments does (and throws as it does).
  BundleStream(std::string path, engine::io::FileMode mode, engine::io::FileAccess access,
               engine::io::FileShare share);
  /// Opens `path` with the file stream's default access and sharing for `mode`.
  BundleStream(std::string path, engine::io::FileMode mode);

  /// Reads as the file stream does (up to `count` bytes at the position into
  /// `array[offset...]`, ArgumentError for a range outside `array`), then descrambles exactly the
  /// bytes read; the rest of `array` is left alone. Answers the bytes read, 0 at the end.
  [[nodiscard]] std::size_t Read(std::span<std::uint8_t> array, std::size_t offset,
                                 std::size_t count) override;
};

/// The start-up component of the start scene: switches logging off, has the persistent base
/// camera made and runs the two-step splash, after which it creates the update screen from the
/// built-in resource "NewUIUpdate" and hides the splash. It stays alive afterwards for the game
/// code, which uses its statics and public helpers.
class LoadDll : public engine::Behaviour {
public:
  /// Root of the splash; hidden once the update screen exists.
  std::shared_ptr<engine::SceneObject> SplashRoot;
  /// The splash picture shown second.
  std::shared_ptr<engine::SceneObject> Load1;
  /// The splash picture shown first.
  std::shared_ptr<engine::SceneObject> Load2;
  /// Part of the splash content; not read by the code.
  std::shared_ptr<engine::SceneObject> Logo;
  /// Part of the splash content; not read by the code.
  std::shared_ptr<engine::SceneObject> Bg;

  /// A byte offset of bundle files of the content build; nothing in the system reads it.
  static std::uint64_t offsetValue1;
  /// A byte offset of bundle files of the content build; nothing in the system reads it.
  static std::uint64_t offsetValue2;
  /// Where the bundle begins inside an offset bundle file of the launcher's bundle helper.
  static std::uint64_t offsetValue;

  /// Makes the splash's 2 s wait and takes the text decryption key and IV from the settings.
  LoadDll();

  /// The persistent data folder + "/AssetBundles/" + `name`: an updated copy of a bundle file.
  [[nodiscard]] static std::string GetAssetBundleUpdatePath(const std::string& name);
  /// The streaming data folder + "/AssetBundles/" + `name`: the copy built into the app.
  [[nodiscard]] static std::string GetAssetBundlePath(const std::string& name);
  /// The updated copy's path when that file exists, else the built-in one's (not checked).
  [[nodiscard]] static std::string GetAssetBundleRealPath(const std::string& name);

  /// Instantiates, at the scene root, the object template named after `name` in lower case (by
  /// the current culture) from the offset bundle file of that name + ".assetbundle", then unloads
  /// the bundle and keeps the objects. A missing or unreadable file does nothing (the engine logs
  /// it); a bundle without that object throws NullReferenceError and stays loaded.
  void LoadUIObjFromAbAssetBundle(const std::string& name);
  /// Does nothing.
  void LoadFontAssetBundleByOldAb();
  /// Decodes standard Base64 `cipherText`, decrypts it with DES (CBC, PKCS#7) with the settings'
  /// key and IV and answers the UTF-8 text (bad sequences become U+FFFD). FormatError for text
  /// that is not Base64; CryptoError for a length that is not a multiple of 8, bad padding (a
  /// wrong key or damaged data) or a missing (all-zero) key.
  [[nodiscard]] std::string unokmi(const std::string& cipherText);

protected:
  /// Logging off for the whole app, the base camera, then the splash routine (its first step
  /// runs inside this call).
  void Awake() override;
  /// Nothing to release.
  void OnDestroy() override {}

private:
  /// The splash: `Load2` for 2 s of game time, then `Load1` for 2 s, then the update screen.
  engine::Routine PlayLogoWait();

  // The DES key and initialisation vector of the text decryption helper, 8 bytes each. They come
  // from the settings ("desKey", "desIv") and are never built into the code nor logged; all zero
  // while the settings have none.
  static std::array<std::uint8_t, 8> aaaa;
  static std::array<std::uint8_t, 8> bbbb;

  // One wait of 2 s of game time, used by both splash steps.
  std::shared_ptr<engine::WaitForSeconds> wait2sec;
};
