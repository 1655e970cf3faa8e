/*
 * Plays the splash, then hands over to the update screen, and offers helpers for finding bundles,
 * creating objects from them and decrypting text. Awake starts the splash as a routine that
 * resumes after each wait. Loading a UI object goes through the path helpers, so an updated bundle
 * replaces the built-in one without the caller knowing. The constructor fills static key arrays
 * that the decryption helper reads later. BundleStream stands apart: nothing else here opens one.
 */
#include "Assets/Scripts/LoadDll.h"

#include <algorithm>
#include <utility>

#include "Assets/Scripts/AOTScript/Framework/BaseCameraMgr.h"
#include "Assets/Scripts/LauncherDetail.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/scramble.h"
#include "engine/content/object_template.h"
#include "engine/content/resources.h"
#include "engine/core/application.h"
#include "engine/core/culture.h"
#include "engine/core/logger.h"
#include "engine/core/settings.h"
#include "engine/core/utf8.h"
#include "engine/io/base64.h"
#include "engine/io/des.h"
#include "engine/io/file.h"

using launcher::detail::Live;

BundleStream::BundleStream(std::string path, engine::io::FileMode mode,
                           engine::io::FileAccess access, engine::io::FileShare share)
    : FileStream(std::move(path), mode, access, share) {}

BundleStream::BundleStream(std::string path, engine::io::FileMode mode)
    : FileStream(std::move(path), mode) {}

std::size_t BundleStream::Read(std::span<std::uint8_t> array, std::size_t offset,
                               std::size_t count) {
  const std::size_t n = FileStream::Read(array, offset, count);
  // The base read runs first because only it knows how many bytes arrived. With count 100 and 40
  // bytes left, n is 40 and just those 40 are XORed; going further would alter bytes the caller
  // already had there.
  engine::assets::XorBytes(array.subspan(offset, n), KEY);
  return n;
}

std::uint64_t LoadDll::offsetValue1 = engine::hotupdate::BuildConstants::kOffsetBundleOffset;
std::uint64_t LoadDll::offsetValue2 = engine::hotupdate::BuildConstants::kOffsetBundleOffset;
// This is the one offset passed to the bundle loader. It is a mutable static, so assigning it
// affects every later load.
std::uint64_t LoadDll::offsetValue = engine::hotupdate::BuildConstants::kOffsetBundleOffset;
std::array<std::uint8_t, 8> LoadDll::aaaa{};
std::array<std::uint8_t, 8> LoadDll::bbbb{};

namespace {

// The settings hold the key and IV as 8 ASCII characters (or nothing).
void CopyKey(const std::string& text, std::array<std::uint8_t, 8>& out) {
  // The arrays are static and outlive an instance, so clearing first drops what an earlier LoadDll
  // stored. Text of any length but 8 is then ignored whole, never cut or padded.
  out.fill(0);
  if (text.size() == out.size()) {
    std::copy(text.begin(), text.end(), out.begin());
  }
}

} // namespace

LoadDll::LoadDll()
    : wait2sec(std::make_shared<engine::WaitForSeconds>(engine::WaitForSeconds{2.0f})) {
  const auto& settings = engine::Settings::Current();
  CopyKey(settings.DesKey(), aaaa);
  CopyKey(settings.DesIv(), bbbb);
}

void LoadDll::Awake() {
  engine::Logger::Enabled(false);
  static_cast<void>(BaseCameraMgr::CreateBaseCamera());
  static_cast<void>(StartRoutine(PlayLogoWait()));
}

engine::Routine LoadDll::PlayLogoWait() {
  Live(Load1, "Load1").SetActive(false);
  Live(Load2, "Load2").SetActive(true);
  co_yield wait2sec;
  // The references are checked again after the wait, since the objects may have been destroyed
  // during those two seconds.
  Live(Load1, "Load1").SetActive(true);
  Live(Load2, "Load2").SetActive(false);
  co_yield wait2sec;
  // The update screen is created before the splash root is hidden, so the splash covers the screen
  // until its successor exists.
  static_cast<void>(engine::content::Instantiate(engine::content::Resources::Load("NewUIUpdate")));
  Live(SplashRoot, "SplashRoot").SetActive(false);
}

// ---- Helpers for the game code ----

std::string LoadDll::GetAssetBundleUpdatePath(const std::string& name) {
  return engine::Application::PersistentDataPath() + "/AssetBundles/" + name;
}

std::string LoadDll::GetAssetBundlePath(const std::string& name) {
  return engine::Application::StreamingAssetsPath() + "/AssetBundles/" + name;
}

std::string LoadDll::GetAssetBundleRealPath(const std::string& name) {
  // An updated copy always wins over the one built into the app.
  std::string updated = GetAssetBundleUpdatePath(name);
  if (engine::io::File::Exists(updated)) {
    return updated;
  }
  return GetAssetBundlePath(name);
}

void LoadDll::LoadUIObjFromAbAssetBundle(const std::string& name) {
  // One lowered name serves twice: "Shop" gives both the file "shop.assetbundle" and the object
  // "shop" inside it.
  const std::string lower = engine::Culture::Current().ToLower(name);
  const std::string path =
      GetAssetBundleRealPath(lower + engine::hotupdate::BuildConstants::kOffsetBundleExtension);
  const auto bundle = engine::assets::AssetBundle::LoadFromFile(path, 0, offsetValue);
  if (!bundle) {
    return;
  }
  // A bundle without the object throws here and stays loaded.
  static_cast<void>(
      engine::content::Instantiate(bundle->LoadAsset<engine::content::ObjectTemplate>(lower)));
  // Unloading has to follow Instantiate, because the template being copied comes from the bundle.
  bundle->Unload(false);
}

void LoadDll::LoadFontAssetBundleByOldAb() {}

// The three stages undo the encoding from the outside in. For example, 24 Base64 characters ending
// in "==" decode to 16 bytes, two DES blocks, which hold 8 to 15 bytes of text once the padding is
// removed.
std::string LoadDll::unokmi(const std::string& cipherText) {
  const auto cipher = engine::io::Base64::Decode(cipherText);
  const auto plain = engine::io::Des::DecryptCbc(aaaa, bbbb, cipher);
  return engine::ReplaceInvalidUtf8(plain);
}
