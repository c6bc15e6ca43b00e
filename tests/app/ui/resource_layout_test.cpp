#include "app/ui/resource_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavlo {
namespace {

namespace fs = std::filesystem;

class ResourceLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tavlo_resource_layout_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        source_ = root_ / "source";
        install_ = root_ / "install";
        fs::create_directories(source_ / "src" / "app" / "ui");
        fs::create_directories(install_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    void make_packaged() { touch(install_ / "resources" / "tavlo-resources.txt"); }

    fs::path root_;
    fs::path source_;
    fs::path install_;
};

TEST_F(ResourceLayoutTest, DevelopmentRunLooksInTheSourceTree) {
    const auto layout = ResourceLayout::detect(install_, source_);
    ASSERT_FALSE(layout.is_packaged_run());
    EXPECT_EQ(layout.server_module_directory(), source_ / "src" / "app" / "backend");
    EXPECT_EQ(layout.base_directory(), fs::current_path());

    // Nothing there: the window's own source directory.
    EXPECT_EQ(layout.resource_path("assets/icon.png"),
              source_ / "src" / "app" / "ui" / "assets" / "icon.png");
    touch(source_ / "assets" / "icon.png");
    EXPECT_EQ(layout.resource_path("assets/icon.png"), source_ / "assets" / "icon.png");
    touch(source_ / "src" / "assets" / "icon.png");
    EXPECT_EQ(layout.resource_path("assets/icon.png"), source_ / "src" / "assets" / "icon.png");
    touch(source_ / "src" / "app" / "ui" / "assets" / "icon.png");
    EXPECT_EQ(layout.resource_path("assets/icon.png"),
              source_ / "src" / "app" / "ui" / "assets" / "icon.png");
}

TEST_F(ResourceLayoutTest, PackagedRunIsRecognisedByTheMarkerBesideTheExecutable) {
    touch(install_ / "resources" / "other.txt");
    EXPECT_FALSE(ResourceLayout::detect(install_, source_).is_packaged_run());

    make_packaged();
    const auto layout = ResourceLayout::detect(install_, source_);
    ASSERT_TRUE(layout.is_packaged_run());
    EXPECT_EQ(layout.resource_root(), install_ / "resources");
    EXPECT_EQ(layout.server_module_directory(), install_ / "resources" / "app" / "backend");
    // cert.pem and key.pem go beside the executable whatever the working directory.
    EXPECT_EQ(layout.base_directory(), install_);
}

TEST_F(ResourceLayoutTest, PackagedRunPrefersTheResourceDirectoryThenTheExecutableDirectory) {
    make_packaged();
    const auto layout = ResourceLayout::detect(install_, source_);
    touch(source_ / "assets" / "icon.png");  // never used by a packaged run

    EXPECT_EQ(layout.resource_path("assets/icon.png"), install_ / "assets" / "icon.png");
    touch(install_ / "assets" / "icon.png");
    EXPECT_EQ(layout.resource_path("assets/icon.png"), install_ / "assets" / "icon.png");
    touch(install_ / "resources" / "assets" / "icon.png");
    EXPECT_EQ(layout.resource_path("assets/icon.png"),
              install_ / "resources" / "assets" / "icon.png");
}

}  // namespace
}  // namespace tavlo
