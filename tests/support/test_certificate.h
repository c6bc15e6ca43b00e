#pragma once

#include <filesystem>

namespace tavlo::test {

struct TestCertificate {
    std::filesystem::path cert_path;
    std::filesystem::path key_path;
};

// Writes a throwaway self-signed certificate for "localhost" with its key (EC P-256, quick to
// make) into dir as cert.pem and key.pem.
TestCertificate write_test_certificate(const std::filesystem::path& dir);

}  // namespace tavlo::test
