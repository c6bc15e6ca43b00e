/*
 * Creates a self-signed RSA certificate for localhost and its private key as PEM files, unless
 * both files already exist. The key is generated, the certificate is built and signed with it, and
 * both are encoded to PEM in memory before anything is written, key first. A failure in OpenSSL
 * therefore leaves both files untouched. OpenSSL objects are held in unique_ptrs with a deleter
 * for each type, and any failing call throws std::runtime_error carrying the step and the drained
 * OpenSSL error queue.
 */
#include "app/backend/services/cert_utils.h"

#include "app/backend/services/console_line.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavlo {
namespace {

constexpr int key_bits = 2048;
constexpr unsigned long public_exponent = 65537;
// 159 random bits keep the DER integer positive and within RFC 5280's 20 octets.
constexpr int serial_bits = 159;

// One overload per OpenSSL type used here, so Owned<T> calls the matching free function for any of
// them.
struct OpenSslFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// The failed step followed by every error OpenSSL queued for it.
[[noreturn]] void throw_openssl_error(std::string_view step) {
    std::string text(step);
    bool first = true;
    // ERR_get_error pops one queued error per call and returns 0 once the queue is empty. The loop
    // thus drains the queue, and with no queued error the message is the step alone.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += first ? ": " : "; ";
        text += buffer;
        first = false;
    }
    throw std::runtime_error(text);
}

void check(int ok, std::string_view step) {
    // Results of 0 and below are treated as failure, so both OpenSSL failure styles throw.
    if (ok <= 0) {
        throw_openssl_error(step);
    }
}

template <typename T>
Owned<T> check_ptr(T* pointer, std::string_view step) {
    // A pointer is wrapped only after it is known to be non-null, so Owned never holds a null from
    // a failed call.
    if (pointer == nullptr) {
        throw_openssl_error(step);
    }
    return Owned<T>(pointer);
}

Owned<EVP_PKEY> generate_rsa_key() {
    // Key size and public exponent are set on the context before generation. The exponent BIGNUM
    // is freed at return, once the context has taken its copy through set1.
    auto context = check_ptr(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                             "Cannot create RSA key context");
    check(EVP_PKEY_keygen_init(context.get()), "Cannot start RSA key generation");
    check(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), key_bits), "Cannot set RSA key size");
    auto exponent = check_ptr(BN_new(), "Cannot allocate RSA exponent");
    check(BN_set_word(exponent.get(), public_exponent), "Cannot set RSA exponent");
    check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()),
          "Cannot set RSA exponent");
    EVP_PKEY* key = nullptr;
    // EVP_PKEY_generate allocates the key into key, which is adopted only after the call succeeds.
    check(EVP_PKEY_generate(context.get(), &key), "Cannot generate RSA key");
    return Owned<EVP_PKEY>(key);
}

Owned<X509_NAME> build_name() {
    auto name = check_ptr(X509_NAME_new(), "Cannot allocate certificate name");
    // A fixed name, used below as both subject and issuer because the certificate signs itself.
    const std::pair<const char*, const char*> attributes[] = {
        {"C", "CN"},       {"ST", "Chongqing"},      {"L", "Chongqing"},
        {"O", "Quenfold"}, {"CN", "Quenfold Tavlo"},
    };
    for (const auto& [field, value] : attributes) {
        // MBSTRING_ASC reads the value as ASCII. Length -1 means NUL-terminated, location -1
        // appends, and set 0 starts a new entry.
        check(X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char*>(value), -1, -1, 0),
              "Cannot add certificate name entry");
    }
    return name;
}

void set_random_serial(X509* certificate) {
    auto serial = check_ptr(BN_new(), "Cannot allocate serial number");
    do {
        // BN_RAND_TOP_ANY lets the top bit be zero, so each draw is below 2 to the 159th. A zero
        // draw is repeated, since a serial must be positive.
        check(BN_rand(serial.get(), serial_bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY),
              "Cannot draw serial number");
    } while (BN_is_zero(serial.get()));
    // X509_get_serialNumber returns the certificate's own integer, which BN_to_ASN1_INTEGER fills
    // in place.
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr,
          "Cannot set serial number");
}

Owned<X509> build_certificate(EVP_PKEY* key, int days) {
    auto certificate = check_ptr(X509_new(), "Cannot allocate certificate");
    // X509_VERSION_3 is needed for the subject alternative name extension added below.
    check(X509_set_version(certificate.get(), X509_VERSION_3), "Cannot set certificate version");
    set_random_serial(certificate.get());

    auto name = build_name();
    check(X509_set_subject_name(certificate.get(), name.get()), "Cannot set subject name");
    check(X509_set_issuer_name(certificate.get(), name.get()), "Cannot set issuer name");

    // One reading of the clock for both ends, so the validity is exactly `days` long.
    std::time_t now = std::time(nullptr);
    check(X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, 0, &now) != nullptr,
          "Cannot set validity start");
    // notAfter is the same reading of now shifted by days days; notBefore above is that reading
    // unshifted.
    check(X509_time_adj_ex(X509_getm_notAfter(certificate.get()), days, 0, &now) != nullptr,
          "Cannot set validity end");

    check(X509_set_pubkey(certificate.get(), key), "Cannot set certificate public key");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Names this certificate as both issuer and subject, with no config database, which
    // X509V3_EXT_conf_nid needs to build the extension.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // A DNS:localhost alternative name, so clients that connect to localhost can match the
    // certificate's name.
    auto alt_name =
        check_ptr(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost"),
                  "Cannot build subject alternative name");
    check(X509_add_ext(certificate.get(), alt_name.get(), -1),
          "Cannot add subject alternative name");

    // Signing comes last because any later change to the certificate would invalidate the
    // signature.
    check(X509_sign(certificate.get(), key, EVP_sha256()), "Cannot sign certificate");
    return certificate;
}

template <typename WritePem>
std::string to_pem(WritePem write_pem, std::string_view step) {
    auto bio = check_ptr(BIO_new(BIO_s_mem()), "Cannot allocate PEM buffer");
    check(write_pem(bio.get()), step);
    char* data = nullptr;
    // The data pointer points into the BIO, so the bytes are copied into the string before bio is
    // freed at return.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

[[noreturn]] void throw_file_error(const std::filesystem::path& path, int error_number) {
    throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(error_number));
}

// Replaces the file's content. An owner-only file gets its mode before any byte is written,
// so a key never sits in a file that others can read, also when an older file was wider.
void write_file(const std::filesystem::path& path, const std::string& content, bool owner_only) {
#ifdef _WIN32
    (void)owner_only;
    // The stream state checked after close covers failures to open, write or close.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        throw_file_error(path, errno);
    }
#else
    const mode_t mode = owner_only ? 0600 : 0644;
    // The mode applies only when open creates the file, and then through the umask, so an existing
    // key file is narrowed by the fchmod below.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw_file_error(path, errno);
    }
    if (owner_only && ::fchmod(fd, 0600) != 0) {
        int error_number = errno;
        ::close(fd);
        throw_file_error(path, error_number);
    }
    std::size_t written = 0;
    // write may accept fewer bytes than asked, so the loop resumes at the offset, and an
    // interrupted write is retried.
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error_number = errno;
            ::close(fd);
            throw_file_error(path, error_number);
        }
        written += static_cast<std::size_t>(n);
    }
    // Errors from close are reported too, because delayed write errors can show up only there.
    if (::close(fd) != 0) {
        throw_file_error(path, errno);
    }
#endif
}

}  // namespace

void generate_self_signed_cert(const std::filesystem::path& cert_path,
                               const std::filesystem::path& key_path, int days) {
    // Returns only when both files exist; if either is missing, both are regenerated, so the key
    // and the certificate always belong together.
    if (std::filesystem::exists(cert_path) && std::filesystem::exists(key_path)) {
        return;
    }
    // Clears stale errors so that any message thrown later lists only this run's OpenSSL errors.
    ERR_clear_error();

    auto key = generate_rsa_key();
    auto certificate = build_certificate(key.get(), days);

    const std::string key_pem = to_pem(
        [&](BIO* bio) {
            // The key is written in OpenSSL's traditional per-algorithm format, unencrypted, with
            // no cipher and no passphrase.
            return PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0,
                                                        nullptr, nullptr);
        },
        "Cannot encode private key");
    const std::string cert_pem =
        to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); },
               "Cannot encode certificate");

    // The key is written first and owner-only, the certificate second with a readable mode.
    write_file(key_path, key_pem, true);
    write_file(cert_path, cert_pem, false);

    print_console_line("Generated self-signed certificate: " + cert_path.string() + ", " +
                       key_path.string());
}

}  // namespace tavlo
