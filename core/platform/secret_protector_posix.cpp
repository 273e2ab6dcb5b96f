/*
 * Seals and opens secrets with AES-256-GCM under a key kept in a file. A sealed value is a 12-byte
 * nonce, the ciphertext and a 16-byte tag, in that order. KeyFileProtector gets its key through
 * key_for, which caches it under a mutex; if the file is missing, protect has it created while
 * unprotect fails. Without a per-user folder the factory hands out UnavailableProtector, whose
 * protect and unprotect fail with a fixed message.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/secret_protector.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Binds each sealed value to this format, so it cannot be passed off as another.
constexpr std::string_view kAad = "tarvine enc:v1";

// OpenSSL takes int lengths; secrets are short, so anything near that is refused.
constexpr std::size_t kMaxSecret = 1u << 24;

using Key = std::array<unsigned char, kKeySize>;

std::string os_text(int err) { return std::generic_category().message(err); }

// Sole owner of a file descriptor, closed on every return path; a negative value means there is
// nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor does not close the same number again after the caller has
  // closed it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The allocation can fail and leave ctx null, so users test it before the first EVP call; freeing
// a null context is harmless.
struct EvpCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EvpCtx() = default;
  EvpCtx(const EvpCtx&) = delete;
  EvpCtx& operator=(const EvpCtx&) = delete;
  ~EvpCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Loops because read may deliver fewer bytes than asked for. An interrupted call is retried, and
// an end of file before n bytes counts as failure.
bool read_all(int fd, unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, out + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// Loops over short writes and retries interrupted ones; on failure, part of the data may already
// be in the file.
bool write_all(int fd, const unsigned char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

class KeyFileProtector final : public SecretProtector {
 public:
  explicit KeyFileProtector(fs::path key_file) : key_file_(std::move(key_file)) {}
  ~KeyFileProtector() override {
    // OPENSSL_cleanse rather than memset, which the compiler may drop for memory that is about to
    // die.
    if (key_) OPENSSL_cleanse(key_->data(), key_->size());
  }

  std::string_view own_prefix() const override { return kEncSecretPrefix; }
  std::string_view foreign_prefix() const override { return kDpapiSecretPrefix; }

  Result<std::string> protect(std::string_view plain) const override {
    if (plain.size() > kMaxSecret) return fail("The secret is too long to seal");
    auto key = key_for(true);
    if (!key.ok()) return std::move(key).take_error();
    // GCM ciphertext is as long as its input, so a 5-byte secret takes 12 + 5 + 16 = 33 bytes:
    // nonce at 0, ciphertext at 12, tag at 17.
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // Each call needs a new nonce: GCM loses its protection when one key encrypts two messages
    // under the same nonce.
    if (RAND_bytes(bytes, kNonceSize) != 1) return fail("Could not draw a random nonce");
    EvpCtx c;
    int len = 0;
    // The order matters, and the chain stops at the first step that fails. The cipher is set
    // before key and nonce so the nonce length can be fixed in between. The update with a null
    // output feeds kAad, which is authenticated but not stored. The tag can be fetched only after
    // the final call.
    const bool ok =
        c.ctx != nullptr &&
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), bytes) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                          static_cast<int>(kAad.size())) == 1 &&
        EVP_EncryptUpdate(c.ctx, bytes + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, bytes + kNonceSize + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                            bytes + kNonceSize + plain.size()) == 1;
    if (!ok) return fail("AES-256-GCM encryption of a secret failed");
    return out;
  }

  Result<std::string> unprotect(std::string_view sealed) const override {
    // Keeps the unsigned subtraction for body from wrapping around. Exactly 28 bytes is valid and
    // opens to an empty secret.
    if (sealed.size() < kNonceSize + kTagSize) return fail("sealed secret is too short");
    if (sealed.size() > kMaxSecret) return fail("sealed secret is too long");
    auto key = key_for(false);
    if (!key.ok()) return std::move(key).take_error();
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t body = sealed.size() - kNonceSize - kTagSize;
    std::string out(body, '\0');
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    unsigned char tag[kTagSize];
    // Copied because the control call takes a non-const pointer, while the input is const.
    std::memcpy(tag, in + kNonceSize + body, kTagSize);
    EvpCtx c;
    int len = 0;
    // Mirrors protect step by step, with the same kAad. The tag must be set before the final call,
    // since that call does the comparison.
    const bool ok =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->data(), in) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                          static_cast<int>(kAad.size())) == 1 &&
        EVP_DecryptUpdate(c.ctx, plain, &len, in + kNonceSize, static_cast<int>(body)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, plain + len, &len) == 1;
    if (!ok) {
      // The update has already written plain text here before the tag was checked, so it is wiped
      // instead of being returned.
      OPENSSL_cleanse(out.data(), out.size());
      return fail("sealed secret does not open with this user's key");
    }
    return out;
  }

 private:
  // Loads the key once; creates it only when sealing (opening never needs a new key).
  Result<Key> key_for(bool create) const {
    // Held during the file work too, so threads sharing this object cannot load or create the key
    // at the same time.
    std::lock_guard lock(mutex_);
    if (key_) return *key_;
    int open_errno = 0;
    auto loaded = read_key(&open_errno);
    // Only a missing file leads to a new key. A damaged file or one with wrong permissions leaves
    // open_errno at 0, so its error is returned and the existing key, which older secrets depend
    // on, stays in place.
    if (!loaded.ok() && create && open_errno == ENOENT) loaded = create_key();
    if (!loaded.ok()) return loaded;
    key_ = *loaded;
    return *key_;
  }

  Result<Key> read_key(int* open_errno = nullptr) const {
    // O_NOFOLLOW makes the open fail if the file name itself is a symbolic link.
    Fd fd(::open(key_file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      const int err = errno;
      if (open_errno != nullptr) *open_errno = err;
      return fail(fmt::format("Cannot open the secret key file {}: {}", key_file_.string(),
                              os_text(err)));
    }
    struct stat st {};
    // Checks the open descriptor, not the path, so the answers hold for the very file that is
    // read, even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return fail(fmt::format("The secret key file {} is not a regular file", key_file_.string()));
    }
    // The mask 077 covers the group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040
    // and is refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      return fail(fmt::format("The secret key file {} is open to other users; refusing to use it",
                              key_file_.string()));
    }
    Key key{};
    if (st.st_size != static_cast<off_t>(kKeySize) || !read_all(fd.get(), key.data(), kKeySize)) {
      OPENSSL_cleanse(key.data(), key.size());
      return fail(fmt::format("The secret key file {} is damaged", key_file_.string()));
    }
    return key;
  }

  // Writes a fresh key under a temporary name and links it into place, so a
  // reader never sees half a key and a key made at the same moment by another
  // process is never overwritten (link fails when the name exists).
  Result<Key> create_key() const {
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, opening the temporary file
    // below fails and reports it.
    fs::create_directories(key_file_.parent_path(), ec);
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
      return fail("Could not draw a random secret key");
    }
    unsigned char suffix[8];
    if (RAND_bytes(suffix, sizeof suffix) != 1) return fail("Could not draw a random file name");
    std::string tmp_name = "." + key_file_.filename().string() + ".tmp-";
    for (unsigned char b : suffix) tmp_name += fmt::format("{:02x}", b);
    // Kept in the key file's own folder, because a hard link cannot cross file systems.
    const fs::path tmp = key_file_.parent_path() / tmp_name;

    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      const int err = errno;
      OPENSSL_cleanse(key.data(), key.size());
      return fail(fmt::format("Cannot create the secret key file {}: {}", key_file_.string(),
                              os_text(err)));
    }
    // fchmod sets the exact mode, since the umask can take bits away from the one given to open.
    // fsync comes before the link, so the final name does not appear ahead of data that is still
    // unwritten.
    const bool written =
        ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), key.data(), key.size()) &&
        ::fsync(fd.get()) == 0;
    // Saved now because the close and unlink that follow may overwrite errno.
    const int write_err = errno;
    ::close(fd.release());
    if (!written) {
      ::unlink(tmp.c_str());
      OPENSSL_cleanse(key.data(), key.size());
      return fail(fmt::format("Cannot write the secret key file {}: {}", key_file_.string(),
                              os_text(write_err)));
    }
    // After a successful link both names refer to the same file, so removing the temporary one
    // leaves the key in place.
    const int linked = ::link(tmp.c_str(), key_file_.c_str());
    const int link_err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
      OPENSSL_cleanse(key.data(), key.size());
      if (link_err == EEXIST) return read_key();  // another process won the race: use its key
      return fail(fmt::format("Cannot create the secret key file {}: {}", key_file_.string(),
                              os_text(link_err)));
    }
    return key;
  }

  fs::path key_file_;
  mutable std::mutex mutex_;
  // Filled by the first successful load and kept for the object's lifetime, so later changes to
  // the file go unnoticed. Failures are not cached; the next call tries again.
  mutable std::optional<Key> key_;
};

// Reports the same prefixes as KeyFileProtector, so the stored form stays the same even though
// nothing can be sealed or opened.
class UnavailableProtector final : public SecretProtector {
 public:
  std::string_view own_prefix() const override { return kEncSecretPrefix; }
  std::string_view foreign_prefix() const override { return kDpapiSecretPrefix; }
  Result<std::string> protect(std::string_view) const override { return fail(kText); }
  Result<std::string> unprotect(std::string_view) const override { return fail(kText); }

 private:
  static constexpr const char* kText =
      "No per-user data folder was found to keep the secret key in (is HOME set?)";
};

}  // namespace

std::unique_ptr<SecretProtector> make_key_file_protector(std::filesystem::path key_file) {
  return std::make_unique<KeyFileProtector>(std::move(key_file));
}

std::unique_ptr<SecretProtector> make_system_secret_protector(const KnownFolders& folders) {
  auto path = secret_key_path(folders);
  if (!path) return std::make_unique<UnavailableProtector>();
  return make_key_file_protector(*path);
}

}  // namespace tarvine
