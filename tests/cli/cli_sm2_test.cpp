// `pelmo sm2` end to end against the openssl command line: keys made by each tool
// used by the other, signatures and ciphertexts in both directions.
#include <pelmo/crypt_managers.hpp>
#include <pelmo/formats.hpp>
#include <pelmo/func.hpp>

#include <gtest/gtest.h>

#include "common/der.hpp"
#include "common/hex.hpp"
#include "support/command.hpp"
#include "support/random_input.hpp"

namespace {

using pelmo::test::pelmo_tool;
using pelmo::test::q;
using pelmo::test::run_command;
using pelmo::test::TempDir;

const std::string kDistId = " -sigopt distid:1234567812345678";

class CliSm2 : public ::testing::Test {
  protected:
    void SetUp() override {
        d.write("msg", "a message to sign, and to encrypt\n");
        ASSERT_EQ(run_command(pelmo_tool() + " sm2 keygen --out " + q(d.path("pk.pem")) +
                              " --pubout " + q(d.path("pp.pem")))
                      .status,
                  0);
        ASSERT_EQ(run_command("openssl genpkey -algorithm SM2 -out " + q(d.path("ok.pem"))).status,
                  0);
        ASSERT_EQ(run_command("openssl pkey -in " + q(d.path("ok.pem")) + " -pubout -out " +
                              q(d.path("op.pem")))
                      .status,
                  0);
    }
    TempDir d;
};

TEST_F(CliSm2, KeysCrossBetweenTheTools) {
    EXPECT_EQ(run_command("openssl pkey -in " + q(d.path("pk.pem")) + " -noout").status, 0);
    // OpenSSL's public half of pelmo's key is pelmo's public key file, byte for byte.
    const auto pub = run_command("openssl pkey -in " + q(d.path("pk.pem")) + " -pubout");
    EXPECT_EQ(pub.out, d.read("pp.pem"));
    // And pelmo derives OpenSSL's public key from OpenSSL's private key.
    const auto mine = run_command(pelmo_tool() + " sm2 pubkey --key " + q(d.path("ok.pem")));
    ASSERT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(mine.out, d.read("op.pem"));
    // Hexadecimal keys: --hex output and hex input agree with the PEM files.
    const auto hex = run_command(pelmo_tool() + " sm2 pubkey --hex --key " + q(d.path("op.pem")));
    ASSERT_EQ(hex.status, 0);
    const std::string pub_hex = hex.out.substr(0, 128);
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 pubkey --key " + pub_hex).out, d.read("op.pem"));
    const auto gen = run_command(pelmo_tool() + " sm2 keygen --hex");
    ASSERT_EQ(gen.status, 0);
    ASSERT_EQ(gen.out.size(), 64u + 1 + 128 + 1);
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 pubkey --hex --key " + gen.out.substr(0, 64)).out,
              gen.out.substr(65));
}

TEST_F(CliSm2, SignaturesVerifyInBothDirections) {
    // pelmo signs, OpenSSL verifies (DER, SM3 with the identity digest).
    ASSERT_EQ(run_command(pelmo_tool() + " sm2 sign --key " + q(d.path("ok.pem")) + " --out " +
                          q(d.path("sig")) + " " + q(d.path("msg")))
                  .status,
              0);
    const auto ossl = run_command("openssl dgst -sm3 -verify " + q(d.path("op.pem")) + kDistId +
                                  " -signature " + q(d.path("sig")) + " " + q(d.path("msg")));
    EXPECT_EQ(ossl.status, 0) << ossl.out << ossl.err;
    EXPECT_NE(ossl.out.find("Verified OK"), std::string::npos);
    // OpenSSL signs, pelmo verifies.
    ASSERT_EQ(run_command("openssl dgst -sm3 -sign " + q(d.path("pk.pem")) + kDistId + " -out " +
                          q(d.path("osig")) + " " + q(d.path("msg")))
                  .status,
              0);
    const auto ok = run_command(pelmo_tool() + " sm2 verify --pubkey " + q(d.path("pp.pem")) +
                                " --sig " + q(d.path("osig")) + " " + q(d.path("msg")));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "Verified OK\n");
    // A changed message or the wrong key fails with status 1.
    d.write("other", "another message");
    const auto bad = run_command(pelmo_tool() + " sm2 verify --pubkey " + q(d.path("pp.pem")) +
                                 " --sig " + q(d.path("osig")) + " " + q(d.path("other")));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Verification failure\n");
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 verify --pubkey " + q(d.path("op.pem")) + " --sig " +
                          q(d.path("osig")) + " " + q(d.path("msg")))
                  .status,
              1);
    // The raw r||s form, from standard input.
    ASSERT_EQ(run_command(pelmo_tool() + " sm2 sign --raw --key " + q(d.path("pk.pem")) +
                              " --out " + q(d.path("raw")),
                          d.read("msg"))
                  .status,
              0);
    EXPECT_EQ(d.read("raw").size(), 129u);
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 verify --pubkey " + q(d.path("pp.pem")) + " --sig " +
                              q(d.path("raw")),
                          d.read("msg"))
                  .status,
              0);
}

TEST_F(CliSm2, CiphertextsDecryptInBothDirections) {
    // OpenSSL encrypts (ASN.1), pelmo decrypts.
    ASSERT_EQ(run_command("openssl pkeyutl -encrypt -pubin -inkey " + q(d.path("pp.pem")) +
                          " -in " + q(d.path("msg")) + " -out " + q(d.path("oct")))
                  .status,
              0);
    const auto dec = run_command(pelmo_tool() + " sm2 decrypt --format asn1 --key " +
                                 q(d.path("pk.pem")) + " --in " + q(d.path("oct")));
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, d.read("msg"));
    // pelmo encrypts (ASN.1), OpenSSL decrypts.
    ASSERT_EQ(
        run_command(pelmo_tool() + " sm2 encrypt --format asn1 --pubkey " + q(d.path("op.pem")) +
                    " --in " + q(d.path("msg")) + " --out " + q(d.path("pct")))
            .status,
        0);
    const auto back = run_command("openssl pkeyutl -decrypt -inkey " + q(d.path("ok.pem")) +
                                  " -in " + q(d.path("pct")));
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, d.read("msg"));
    // The raw layouts round-trip, and the wrong layout or key fails.
    for (const std::string format : {"c1c3c2", "c1c2c3"}) {
        ASSERT_EQ(run_command(pelmo_tool() + " sm2 encrypt --format " + format + " --pubkey " +
                              q(d.path("pp.pem")) + " --in " + q(d.path("msg")) + " --out " +
                              q(d.path("ct")))
                      .status,
                  0);
        EXPECT_EQ(d.read("ct").size(), d.read("msg").size() + 96);
        EXPECT_EQ(run_command(pelmo_tool() + " sm2 decrypt --format " + format + " --key " +
                              q(d.path("pk.pem")) + " --in " + q(d.path("ct")))
                      .out,
                  d.read("msg"));
    }
    const auto wrong = run_command(pelmo_tool() + " sm2 decrypt --format c1c3c2 --key " +
                                   q(d.path("ok.pem")) + " --in " + q(d.path("ct")));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("decryption failed"), std::string::npos);
}

TEST_F(CliSm2, RecoverFindsTheSigner) {
    const auto key = pelmo::formats::sm2_private_key_from_pem(d.read("pk.pem"));
    const pelmo::sm2::CryptSM2 engine(key.private_key, key.public_key);
    const std::string msg = d.read("msg");
    const auto sig = engine.sign(pelmo::test::as_bytes(msg), pelmo::func::random_hex(64));
    ASSERT_TRUE(sig);
    const auto r =
        run_command(pelmo_tool() + " sm2 recover --digest --sig " + *sig + " " + q(d.path("msg")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(key.public_key), std::string::npos);
    EXPECT_EQ(r.out.size(), 2 * 129u);
}

TEST_F(CliSm2, KeyErrorsNameTheArgumentAndTheRangeNeverTheKey) {
    // d = n - 1 (no signature exists with it) in every form the tool reads.
    const std::string n1 = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122";
    pelmo::Bytes sec1 = {0x02, 0x01, 0x01}, der;
    pelmo::detail::der::write(sec1, pelmo::detail::der::kOctetString, pelmo::detail::from_hex(n1));
    pelmo::detail::der::write(der, pelmo::detail::der::kSequence, sec1);
    d.write("n1.hex", "\n" + n1 + "\r\n");
    d.write("n1.der", std::string(der.begin(), der.end()));
    d.write("n1.pem", pelmo::formats::pem_encode(der, "EC PRIVATE KEY"));
    const std::string range = ": SM2 private key out of range [1, n-2]\n";
    // A mistyped key: one digit changed to a letter that is not one.
    const std::string typo = n1.substr(0, 40) + "x" + n1.substr(41);
    const std::string pub_typo = std::string(127, 'a') + "-";
    const struct {
        std::string args, err, secret;
    } cases[] = {
        {"sign --key " + n1, "pelmo: --key" + range, n1},
        {"decrypt --key " + n1, "pelmo: --key" + range, n1},
        {"pubkey --key " + n1, "pelmo: --key" + range, n1},
        {"encrypt --pubkey " + n1, "pelmo: --pubkey" + range, n1},
        {"sign --key " + q(d.path("n1.hex")), "pelmo: --key: " + d.path("n1.hex") + range, n1},
        {"sign --key " + q(d.path("n1.der")), "pelmo: --key: " + d.path("n1.der") + range, n1},
        {"pubkey --key " + q(d.path("n1.pem")), "pelmo: --key: " + d.path("n1.pem") + range, n1},
        {"sign --key " + typo,
         "pelmo: --key: not a key file, and not a hexadecimal key of 64 digits (64 characters)\n",
         typo},
        {"verify --sig x --pubkey " + pub_typo,
         "pelmo: --pubkey: not a key file, and not a hexadecimal key of 64, 66, 128 or 130 digits "
         "(128 "
         "characters)\n",
         pub_typo},
        {"sign --key " + n1.substr(2),
         "pelmo: --key: not a key file, and not a hexadecimal key of 64 digits (62 characters)\n",
         n1},
    };
    for (const auto& c : cases) {
        const auto r = run_command(pelmo_tool() + " sm2 " + c.args, "x");
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.err.find(c.secret.substr(10, 16)), std::string::npos) << r.err;
    }
    // n - 2, the largest key, signs.
    const std::string n2 = n1.substr(0, 63) + "1";
    d.write("n2.hex", n2);
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 sign --key " + q(d.path("n2.hex")), "x").status, 0);
}

TEST_F(CliSm2, UsageAndBadFiles) {
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 sign").status, 2);               // --key missing
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 verify --pubkey x").status, 2);  // --sig missing
    EXPECT_EQ(run_command(pelmo_tool() + " sm2 encrypt --format der --pubkey x").status, 2);
    EXPECT_EQ(run_command(pelmo_tool() + " sm2").status, 2);
    d.write("junk.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const auto junk = run_command(pelmo_tool() + " sm2 sign --key " + q(d.path("junk.pem")), "x");
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("invalid DER"), std::string::npos) << junk.err;
    const auto missing =
        run_command(pelmo_tool() + " sm2 sign --key " + q(d.path("nope.pem")), "x");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pelmo: --key: " + d.path("nope.pem") + ": No such file or directory\n");
    const auto empty =
        run_command(pelmo_tool() + " sm2 encrypt --pubkey " + q(d.path("pp.pem")), "");
    EXPECT_EQ(empty.status, 1);
}

}  // namespace
