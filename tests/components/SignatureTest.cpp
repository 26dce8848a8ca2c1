// Installer signatures made by scripts/sign-installer, checked by the program.
#include <gtest/gtest.h>

#include "ComponentsTestSupport.h"
#include "components/InstallerSignature.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

std::vector<uint8_t> bytesOf(const QByteArray& data) {
    return std::vector<uint8_t>(data.begin(), data.end());
}

// Each case changes one input of verifyInstaller: the contents, the signature or the key. Any
// difference in these gives TRUST_E_BAD_DIGEST, and only an absent signature gives
// TRUST_E_NOSIGNATURE. An empty signature counts as present but wrong, so the optional and the
// empty vector must stay distinct.
TEST(InstallerSignature, OnlyTheSignedContentsWithTheRightKeyVerify) {
    SigningKey key, otherKey;
    TempDir folder;
    const QByteArray installer = "#!/bin/sh\necho installing\n";
    const std::vector<uint8_t> good = bytesOf(key.sign(installer));
    std::vector<uint8_t> flipped = good;
    // One flipped bit keeps the length, so this signature can only be refused for its value; the
    // next two differ in length by one byte each way.
    flipped[10] ^= 0x01;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);

    struct Case {
        const char* what;
        QByteArray contents;
        std::optional<std::vector<uint8_t>> signature;
        const InstallerPublicKey* key;
        HRESULT expected;
    };
    const Case cases[] = {
        {"signed", installer, good, &key.publicKey(), S_OK},
        {"one byte changed", "#!/bin/sh\necho installinG\n", good, &key.publicKey(),
         TRUST_E_BAD_DIGEST},
        {"one byte more", installer + "\n", good, &key.publicKey(), TRUST_E_BAD_DIGEST},
        {"signature changed", installer, flipped, &key.publicKey(), TRUST_E_BAD_DIGEST},
        {"signature truncated", installer, truncated, &key.publicKey(), TRUST_E_BAD_DIGEST},
        {"signature too long", installer, longer, &key.publicKey(), TRUST_E_BAD_DIGEST},
        {"empty signature", installer, std::vector<uint8_t>{}, &key.publicKey(),
         TRUST_E_BAD_DIGEST},
        {"no signature", installer, std::nullopt, &key.publicKey(), TRUST_E_NOSIGNATURE},
        {"another key", installer, good, &otherKey.publicKey(), TRUST_E_BAD_DIGEST},
        {"the maker's key", installer, good, nullptr, TRUST_E_BAD_DIGEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is rewritten for every case, so nothing but the contents and the arguments
        // differs between them.
        writeFile(folder.file("installer"), c.contents.toStdString());
        InstallerPublicKey maker = makerPublicKey();
        // A null key in the table stands for the built-in one, which did not sign this installer.
        EXPECT_EQ(verifyInstaller(folder.file("installer"), c.signature, c.key ? *c.key : maker),
                  c.expected);
    }

    // A file that cannot be read gives its own error.
    EXPECT_EQ(verifyInstaller(folder.file("missing"), good, key.publicKey()),
              HresultFromWin32(kErrorFileNotFound));
}

// Two digits make one byte, so a key of 32 bytes needs exactly 64 digits. Both letter cases count:
// "2F" gives 0x2F at the front and "f5" gives 0xF5 at index 31.
TEST(InstallerSignature, PublicKeysFromHexadecimalText) {
    auto key = publicKeyFromHex("2F79f6b0d2b473364baa5173a5a550fffe6cc2d503daf70d08eee04a7f66abf5");
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x2F);
    EXPECT_EQ((*key)[31], 0xF5);
    EXPECT_FALSE(publicKeyFromHex(""));
    // 62 and 66 digits are 31 and 33 whole bytes, one too few and one too many. The last text has
    // the right 64 characters, so only its "g" can make it fail.
    EXPECT_FALSE(publicKeyFromHex(std::string(62, '0')));
    EXPECT_FALSE(publicKeyFromHex(std::string(66, '0')));
    EXPECT_FALSE(publicKeyFromHex(std::string(63, '0') + "g"));
    // The built-in key is a real key: it is not all zeros.
    InstallerPublicKey maker = makerPublicKey();
    EXPECT_NE(maker, InstallerPublicKey{});
}

}  // namespace
}  // namespace tessaly::test
