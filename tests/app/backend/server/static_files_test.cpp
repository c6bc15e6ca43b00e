/*
 * Checks how resolve_static_path maps a request path to a file below the static root, and how
 * content_type_for picks a MIME type from a file name. The fixture builds a fresh tree for each
 * test. The tree holds web/static with plain files, a subdirectory and a name with a space. It
 * also holds files just outside web/static, plus symlinks that point out of it and within it. Each
 * table row expects either the canonical path under the root or an empty result.
 */
#include "app/backend/server/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tavlo {
namespace {

class StaticFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and remove_all clears what an
        // earlier run with the same id may have left.
        root_ = std::filesystem::temp_directory_path() /
                ("tavlo_static_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        static_dir_ = root_ / "web" / "static";
        std::filesystem::create_directories(static_dir_ / "sub");
        std::ofstream(static_dir_ / "app.js") << "js";
        std::ofstream(static_dir_ / "sub" / "b.css") << "css";
        std::ofstream(static_dir_ / "with space.txt") << "space";
        // These sit outside web/static, so they are what an escaping path would reach.
        std::ofstream(root_ / "secret.txt") << "secret";
        std::ofstream(root_ / "web" / "template.html") << "template";
        // Of the three links, the first two lead out of the static directory and must be refused;
        // the third stays inside and must resolve to its target.
        std::filesystem::create_directory_symlink(root_, static_dir_ / "link_out");
        std::filesystem::create_symlink(root_ / "secret.txt", static_dir_ / "secret_link");
        std::filesystem::create_symlink(static_dir_ / "app.js", static_dir_ / "inner_link.js");
        // Canonicalising the root lets expected paths, built as static_root_ / name, equal the
        // resolved ones even when the temp directory is reached through a symlink.
        static_root_ = std::filesystem::weakly_canonical(static_dir_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_, static_dir_, static_root_;
};

TEST_F(StaticFilesTest, ServesOnlyRegularFilesBelowTheStaticDirectory) {
    // Accepted spellings include doubled slashes, dot segments, percent escapes and an inner link.
    // Refused ones include any "..", even "sub/../app.js" that stays inside, as well as
    // directories, encoded slashes, backslashes, absolute and drive paths, outward links, a %00,
    // and malformed or cut-off escapes.
    const struct {
        const char* path;
        const char* expected;  // below the static root, or nullptr when refused
    } cases[] = {
        {"app.js", "app.js"},
        {"sub/b.css", "sub/b.css"},
        {"sub//b.css", "sub/b.css"},
        {"./sub/./b.css", "sub/b.css"},
        {"with%20space.txt", "with space.txt"},
        {"inner_link.js", "app.js"},
        {"sub", nullptr},
        {"", nullptr},
        {"missing.js", nullptr},
        {"../secret.txt", nullptr},
        {"sub/../app.js", nullptr},
        {"%2e%2e/secret.txt", nullptr},
        {"%2E%2E%2Fsecret.txt", nullptr},
        {"..%2f..%2fweb%2ftemplate.html", nullptr},
        {"sub%2f..%2f..%2fsecret.txt", nullptr},
        {"..\\secret.txt", nullptr},
        {"sub\\..\\..\\secret.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"%2fetc%2fpasswd", nullptr},
        {"C:/Windows/win.ini", nullptr},
        {"link_out/secret.txt", nullptr},
        {"secret_link", nullptr},
        {"app.js%00.png", nullptr},
        {"bad%zzescape", nullptr},
        {"truncated%2", nullptr},
    };
    for (const auto& [path, expected] : cases) {
        const std::optional<std::filesystem::path> resolved =
            resolve_static_path(static_root_, path);
        if (expected == nullptr) {
            // value_or("") prints what was wrongly resolved when a refused path comes back.
            EXPECT_FALSE(resolved) << path << " -> " << resolved.value_or("");
        } else {
            // Comparing the optional with a path also fails when nothing was resolved.
            EXPECT_EQ(resolved, static_root_ / expected) << path;
        }
    }
}

// Upper-case extensions must match, text types carry a UTF-8 charset, and names without a listed
// extension, as no_extension and archive.tar.gz, get application/octet-stream.
TEST(StaticContentTypes, FollowTheExtension) {
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"style.CSS", "text/css; charset=utf-8"},
        {"icon.png", "image/png"},
        {"icon.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"manifest.json", "application/json"},
        {"photo.webp", "image/webp"},
        {"photo.JPG", "image/jpeg"},
        {"photo.jpeg", "image/jpeg"},
        {"font.woff2", "font/woff2"},
        {"no_extension", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) {
        EXPECT_EQ(content_type_for(file), type) << file;
    }
}

}  // namespace
}  // namespace tavlo
