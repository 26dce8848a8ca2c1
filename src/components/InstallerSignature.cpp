/*
 * Checks a file on disk against a detached Ed25519 signature and turns the outcome into an
 * HRESULT. verifyInstaller rejects an absent or wrongly sized signature first, then maps the whole
 * file through MappedFile and hands the mapping to OpenSSL in a single call. The key arrives as
 * raw bytes, which publicKeyFromHex produces from text and makerPublicKey takes from the build
 * setting. The mapping and the OpenSSL objects are owned by local objects, so each return path
 * releases them.
 */
#include "components/InstallerSignature.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#ifndef TESSALY_INSTALLER_PUBLIC_KEY
#error "TESSALY_INSTALLER_PUBLIC_KEY (64 hexadecimal digits) must be defined by the build"
#endif

namespace tessaly {

namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit, which publicKeyFromHex
// detects by its sign.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The file's contents, mapped read-only.
class MappedFile {
  public:
    // The constructor cannot return a failure, so it leaves one in error_; callers must look at
    // error() before using data() and size().
    explicit MappedFile(const std::string& path) {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error_ = HresultFromErrno(errno, path);
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // The code is taken from errno here, before close() below can overwrite it.
            error_ = HresultFromErrno(errno);
        } else if (!S_ISREG(st.st_mode)) {
            // An empty file skips this branch because mmap refuses a length of zero; it stays a
            // success with size 0.
            error_ = HresultFromWin32(kErrorAccessDenied);
        } else if (st.st_size > 0) {
            size_ = size_t(st.st_size);
            // The mapping outlives the descriptor, which is why the descriptor can be closed at
            // the end of the constructor.
            void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED) {
                error_ = HresultFromErrno(errno);
                size_ = 0;
            } else {
                data_ = static_cast<const uint8_t*>(data);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    HRESULT error() const { return error_; }
    // An empty file has no mapping, so a non-null pointer stands in for it, to be used with size
    // 0.
    const uint8_t* data() const { return data_ ? data_ : reinterpret_cast<const uint8_t*>(""); }
    size_t size() const { return size_; }

  private:
    HRESULT error_ = S_OK;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<InstallerPublicKey> publicKeyFromHex(std::string_view hex) {
    if (hex.size() != 2 * kInstallerKeySize)
        return std::nullopt;
    InstallerPublicKey key{};
    // Each byte takes two digits, the high half first: "1f" gives 1 << 4 | 15 = 31.
    for (size_t i = 0; i < key.size(); ++i) {
        int high = hexDigit(hex[2 * i]);
        int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        key[i] = uint8_t(high << 4 | low);
    }
    return key;
}

// The text is parsed on the first call only, and just once even when several threads make that
// call together; callers get a copy.
InstallerPublicKey makerPublicKey() {
    static const InstallerPublicKey key = [] {
        std::optional<InstallerPublicKey> parsed = publicKeyFromHex(TESSALY_INSTALLER_PUBLIC_KEY);
        // The build checks the setting's form; an unusable key verifies nothing.
        return parsed ? *parsed : InstallerPublicKey{};
    }();
    return key;
}

HRESULT verifyInstaller(const std::string& path,
                        const std::optional<std::vector<uint8_t>>& signature,
                        const InstallerPublicKey& key) {
    // This comes before the file is opened, so a missing signature is reported as such even when
    // the file cannot be read.
    if (!signature)
        return TRUST_E_NOSIGNATURE;
    if (signature->size() != kInstallerSignatureSize)
        return TRUST_E_BAD_DIGEST;
    MappedFile file(path);
    if (failed(file.error()))
        return file.error();

    std::unique_ptr<EVP_PKEY, KeyFree> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!publicKey || !context)
        return E_OUTOFMEMORY;
    // Ed25519 signs the message itself: no digest is named and the data goes in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return TRUST_E_BAD_DIGEST;
    // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so it
    // must be compared with 1 and not merely tested for non-zero.
    int verified = EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                                    file.data(), file.size());
    return verified == 1 ? S_OK : TRUST_E_BAD_DIGEST;
}

}  // namespace tessaly
