/*
 * Checks how decoded RGBA pixels become the icon data a tray icon needs: a BGRA image and a
 * one-bit mask. The same conversion is reached with raw pixels and through PNG decoding, and both
 * report unusable input as an empty optional.
 */
#include "feeder/tray/tray_icon.h"

#include <gtest/gtest.h>

#include <vector>

#include "feeder/assets/embedded.h"

namespace tarvine {
namespace {

TEST(TrayIcon, PixelsBecomeBgraWithAZeroMask) {
  const std::vector<std::uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1
  const auto bits = tray_icon_bits(2, 1, rgba);
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->width, 2);
  EXPECT_EQ(bits->height, 1);
  EXPECT_EQ(bits->bgra, (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(bits->and_mask, std::vector<std::uint8_t>(2, 0));
}

TEST(TrayIcon, MaskRowsArePaddedToWords) {
  struct Case {
    int width;
    std::size_t row_bytes;
  };
  // Rows round up to whole 16-bit words: 17 pixels need 17 bits, so two words, or 4 bytes. Zero
  // and negative widths give 0.
  const Case cases[] = {{1, 2}, {8, 2}, {16, 2}, {17, 4}, {24, 4}, {48, 6}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) EXPECT_EQ(and_mask_row_bytes(c.width), c.row_bytes) << c.width;
}

TEST(TrayIcon, RejectsBadSizes) {
  struct Case {
    int width;
    int height;
    std::size_t bytes;
  };
  // {0, 4, 0} has a consistent byte count, so the dimensions need their own check. A 2 x 2 image
  // needs exactly 16 bytes; 15 and 17 miss by one.
  const Case cases[] = {{0, 4, 0}, {4, 0, 0}, {-1, 4, 16}, {2, 2, 15}, {2, 2, 17}, {2, 2, 0}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> rgba(c.bytes, 0);
    EXPECT_FALSE(tray_icon_bits(c.width, c.height, rgba)) << c.width << "x" << c.height;
  }
}

TEST(TrayIcon, DecodesTheProgramIcon) {
  const auto bits = decode_tray_icon(embedded_window_icon_png());
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->width, 48);
  EXPECT_EQ(bits->height, 48);
  EXPECT_EQ(bits->bgra.size(), 48u * 48u * 4u);
  EXPECT_EQ(bits->and_mask.size(), 48u * 6u);
}

TEST(TrayIcon, BrokenPngGivesNothing) {
  const std::vector<unsigned char> junk{0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_tray_icon(junk));
  EXPECT_FALSE(decode_tray_icon({}));
}

}  // namespace
}  // namespace tarvine
