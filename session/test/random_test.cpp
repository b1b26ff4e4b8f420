/*
 * Checks the random identifiers and the verifier and challenge pair used in pairing. Random output
 * cannot be compared with a fixed value, so those tests check length, alphabet and that repeated
 * calls differ. The deterministic parts, base64url and challenge_for, are compared with known
 * results.
 */
#include "challenge.hpp"
#include "random.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

using ezu::host::base64url;
using ezu::host::challenge_for;
using ezu::host::make_verifier;
using ezu::host::random_uuid;

TEST(RandomUuid, IsAVersion4UuidInLowerCaseHyphenatedForm) {
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = random_uuid();
    ASSERT_EQ(uuid.size(), 36U) << uuid;
    for (std::size_t p = 0; p < uuid.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(uuid[p], '-') << uuid;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[p])) &&
                    !std::isupper(static_cast<unsigned char>(uuid[p])))
            << uuid;
      }
    }
    EXPECT_EQ(uuid[14], '4') << uuid;
    // The top two bits of this digit are fixed at binary 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
  }
}

TEST(RandomUuid, IsFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) EXPECT_TRUE(seen.insert(random_uuid()).second);
}

TEST(Base64url, EncodesWithTheUrlAlphabetAndNoPadding) {
  const auto encode = [](const std::string& bytes) {
    return base64url(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg");
  EXPECT_EQ(encode("fo"), "Zm8");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  // These 24 bits split into the values 62, 63, 63, 62, the two places where this alphabet differs
  // from plain base64.
  EXPECT_EQ(encode("\xfb\xff\xfe"), "-__-");
}

TEST(Pairing, VerifierIs32RandomBytesAndChallengeItsSha256) {
  const std::string verifier = make_verifier();
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, the last one partly
  // filled, with no padding.
  EXPECT_EQ(verifier.size(), 43U);
  EXPECT_EQ(verifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(make_verifier(), verifier);
  // As Python's hashlib and base64.urlsafe_b64encode compute it.
  EXPECT_EQ(challenge_for("dBjftJeZ4CVP-mJ0kGrQ7WQ4G9t5QLpB4gykLmpkm9I"),
            "95UdnDH7S0fVUgqEXQy0Fu64frvNmlWRCt-cWAhR8XQ");
}

}  // namespace
