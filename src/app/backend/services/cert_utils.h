#pragma once

#include <filesystem>

namespace tavlo {

// Makes an RSA key and a self-signed certificate for "localhost" unless both files already
// exist (existing files are used as they are, even when expired or mismatched). The key is
// written first, readable by its owner only; nothing is rolled back when a later step fails.
// Failures are thrown as std::runtime_error carrying OpenSSL's or the system's error text.
void generate_self_signed_cert(const std::filesystem::path& cert_path = "cert.pem",
                               const std::filesystem::path& key_path = "key.pem", int days = 365);

}  // namespace tavlo
