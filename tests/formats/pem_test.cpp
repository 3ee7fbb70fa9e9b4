// PEM armour and its base64, against OpenSSL's encoder, and the layouts the reader
// accepts or rejects.
#include <pelmo/formats.hpp>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "formats/pem.hpp"
#include "support/random_input.hpp"

namespace {

namespace fmt = pelmo::formats;
using pelmo::Bytes;

// OpenSSL's base64 of der in 64-character lines between the markers.
std::string openssl_pem(const Bytes& der, const std::string& label) {
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der.data(),
                                    static_cast<int>(der.size()));
    b64.resize(static_cast<std::size_t>(len));
    std::string out = "-----BEGIN " + label + "-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out + "-----END " + label + "-----\n";
}

TEST(Pem, EncodesAsOpenSslAndDecodesBack) {
    // Every byte value in every position of a group: every sextet in every position.
    Bytes all(3 * 256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i / 3);
    std::vector<Bytes> inputs = {all};
    for (std::size_t n = 0; n <= 100; ++n) inputs.push_back(pelmo::test::random_bytes(n));
    for (const Bytes& der : inputs) {
        const std::string pem = fmt::pem_encode(der, "TEST DATA");
        ASSERT_EQ(pem, openssl_pem(der, "TEST DATA")) << der.size();
        ASSERT_EQ(fmt::pem_decode(pem, "TEST DATA"), der) << der.size();
    }
}

TEST(Pem, LayoutsTheReaderAccepts) {
    const Bytes abc = {'a', 'b', 'c'}, ab = {'a', 'b'};
    const struct {
        std::string text;
        Bytes der;
    } cases[] = {
        {"-----BEGIN X-----\nYWJj\n-----END X-----\n", abc},
        {"-----BEGIN X-----\r\nYWJj\r\n-----END X-----\r\n", abc},  // CRLF
        {"-----BEGIN X-----  \n YW Jj\t\n-----END X-----", abc},    // spaces, no final break
        {"Explanatory text\n-----BEGIN X-----\nYWI=\n-----END X-----\n", ab},  // text before
        {"-----BEGIN Y-----\nZZZZ\n-----END Y-----\n-----BEGIN X-----\nYWI=\n-----END X-----\n",
         ab},  // another label first
        {"-----BEGIN X-----\n-----END X-----\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::pem_decode(c.text, "X"), c.der) << c.text;
    }
    EXPECT_EQ(
        pelmo::detail::pem::begin_labels("text\n-----BEGIN EC PARAMETERS-----\nBggqgRzPVQGCLQ==\n"
                                         "-----END EC PARAMETERS-----\n"
                                         "-----BEGIN EC PRIVATE KEY----- \r\nAA==\n"),
        (std::vector<std::string>{"EC PARAMETERS", "EC PRIVATE KEY"}));
}

TEST(Pem, ErrorsTheReaderReports) {
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"YW!j", "invalid base64 in PEM body"},
        {"YW-j", "invalid base64 in PEM body"},
        {"YQ=A", "invalid base64 in PEM body"},  // a digit after the padding
        {"YWJ", "invalid base64 padding in PEM body"},
        {"YQ=", "invalid base64 padding in PEM body"},
        {"YWJj=", "invalid base64 padding in PEM body"},
        {"Y", "invalid base64 padding in PEM body"},     // 6 bits hold no byte
        {"YR==", "invalid base64 padding in PEM body"},  // fill bits not zero
        {"YWK=", "invalid base64 padding in PEM body"},
    };
    for (const auto& c : cases) {
        try {
            fmt::pem_decode("-----BEGIN X-----\n" + c.body + "\n-----END X-----\n", "X");
            ADD_FAILURE() << c.body;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.error) << c.body;
        }
    }
    const struct {
        std::string text;
        std::string error;
    } armour[] = {
        {"YWJj\n", "no PEM block labelled \"X\""},
        {"-----BEGIN Y-----\nYWJj\n-----END Y-----\n", "no PEM block labelled \"X\""},
        {"-----BEGIN X-----\nYWJj\n", "PEM block \"X\" has no END line"},
        {"-----BEGIN X-----\nYWJj\n-----END Y-----\n", "PEM block \"X\" has no END line"},
        {"-----BEGIN X-----", "PEM block \"X\" has no END line"},
    };
    for (const auto& c : armour) {
        try {
            fmt::pem_decode(c.text, "X");
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.error) << c.text;
        }
    }
}

}  // namespace
