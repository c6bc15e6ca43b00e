#include "app/backend/services/cert_utils.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

struct OpenSslFree {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OpenSslFree>;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Owned<X509> load_certificate(const fs::path& path) {
    Owned<BIO> bio(BIO_new_file(path.c_str(), "r"));
    EXPECT_TRUE(bio);
    return Owned<X509>(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Owned<EVP_PKEY> load_key(const fs::path& path) {
    Owned<BIO> bio(BIO_new_file(path.c_str(), "r"));
    EXPECT_TRUE(bio);
    return Owned<EVP_PKEY>(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                               : nullptr);
}

std::string entry_text(X509_NAME* name, int index) {
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<std::size_t>(ASN1_STRING_length(data)));
}

unsigned file_mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class CertUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("cert_utils_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        cert_ = dir_ / "cert.pem";
        key_ = dir_ / "key.pem";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the generator and returns what it printed.
    std::string generate(int days = 365) {
        ::testing::internal::CaptureStdout();
        try {
            tavlo::generate_self_signed_cert(cert_, key_, days);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    std::string generated_line() const {
        return "Generated self-signed certificate: " + cert_.string() + ", " + key_.string() + "\n";
    }

    // Every field of a freshly written pair.
    void expect_valid_pair(int days) {
        auto cert = load_certificate(cert_);
        auto key = load_key(key_);
        ASSERT_TRUE(cert);
        ASSERT_TRUE(key);

        EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);

        X509_NAME* subject = X509_get_subject_name(cert.get());
        const std::pair<int, const char*> expected_name[] = {
            {NID_countryName, "CN"},
            {NID_stateOrProvinceName, "Chongqing"},
            {NID_localityName, "Chongqing"},
            {NID_organizationName, "Quenfold"},
            {NID_commonName, "Quenfold Tavlo"},
        };
        ASSERT_EQ(X509_NAME_entry_count(subject), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(subject, i))),
                      expected_name[i].first)
                << "entry " << i;
            EXPECT_EQ(entry_text(subject, i), expected_name[i].second);
        }
        EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(cert.get())), 0);

        const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
        Owned<BIGNUM> serial_number(ASN1_INTEGER_to_BN(serial, nullptr));
        EXPECT_FALSE(BN_is_negative(serial_number.get()));
        EXPECT_FALSE(BN_is_zero(serial_number.get()));
        // DER: tag, one length octet, then the content octets RFC 5280 caps at 20.
        EXPECT_LE(i2d_ASN1_INTEGER(serial, nullptr) - 2, 20);

        int day_count = 0;
        int second_count = 0;
        ASSERT_EQ(ASN1_TIME_diff(&day_count, &second_count, X509_get0_notBefore(cert.get()),
                                 X509_get0_notAfter(cert.get())),
                  1);
        EXPECT_EQ(day_count, days);
        EXPECT_EQ(second_count, 0);
        std::time_t earliest = std::time(nullptr) - 120;
        std::time_t latest = std::time(nullptr) + 1;
        EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert.get()), &earliest), 1);
        EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert.get()), &latest), -1);

        ASSERT_EQ(X509_get_ext_count(cert.get()), 1);
        X509_EXTENSION* extension = X509_get_ext(cert.get(), 0);
        EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), NID_subject_alt_name);
        EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0);
        Owned<GENERAL_NAMES> alt_names(static_cast<GENERAL_NAMES*>(
            X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr)));
        ASSERT_TRUE(alt_names);
        ASSERT_EQ(sk_GENERAL_NAME_num(alt_names.get()), 1);
        const GENERAL_NAME* alt_name = sk_GENERAL_NAME_value(alt_names.get(), 0);
        ASSERT_EQ(alt_name->type, GEN_DNS);
        EXPECT_STREQ(reinterpret_cast<const char*>(ASN1_STRING_get0_data(alt_name->d.dNSName)),
                     "localhost");

        EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
        EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
        EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
        EXPECT_EQ(X509_check_issued(cert.get(), cert.get()), X509_V_OK);

        EXPECT_TRUE(EVP_PKEY_is_a(key.get(), "RSA"));
        EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
        BIGNUM* exponent = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), "e", &exponent), 1);
        Owned<BIGNUM> owned_exponent(exponent);
        EXPECT_EQ(BN_get_word(exponent), 65537u);

        const std::string key_text = read_text(key_);
        EXPECT_EQ(key_text.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
        EXPECT_EQ(key_text.find("ENCRYPTED"), std::string::npos);
        EXPECT_EQ(read_text(cert_).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
        EXPECT_EQ(file_mode(key_), 0600u);
    }

    fs::path dir_;
    fs::path cert_;
    fs::path key_;
};

class CertUtilsDaysTest : public CertUtilsTest, public ::testing::WithParamInterface<int> {};

TEST_P(CertUtilsDaysTest, WritesCompletePairAndPrintsPaths) {
    EXPECT_EQ(generate(GetParam()), generated_line());
    expect_valid_pair(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Days, CertUtilsDaysTest, ::testing::Values(365, 1, 3650));

TEST_F(CertUtilsTest, DefaultsAreCertAndKeyInWorkingDirectoryForOneYear) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    ::testing::internal::CaptureStdout();
    tavlo::generate_self_signed_cert();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    fs::current_path(previous);
    EXPECT_EQ(printed, "Generated self-signed certificate: cert.pem, key.pem\n");
    expect_valid_pair(365);
}

TEST_F(CertUtilsTest, BothPresentAreLeftAloneSilently) {
    write_text(cert_, "not a certificate");
    write_text(key_, "not a key");
    EXPECT_EQ(generate(), "");
    EXPECT_EQ(read_text(cert_), "not a certificate");
    EXPECT_EQ(read_text(key_), "not a key");
}

TEST_F(CertUtilsTest, SecondRunWritesNothingAndPrintsNothing) {
    generate();
    const std::string cert_text = read_text(cert_);
    const std::string key_text = read_text(key_);
    EXPECT_EQ(generate(), "");
    EXPECT_EQ(read_text(cert_), cert_text);
    EXPECT_EQ(read_text(key_), key_text);
}

// Either file alone is not a usable pair: both are made anew, and an older world-readable key
// file is narrowed to its owner.
TEST_F(CertUtilsTest, OneFileAloneIsReplacedWithNewPair) {
    for (bool key_alone : {true, false}) {
        SCOPED_TRACE(key_alone ? "only key.pem" : "only cert.pem");
        fs::remove(cert_);
        fs::remove(key_);
        const fs::path& survivor = key_alone ? key_ : cert_;
        write_text(survivor, "stale");
        fs::permissions(survivor, fs::perms(0644));
        EXPECT_EQ(generate(), generated_line());
        EXPECT_NE(read_text(survivor), "stale");
        expect_valid_pair(365);
    }
}

TEST_F(CertUtilsTest, FreshSerialEachTime) {
    generate();
    Owned<BIGNUM> first(
        ASN1_INTEGER_to_BN(X509_get0_serialNumber(load_certificate(cert_).get()), nullptr));
    fs::remove(cert_);
    generate();
    Owned<BIGNUM> second(
        ASN1_INTEGER_to_BN(X509_get0_serialNumber(load_certificate(cert_).get()), nullptr));
    EXPECT_NE(BN_cmp(first.get(), second.get()), 0);
}

// The key is written first and stays when the certificate cannot be written.
TEST_F(CertUtilsTest, KeyStaysWhenCertificateCannotBeWritten) {
    cert_ = dir_ / "missing" / "cert.pem";
    try {
        generate();
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(cert_.string()), std::string::npos)
            << failure.what();
    }
    auto key = load_key(key_);
    EXPECT_TRUE(key);
    EXPECT_EQ(file_mode(key_), 0600u);
    EXPECT_FALSE(fs::exists(cert_));
}

TEST_F(CertUtilsTest, UnwritableKeyFailsBeforeAnyCertificate) {
    key_ = dir_ / "missing" / "key.pem";
    EXPECT_THROW(generate(), std::runtime_error);
    EXPECT_FALSE(fs::exists(cert_));
}

}  // namespace
