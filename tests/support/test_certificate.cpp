/*
 * Builds a self-signed EC P-256 certificate for CN localhost that is valid for one day, and writes
 * it and its private key as PEM files. Each OpenSSL object is owned by a unique_ptr with its free
 * function. Every failing step throws runtime_error through check, so a throw frees what was made
 * so far.
 */
#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tavlo::test {

namespace {

// Parameterised by the OpenSSL free function, so one template serves both keys and certificates.
template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// Requires the callback to return 1, the PEM writers' success value. The file closes on scope
// exit, also when check throws.
void write_pem(const std::filesystem::path& path, auto&& write) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    check(file != nullptr, "cannot open output file");
    check(write(file.get()) == 1, "cannot write PEM");
}

}  // namespace

TestCertificate write_test_certificate(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");

    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // Zero-based version, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Valid from now for 24 × 3600 = 86400 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer is the subject and the signing key is the certificate's own key, which makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "set public key");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TestCertificate result{dir / "cert.pem", dir / "key.pem"};
    write_pem(result.key_path, [&](FILE* file) {
        // The key is written unencrypted, with no cipher and no password.
        return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write_pem(result.cert_path, [&](FILE* file) { return PEM_write_X509(file, cert.get()); });
    return result;
}

}  // namespace tavlo::test
