// InstallerSignature: the check that a downloaded installer comes from the maker. Every file the
// program downloads to run has a detached Ed25519 signature (64 bytes, RFC 8032) of its whole
// contents, published beside it (the file's address followed by ".sig"); it must verify against
// the maker's public key built into the program before the file is made executable or any
// script naming it is written. docs/installers.md describes the format; scripts/sign-installer
// makes signatures.
//
// Thread safety: free functions without shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Hresult.h"

namespace tessaly {

inline constexpr size_t kInstallerKeySize = 32;
inline constexpr size_t kInstallerSignatureSize = 64;

// A raw Ed25519 public key.
using InstallerPublicKey = std::array<uint8_t, kInstallerKeySize>;

// The maker's public key, fixed when the program is built (the build setting
// TESSALY_INSTALLER_PUBLIC_KEY, 64 hexadecimal digits). Callers may verify against another key
// (tests sign with a key of their own); nothing at run time replaces this one.
InstallerPublicKey makerPublicKey();

// Parses 64 hexadecimal digits; nothing for anything else.
std::optional<InstallerPublicKey> publicKeyFromHex(std::string_view hex);

// Verifies the file at `path` against `signature` with `key`. S_OK when it verifies;
// TRUST_E_NOSIGNATURE when there is no signature; TRUST_E_BAD_DIGEST when the signature has the
// wrong size or does not match the contents; the file's error (HresultFromErrno) when it cannot
// be read.
HRESULT verifyInstaller(const std::string& path,
                        const std::optional<std::vector<uint8_t>>& signature,
                        const InstallerPublicKey& key);

}  // namespace tessaly
