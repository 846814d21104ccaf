// The .npy writer against the format's definition: the header's text and padding for shapes of
// one and three axes, and the values' bytes in little-endian order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/output/npy_file.h"

namespace quorvex {
namespace {

TEST(NpyFile, HeaderTextPaddingAndLength) {
  struct Case {
    std::vector<std::size_t> shape;
    const char* shapeText;
    std::size_t values;
    std::string description = "";
  };
  const Case cases[] = {
      {{3}, "(3,)", 3},
      {{2, 1, 2}, "(2, 1, 2)", 4},
      // A header just past 64 bytes, and one of an eleven-digit axis.
      {{801, 801, 2}, "(801, 801, 2)", 801 * 801 * 2},
      {{12345678901, 0, 2}, "(12345678901, 0, 2)", 0},
      // A description of the values, as a comment after the literal.
      {{9, 9, 2}, "(9, 9, 2)", 162,
       "quorvex grid values: mode grid, backend gl, a 5, grid 8,8,8, started_at "
       "2027-01-04T14:14:42+00:00"},
  };
  for (const Case& c : cases) {
    const std::string file = fNpyFile(std::vector<double>(c.values, 0.5), c.shape, c.description);
    const std::string text = std::string("{'descr': '<f8', 'fortran_order': False, 'shape': ") +
                             c.shapeText + ", }" +
                             (c.description.empty() ? "" : " # " + c.description);
    ASSERT_GE(file.size(), 64u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    const std::size_t headerLength =
        static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8;
    const std::size_t dataStart = 10 + headerLength;
    EXPECT_EQ(dataStart % 64, 0u) << c.shapeText;
    EXPECT_LT(dataStart - 10 - text.size(), 64u + 1) << "more padding than alignment needs";
    EXPECT_EQ(file.substr(10, text.size()), text);
    EXPECT_EQ(file.find_first_not_of(' ', 10 + text.size()), dataStart - 1) << c.shapeText;
    EXPECT_EQ(file[dataStart - 1], '\n');
    EXPECT_EQ(file.size(), dataStart + 8 * c.values) << c.shapeText;
  }
}

TEST(NpyFile, ValuesInLittleEndianOrder) {
  const std::string singles = fNpyFile(std::vector<float>{1.0f, -2.5f}, {2});
  EXPECT_NE(singles.find("'descr': '<f4'"), std::string::npos);
  // 1.0f = 0x3f800000, -2.5f = 0xc0200000.
  EXPECT_EQ(singles.substr(singles.size() - 8), std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
  // 0.1 = 0x3fb999999999999a.
  const std::string doubles = fNpyFile(std::vector<double>{0.1}, {1});
  EXPECT_EQ(doubles.substr(doubles.size() - 8), std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8));
}

}  // namespace
}  // namespace quorvex
