/*
 * Brings a package's manifest and bundles together from built-in, cached and remote files, and
 * opens the bundles for loading. Initialising sets up the cache and picks a manifest already on
 * disk; a version request and a manifest update move to another one; a downloader fetches what the
 * active manifest_ lists and neither place holds. Every manifest passes through Verify before it
 * can become manifest_, which then decides what is downloaded and loaded. Apart from initialising
 * itself, these steps need a successful initialisation and report its absence through the object
 * they return. Opened bundles are shared in loaded_ by handle count.
 */
#include "engine/assets/resource_package.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "engine/assets/frame_queue.h"
#include "engine/assets/package_cache.h"
#include "engine/assets/package_manager.h"
#include "engine/core/errors.h"
#include "engine/core/settings.h"
#include "engine/io/bytes.h"
#include "engine/io/file.h"
#include "engine/net/download_handler.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"

namespace engine::assets {

namespace {

// One GET of a small file: the main address, then the fallback address when the first fails
// and differs. Keeps its request alive while it runs.
class Fetch : public std::enable_shared_from_this<Fetch> {
public:
  using Done = std::function<void(const Fetch& ended)>;

  // `urls` needs at least one entry, because Start takes the next one without a check; Addresses
  // always supplies the main address. A `timeout` of 0 or less sets no limit on the request.
  Fetch(std::vector<std::string> urls, double timeout, Done done)
      : urls_(std::move(urls)), timeout_(timeout), done_(std::move(done)) {}

  // Throws when the request cannot be sent (no player).
  void Start() {
    // The index moves on before the request is sent, so an address whose sending throws counts as
    // used.
    request_ = net::WebRequest::Get(urls_[next_++]);
    if (timeout_ > 0) {
      request_->Timeout(timeout_);
    }
    // The fetch owns the request, so a strong pointer in the completion callback could keep both
    // alive through each other. Somebody else must therefore own the fetch while it runs, which
    // the package's operations do through Hold; once it is gone, the callback does nothing.
    std::weak_ptr<Fetch> weak = weak_from_this();
    request_->SendWebRequest()->OnCompleted([weak] {
      if (auto self = weak.lock()) {
        self->Ended();
      }
    });
  }

  // This and the accessors below read request_, so they need a Start that got as far as making a
  // request. The done callback runs after that point.
  [[nodiscard]] bool Succeeded() const { return request_->Result() == net::RequestResult::Success; }
  [[nodiscard]] std::string Body() const {
    return request_->DownloadHandler() ? request_->DownloadHandler()->Text() : std::string();
  }
  [[nodiscard]] const net::WebRequest& Request() const { return *request_; }
  // Names the address of the request held last, so after a failed fallback it reports the
  // fallback's address and error. A request without an error text is described by the name of its
  // result.
  [[nodiscard]] std::string Failure() const {
    return "'" + request_->Url() + "': " +
           (request_->Error().empty() ? net::RequestResultName(request_->Result())
                                      : request_->Error());
  }

private:
  // With two addresses next_ is 1 when the main request ends: a failure finds 1 < 2 and starts the
  // fallback, leaving next_ at 2. A second failure finds no address left and goes to done_, as a
  // success does at once.
  void Ended() {
    if (!Succeeded() && next_ < urls_.size()) {
      // The request ended inside its own callback; it is let go with this object.
      retired_ = std::move(request_);
      try {
        Start();
        return;
      } catch (const std::exception&) {
        // The fallback could not be sent, so the main request is put back: done_ then sees a
        // request that really ended, and Failure() tells why that one failed.
        request_ = std::move(retired_);
      }
    }
    done_(*this);
  }

  std::vector<std::string> urls_;
  std::size_t next_ = 0;
  double timeout_;
  Done done_;
  std::shared_ptr<net::WebRequest> request_;
  // Holds the ended main request while the fallback runs.
  std::shared_ptr<net::WebRequest> retired_;
};

// The main address comes first and is tried first. When the remote services give the same address
// for both, the list has one entry, so a failure is not repeated against the same place.
std::vector<std::string> Addresses(IRemoteServices& remote, const std::string& fileName,
                                   const std::string& suffix) {
  std::vector<std::string> urls{remote.GetRemoteMainURL(fileName) + suffix};
  std::string fallback = remote.GetRemoteFallbackURL(fileName) + suffix;
  if (fallback != urls.front()) {
    urls.push_back(std::move(fallback));
  }
  return urls;
}

// Makes the address differ from one millisecond to the next, so that a cache along the way does
// not answer with an old copy. An address without a query gets "?t=" and the time; one ending in
// "?a=1" already has its question mark and gets "&t=" instead.
std::string TimeStamp(const std::string& url) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::string(url.find('?') == std::string::npos ? "?" : "&") + "t=" + std::to_string(ms);
}

// Ends `operation` with `error` in the next frame: operations never end inside the call that
// made them.
template <class Operation>
std::shared_ptr<Operation> FailLater(std::shared_ptr<Operation> operation, std::string error) {
  // The posted function owns the operation, so it lives until it has failed even if the caller
  // drops the returned pointer at once.
  detail::FrameQueue::Current().Post(
      [operation, error = std::move(error)] { operation->Fail(error); });
  return operation;
}

} // namespace

ResourcePackage::ResourcePackage(std::string name) : name_(std::move(name)) {}

// Bundles still open are unloaded here whatever their handle counts.
ResourcePackage::~ResourcePackage() {
  UnloadAll();
}

std::string ResourcePackage::GetPackageVersion() const {
  return manifest_ ? manifest_->Version() : std::string();
}

std::string ResourcePackage::CacheFolder() const {
  return cache_ ? cache_->Root() : std::string();
}

// An empty text means ready. A package still initialising counts as not ready, just like one that
// failed or never began.
std::string ResourcePackage::NotReady() const {
  if (initializeStatus_ != OperationStatus::Succeed) {
    return "The package '" + name_ + "' is not initialised";
  }
  return {};
}

// Wrong calls and wrong parameters throw here, before any state changes; trouble met while
// initialising fails the returned operation instead. A package whose initialisation failed may be
// initialised again, but one that succeeded may not.
std::shared_ptr<InitializationOperation>
ResourcePackage::InitializeAsync(const HostPlayModeParameters& parameters) {
  if (initializeStatus_ == OperationStatus::Processing) {
    throw InvalidOperationError("The package '" + name_ + "' is being initialised");
  }
  if (initializeStatus_ == OperationStatus::Succeed) {
    throw InvalidOperationError("The package '" + name_ + "' is already initialised");
  }
  const auto& cache = parameters.cacheFileSystemParameters;
  if (!cache || cache->FileSystemKind() != FileSystemParameters::Kind::Cache) {
    throw ArgumentError("A host-play initialisation of the package '" + name_ +
                        "' needs cache file-system parameters");
  }
  const auto& builtin = parameters.builtinFileSystemParameters;
  if (builtin && builtin->FileSystemKind() != FileSystemParameters::Kind::Builtin) {
    throw ArgumentError("The built-in file-system parameters of the package '" + name_ +
                        "' are of the wrong kind");
  }
  // The queue is fetched before the status changes: were this to throw later, the package would
  // stay in Processing and refuse further calls.
  auto& frames = detail::FrameQueue::Current();
  auto operation = std::make_shared<InitializationOperation>();
  operation->Start();
  // Set now and not in the posted function, so that a second call in the same frame is refused.
  initializeStatus_ = OperationStatus::Processing;
  std::weak_ptr<ResourcePackage> weak = weak_from_this();
  // The parameters are copied into the function, since the caller's reference may be gone by the
  // next frame. The package is held weakly, so waiting work does not prolong its life.
  frames.Post([weak, operation, parameters] {
    if (auto self = weak.lock()) {
      self->RunInitialize(*operation, parameters);
    } else {
      operation->Fail("The package was destroyed while it was being initialised");
    }
  });
  return operation;
}

void ResourcePackage::RunInitialize(InitializationOperation& operation,
                                    const HostPlayModeParameters& parameters) {
  try {
    // An earlier failed try can leave the parameters, the key and the built-in root behind, so
    // everything is cleared before the new values are worked out.
    UnloadAll();
    cacheParameters_ = parameters.cacheFileSystemParameters;
    builtinParameters_ = parameters.builtinFileSystemParameters;
    cache_.reset();
    builtinManifest_.reset();
    builtinRoot_.clear();
    manifest_.reset();
    publicKey_.reset();

    // A key given in the parameters wins over the one in the settings. With neither, publicKey_
    // stays unset and initialisation goes on, but Verify then refuses any manifest it is given.
    const std::string keyText = !parameters.packagePublicKey.empty()
                                    ? parameters.packagePublicKey
                                    : Settings::Current().PackagePublicKey();
    if (!keyText.empty()) {
      publicKey_ = PackageSignature::ParsePublicKey(keyText);
    }

    const std::string& root = cacheParameters_->RootDirectory();
    cache_ = std::make_shared<detail::PackageCache>(
        root.empty() ? PackageManager::DefaultCacheFolder(name_) : root);

    if (builtinParameters_) {
      builtinRoot_ = builtinParameters_->RootDirectory().empty()
                         ? PackageManager::DefaultBuiltinFolder(name_)
                         : builtinParameters_->RootDirectory();
      const std::string versionFile = builtinRoot_ + "/" + PackageFiles::VersionFileName(name_);
      // An app without built-in files of this package has no version file there.
      if (!builtinRoot_.empty() && io::File::Exists(versionFile)) {
        // From here the built-in files must be in order: once a version file exists, an invalid
        // version, a missing signature or a failed verification ends the whole initialisation as
        // failed.
        const std::optional<std::string> read =
            PackageFiles::ReadVersionText(io::File::ReadAllText(versionFile));
        if (!read) {
          throw FormatError("The built-in version file '" + versionFile +
                            "' holds no valid version");
        }
        const std::string& version = *read;
        const std::string json = io::File::ReadAllText(
            builtinRoot_ + "/" + PackageFiles::ManifestFileName(name_, version));
        const std::string signaturePath =
            builtinRoot_ + "/" + PackageFiles::SignatureFileName(name_, version);
        if (!io::File::Exists(signaturePath)) {
          throw CryptoError("The built-in manifest of package '" + name_ + "' version '" + version +
                            "' has no signature");
        }
        builtinManifest_ =
            Verify(json, io::File::ReadAllText(signaturePath), version, "built-in manifest");
      }
    }

    // Unlike a bad built-in manifest, a cached one that does not verify is only logged and
    // deleted, because an update can fetch it again.
    if (auto stored = cache_->ReadManifest(name_)) {
      try {
        manifest_ = std::make_shared<const PackageManifest>(
            Verify(stored->json, stored->signature, stored->version, "cached manifest"));
      } catch (const std::exception& e) {
        PackageManager::Log(LogType::Warning, std::string(e.what()) + "; it is dropped");
        cache_->DeleteManifest(name_, stored->version);
      }
    }
    // A verified cached manifest is preferred without comparing versions: with "1.2" cached and
    // "1.3" built in, "1.2" is active until an update. The built-in manifest is copied, not moved,
    // because InBuiltin still needs it after manifest_ changes.
    if (!manifest_ && builtinManifest_) {
      manifest_ = std::make_shared<const PackageManifest>(*builtinManifest_);
    }
    // The status changes before the operation completes, so code that runs on completion already
    // finds the package ready.
    initializeStatus_ = OperationStatus::Succeed;
    operation.Succeed();
  } catch (const std::exception& e) {
    cache_.reset();
    builtinManifest_.reset();
    manifest_.reset();
    initializeStatus_ = OperationStatus::Failed;
    operation.Fail("Failed to initialise the package '" + name_ + "': " + e.what());
  }
}

// Checks the signature before parsing, so the manifest parser sees only text signed with the
// package's key. Each failure throws, with `what` naming the manifest's origin in the message, and
// callers change manifest_ only after a normal return.
PackageManifest ResourcePackage::Verify(const std::string& json, const std::string& signature,
                                        const std::string& version, const std::string& what) const {
  const std::string subject =
      "The " + what + " of package '" + name_ + "' version '" + version + "'";
  if (!publicKey_) {
    throw CryptoError(subject + " cannot be verified: no package public key is set");
  }
  SignatureBytes bytes;
  try {
    bytes = PackageSignature::ParseSignature(signature);
  } catch (const FormatError& e) {
    throw CryptoError(subject + " has a malformed signature: " + e.what());
  }
  // The signature covers the exact bytes of the text, so even changed white space fails. This is
  // why callers store the JSON as received and not a rewritten form.
  if (!PackageSignature::Verify(*publicKey_, io::AsBytes(json), bytes)) {
    throw CryptoError(subject + " does not match its signature under the package public key");
  }
  std::string source = "'";
  source += PackageFiles::ManifestFileName(name_, version);
  source += "'";
  PackageManifest manifest = PackageManifest::Parse(json, source);
  // A good signature alone does not prove that this is the manifest asked for: a signed manifest
  // of version "1.2" delivered for "1.3" is refused here, and so is one of another package.
  if (manifest.PackageName() != name_ || manifest.Version() != version) {
    throw FormatError(subject + " names package '" + manifest.PackageName() + "' version '" +
                      manifest.Version() + "'");
  }
  return manifest;
}

// Only reports the version the server names; manifest_ stays as it is until
// UpdatePackageManifestAsync is called with that version.
std::shared_ptr<RequestPackageVersionOperation>
ResourcePackage::RequestPackageVersionAsync(bool appendTimeTicks, double timeout) {
  auto operation = std::make_shared<RequestPackageVersionOperation>();
  operation->Start();
  if (std::string error = NotReady(); !error.empty()) {
    return FailLater(operation, error);
  }
  const auto& remote = cacheParameters_->RemoteServices();
  if (!remote) {
    return FailLater(operation, "The package '" + name_ + "' has no remote services");
  }
  const std::string file = PackageFiles::VersionFileName(name_);
  try {
    std::vector<std::string> urls = Addresses(*remote, file, "");
    if (appendTimeTicks) {
      // The stamps are added after Addresses has compared main and fallback. Added earlier, the
      // clock could make two equal addresses look different.
      for (auto& url : urls) {
        url += TimeStamp(url);
      }
    }
    // The operation will own the fetch and the fetch owns this callback, so the callback refers to
    // the operation weakly to avoid a ring.
    std::weak_ptr<RequestPackageVersionOperation> weak = operation;
    const std::string name = name_;
    auto fetch = std::make_shared<Fetch>(std::move(urls), timeout, [weak, name](const Fetch& f) {
      auto op = weak.lock();
      if (!op) {
        return;
      }
      if (!f.Succeeded()) {
        op->Fail("Failed to request the version of package '" + name + "' from " + f.Failure());
        return;
      }
      // A transfer can succeed and still bring something other than a version, such as an error
      // page. That fails the operation without trying the fallback, which is used only when the
      // transfer itself fails.
      std::optional<std::string> version = PackageFiles::ReadVersionText(f.Body());
      if (!version) {
        op->Fail("The version file of package '" + name + "' at '" + f.Request().Url() +
                 "' holds no valid version");
        return;
      }
      op->SucceedWith(std::move(*version));
    });
    // Held before it starts, so the fetch has an owner beyond this call. If everyone lets go of
    // the operation, the fetch goes too and its answer is ignored.
    operation->Hold(fetch);
    fetch->Start();
  } catch (const std::exception& e) {
    return FailLater(operation,
                     "Failed to request the version of package '" + name_ + "': " + e.what());
  }
  return operation;
}

// Tries the cheapest way first: the manifest already active, then a stored one of that version,
// then the network. A failure leaves the previous manifest_ active.
std::shared_ptr<UpdatePackageManifestOperation>
ResourcePackage::UpdatePackageManifestAsync(const std::string& packageVersion, double timeout) {
  auto operation = std::make_shared<UpdatePackageManifestOperation>();
  operation->Start();
  if (std::string error = NotReady(); !error.empty()) {
    return FailLater(operation, error);
  }
  // The version becomes part of file names and addresses, so it is checked before either is built.
  if (!PackageFiles::IsValidName(packageVersion)) {
    return FailLater(operation,
                     "'" + packageVersion + "' is not a valid version of package '" + name_ + "'");
  }
  auto& frames = detail::FrameQueue::Current();
  std::weak_ptr<ResourcePackage> package = weak_from_this();
  if (manifest_ && manifest_->Version() == packageVersion) {
    frames.Post([operation] { operation->Succeed(); });
    return operation;
  }
  // A stored manifest of that version (an earlier update, a first-install archive) needs no
  // network; it is verified like a downloaded one.
  if (auto stored = cache_->ReadManifest(name_, packageVersion)) {
    try {
      auto manifest = std::make_shared<const PackageManifest>(
          Verify(stored->json, stored->signature, packageVersion, "cached manifest"));
      // Written before manifest_ changes: if writing throws, the old manifest stays active and the
      // handler below turns to the download.
      cache_->WriteManifest(name_, packageVersion, stored->json, stored->signature);
      // The new manifest is active as soon as this call returns, although the operation succeeds a
      // frame later.
      manifest_ = std::move(manifest);
      frames.Post([operation] { operation->Succeed(); });
      return operation;
    } catch (const std::exception& e) {
      PackageManager::Log(LogType::Warning, std::string(e.what()) + "; it is downloaded again");
      cache_->DeleteManifest(name_, packageVersion);
    }
  }
  const auto& remote = cacheParameters_->RemoteServices();
  if (!remote) {
    return FailLater(operation, "The package '" + name_ + "' has no remote services");
  }

  // Both files are fetched at once; the last one to arrive decides.
  struct Join {
    std::shared_ptr<Fetch> manifest;
    std::shared_ptr<Fetch> signature;
    // Fetches that have not ended yet. The first to end takes it from 2 to 1 and returns; the
    // second takes it to 0 and goes on to judge both results.
    int left = 2;
  };
  auto join = std::make_shared<Join>();
  std::weak_ptr<UpdatePackageManifestOperation> weak = operation;
  std::weak_ptr<Join> weakJoin = join;
  const std::string name = name_;
  // Both fetches get a copy of this callback. It holds the join weakly because the join owns the
  // fetches; the operation keeps the join alive through Hold.
  auto done = [weak, weakJoin, package, name, packageVersion](const Fetch&) {
    auto op = weak.lock();
    auto j = weakJoin.lock();
    if (!op || !j || --j->left > 0) {
      return;
    }
    auto self = package.lock();
    if (!self) {
      op->Fail("The package '" + name + "' was destroyed");
      return;
    }
    const std::string subject = "package '" + name + "' version '" + packageVersion + "'";
    // The manifest is judged first, so when both transfers failed, its failure is the one
    // reported.
    if (!j->manifest->Succeeded()) {
      op->Fail("Failed to download the manifest of " + subject + " from " + j->manifest->Failure());
      return;
    }
    if (!j->signature->Succeeded()) {
      // A 404 means the server has no such file, which points to an unsigned manifest and not to a
      // network fault, so it gets its own message.
      if (j->signature->Request().ResponseCode() == 404) {
        op->Fail("The manifest of " + subject + " has no signature ('" +
                 j->signature->Request().Url() + "' does not exist)");
      } else {
        op->Fail("Failed to download the manifest signature of " + subject + " from " +
                 j->signature->Failure());
      }
      return;
    }
    try {
      const std::string json = j->manifest->Body();
      const std::string signature = j->signature->Body();
      auto manifest = std::make_shared<const PackageManifest>(
          self->Verify(json, signature, packageVersion, "manifest"));
      // Stored first, then made active: if writing throws, the operation fails and the package
      // keeps its old manifest both here and for later loads.
      self->cache_->WriteManifest(name, packageVersion, json, signature);
      self->manifest_ = std::move(manifest);
      op->Succeed();
    } catch (const std::exception& e) {
      op->Fail(e.what());
    }
  };
  try {
    join->manifest = std::make_shared<Fetch>(
        Addresses(*remote, PackageFiles::ManifestFileName(name_, packageVersion), ""), timeout,
        done);
    join->signature = std::make_shared<Fetch>(
        Addresses(*remote, PackageFiles::SignatureFileName(name_, packageVersion), ""), timeout,
        done);
    operation->Hold(join);
    join->manifest->Start();
    join->signature->Start();
  } catch (const std::exception& e) {
    // When the manifest request was sent but the signature request threw, the first can still end.
    // It takes the count from 100 to 99, so the callback returns early and the operation ends
    // once, through FailLater.
    join->left = 100; // the callbacks of a request already sent decide nothing
    return FailLater(operation,
                     "Failed to update the manifest of package '" + name_ + "': " + e.what());
  }
  return operation;
}

// Compares the bundle with the built-in manifest's entry and then checks that the file exists; its
// contents are not hashed here. A bundle whose name stayed but whose hash or size changed is not
// taken from the built-in files.
bool ResourcePackage::InBuiltin(const ManifestBundle& bundle) const {
  if (!builtinManifest_ || builtinRoot_.empty()) {
    return false;
  }
  // The same file name and hash: the built-in file is the very file the manifest wants.
  const ManifestBundle* shipped = builtinManifest_->FindBundleByFile(bundle.fileName);
  return shipped != nullptr && shipped->sha256 == bundle.sha256 && shipped->size == bundle.size &&
         io::File::Exists(builtinRoot_ + "/" + bundle.fileName);
}

// Returns a downloader in every case that gets this far; a package that cannot download passes the
// reason in the plan. The list of files is settled now, so a manifest update made afterwards needs
// a new downloader.
std::shared_ptr<ResourceDownloaderOperation>
ResourcePackage::CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain,
                                          double timeout) {
  detail::DownloadPlan plan;
  plan.packageName = name_;
  plan.error = NotReady();
  if (plan.error.empty() && !manifest_) {
    plan.error = "The package '" + name_ + "' has no manifest: update it first";
  }
  if (plan.error.empty()) {
    plan.remote = cacheParameters_->RemoteServices();
    plan.cache = cache_;
    for (const auto& bundle : manifest_->Bundles()) {
      if (!InBuiltin(bundle) && !cache_->Check(bundle)) {
        plan.files.push_back(bundle);
      }
    }
    // Missing remote services matter only when something has to be fetched: a package whose
    // bundles are all present still gets a plan without an error.
    if (!plan.files.empty() && !plan.remote) {
      plan.error = "The package '" + name_ + "' has no remote services";
      plan.files.clear();
    }
  }
  return std::make_shared<ResourceDownloaderOperation>(std::move(plan), downloadingMaxNumber,
                                                       failedTryAgain, timeout);
}

// Looks in the same two places as CreateResourceDownloader, with the same tests, so a bundle left
// out of a download because it was present can be found here. Each place brings its own decryption
// services.
std::optional<ResourcePackage::Source> ResourcePackage::Locate(const ManifestBundle& bundle) {
  if (InBuiltin(bundle)) {
    return Source{builtinRoot_ + "/" + bundle.fileName, builtinParameters_->DecryptionServices()};
  }
  if (cache_->Check(bundle)) {
    return Source{cache_->BundlePath(bundle.fileName), cacheParameters_->DecryptionServices(),
                  true};
  }
  return std::nullopt;
}

// The first call for a bundle opens it with a count of 1; a second asset from the same bundle
// raises it to 2 without opening the file again. Each count is owed back through ReleaseBundle.
ResourcePackage::LoadedBundle& ResourcePackage::Acquire(const ManifestBundle& bundle) {
  if (auto it = loaded_.find(bundle.fileName); it != loaded_.end()) {
    ++it->second.handles;
    return it->second;
  }
  auto source = Locate(bundle);
  if (!source) {
    throw FileNotFoundError("The bundle '" + bundle.name + "' of package '" + name_ +
                            "' is not in the cache: download it first");
  }
  const DecryptFileInfo info{bundle.name, source->path, bundle.crc};
  const std::string failed = "The bundle '" + bundle.name + "' of package '" + name_ +
                             "' could not be loaded from '" + source->path + "'";
  // The journal vouches for a cached file by its size and time only, so bytes that went bad in
  // place are first seen here; such a file leaves the cache, or every launch would fail on it.
  const auto drop = [&] {
    if (!source->cached) {
      return std::string();
    }
    cache_->Drop(bundle.fileName);
    return std::string("; it is dropped from the cache and downloaded again at the next update");
  };
  DecryptResult result;
  try {
    // With decryption services the opening is left to them; otherwise the file is opened directly,
    // with its CRC from the manifest.
    if (source->decryption) {
      result = source->decryption->LoadAssetBundle(info);
    } else {
      result.bundle = AssetBundle::LoadFromFile(source->path, bundle.crc);
    }
  } catch (const std::exception& e) {
    const std::string dropped = drop();
    throw FormatError(failed + ": " + e.what() + dropped);
  }
  if (!result.bundle) {
    // No bundle without an exception is a failure too. A stream that came along is closed first,
    // so that it is no longer open when the cache drops the file.
    if (result.stream) {
      try {
        result.stream->Close();
      } catch (const std::exception&) {
        // Closing a stream that failed to load anything matters to nobody.
      }
    }
    throw FormatError(failed + drop());
  }
  // The entry is made only after the bundle has opened, so a failed load leaves nothing in loaded_
  // and the next call tries afresh.
  LoadedBundle& loaded = loaded_[bundle.fileName];
  loaded.bundle = std::move(result.bundle);
  loaded.stream = std::move(result.stream);
  loaded.handles = 1;
  return loaded;
}

// The handle has ended by the time it is returned. Failures, including exceptions from opening the
// bundle, are put into it, so callers check the handle's outcome.
std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetSync(const std::string& location,
                                                            AssetType type) {
  auto handle = std::make_shared<AssetHandle>(weak_from_this(), location);
  handle->Start();
  if (std::string error = NotReady(); !error.empty()) {
    handle->Fail(error);
    return handle;
  }
  if (!manifest_) {
    handle->Fail("The package '" + name_ + "' has no manifest");
    return handle;
  }
  const ManifestAsset* asset = manifest_->FindAsset(location);
  if (asset == nullptr) {
    handle->Fail("The location '" + location + "' is not in package '" + name_ + "'");
    return handle;
  }
  if (type != AssetType::Any && type != asset->type) {
    handle->Fail("The asset at '" + location + "' is a " + AssetTypeName(asset->type) +
                 " asset, not a " + AssetTypeName(type) + " asset");
    return handle;
  }
  const ManifestBundle* bundle = manifest_->FindBundle(asset->bundle);
  try {
    LoadedBundle& loaded = Acquire(*bundle);
    auto object = loaded.bundle->LoadAsset(location, type);
    if (!object) {
      // Acquire has already counted this load, and no successful handle will give that count back,
      // so it is returned here; if it was the only one, the bundle closes.
      ReleaseBundle(bundle->fileName);
      handle->Fail("The bundle '" + bundle->name + "' has no usable asset '" + location + "'");
      return handle;
    }
    // The handle receives the bundle's file name, the key that ReleaseBundle expects.
    handle->SucceedWith(std::move(object), bundle->fileName);
  } catch (const std::exception& e) {
    handle->Fail(e.what());
  }
  return handle;
}

// True means only that the active manifest lists the location; its bundle may still have to be
// downloaded. Without a manifest the answer is false.
bool ResourcePackage::CheckLocationValid(const std::string& location) const {
  return manifest_ && manifest_->FindAsset(location) != nullptr;
}

void ResourcePackage::ReleaseBundle(const std::string& bundleFile) {
  auto it = loaded_.find(bundleFile);
  // An unknown name is ignored, so a release that arrives after UnloadAll does nothing. With two
  // handles the first release goes from 2 to 1 and returns; the second reaches 0 and closes the
  // bundle.
  if (it == loaded_.end() || --it->second.handles > 0) {
    return;
  }
  // Moved out and erased before closing, so loaded_ does not list a half-closed bundle. The stream
  // is closed after the bundle that may read from it.
  LoadedBundle loaded = std::move(it->second);
  loaded_.erase(it);
  loaded.bundle->Unload(false);
  if (loaded.stream) {
    try {
      loaded.stream->Close();
    } catch (const std::exception& e) {
      PackageManager::Log(LogType::Warning, "Closing the stream of bundle file '" + bundleFile +
                                                "' failed: " + e.what());
    }
  }
}

void ResourcePackage::UnloadAll() {
  auto loaded = std::move(loaded_);
  // A moved-from map is valid but its contents are unspecified; clearing makes it surely empty, so
  // later releases find nothing.
  loaded_.clear();
  for (auto& [name, bundle] : loaded) {
    bundle.bundle->Unload(false);
    if (bundle.stream) {
      // The destructor calls this, and an exception leaving a destructor would end the program, so
      // a failed close stops here and the remaining bundles are still handled.
      try {
        bundle.stream->Close();
      } catch (const std::exception&) {
        // Nothing to report to: the package is going away.
      }
    }
  }
}

} // namespace engine::assets
