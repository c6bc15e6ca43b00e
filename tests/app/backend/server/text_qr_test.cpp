#include "app/backend/server/text_qr.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "app/backend/server/local_address.h"

namespace tavlo {
namespace {

// Turns the half-block art back into module rows: true where a module is drawn (light).
std::vector<std::vector<bool>> drawn_modules(const std::vector<std::string>& lines) {
    std::vector<std::vector<bool>> rows;
    for (const std::string& line : lines) {
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                top.push_back(false);
                bottom.push_back(false);
                ++i;
                continue;
            }
            const std::string glyph = line.substr(i, 3);
            top.push_back(glyph == "\u2588" || glyph == "\u2580");
            bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
            i += 3;
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

TEST(TextQr, DrawsLightModulesAndLeavesDarkOnesBlank) {
    const std::vector<std::vector<bool>> rows =
        drawn_modules(text_qr_lines("https://192.168.1.23:8000"));
    // Version 2 at level L (25 modules) with a quiet zone of two modules each side.
    const std::size_t width = 25 + 4;
    ASSERT_GE(rows.size(), width);
    for (std::size_t y = 0; y < width; ++y) {
        ASSERT_EQ(rows[y].size(), width) << y;
    }
    for (std::size_t x = 0; x < width; ++x) {
        EXPECT_TRUE(rows[0][x] && rows[1][x]) << "quiet zone is drawn";
    }
    // The top-left finder pattern: a dark ring, a light ring, a dark 3x3 centre.
    EXPECT_FALSE(rows[2][2]);
    EXPECT_FALSE(rows[2][8]);
    EXPECT_TRUE(rows[3][3]);
    EXPECT_FALSE(rows[5][5]);
    EXPECT_TRUE(rows[2][9]) << "separator beside the finder is light";
}

TEST(LocalAddress, IsDottedIpv4) {
    const std::string address = get_local_ip();
    int parts[4] = {-1, -1, -1, -1};
    char end = 0;
    ASSERT_EQ(std::sscanf(address.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2],
                          &parts[3], &end),
              4)
        << address;
    for (int part : parts) {
        EXPECT_TRUE(part >= 0 && part <= 255) << address;
    }
    EXPECT_NE(address, "0.0.0.0");
}

}  // namespace
}  // namespace tavlo
