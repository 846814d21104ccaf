// The kernel text: the generated header and the embedded body.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kernel/kernel_source.h"

namespace quorvex {
namespace {

TEST(KernelSource, HeaderForTheRunParameters) {
  // The text is compared whole, blank lines included, because GLSL wants #version ahead of all
  // other code and the body is appended directly after the last line.
  EXPECT_EQ(fKernelHeader(RunParameters{}),
            "#version 430 core\n\nconst uint mg = 800;\nconst uint mb = 800;\n"
            "const uint my = 800;\n\n"
            "layout(local_size_x = 25, local_size_y = 25, local_size_z = 1) in;\n\n"
            "layout(std430, binding = 0) buffer OutputBlock{\n\tfloat Data[200][200][2];\n"
            "} Output;\n\n");
}

// Another grid changes the three constants and nothing else.
TEST(KernelSource, HeaderCarriesTheGridInUse) {
  // Three different values expose swapped constants, and 4294967295 = 2^32 - 1 would print as -1
  // if it passed through a signed int.
  const std::string header = fKernelHeader({401, 7, 4294967295u});
  const std::string standard = fKernelHeader(RunParameters{});
  EXPECT_NE(header.find("const uint mg = 401;\nconst uint mb = 7;\nconst uint my = 4294967295;\n\n"),
            std::string::npos)
      << header;
  // From the first layout line on, the group size and the output block must not depend on the
  // grid.
  EXPECT_EQ(header.substr(header.find("\n\nlayout")), standard.substr(standard.find("\n\nlayout")));
}

TEST(KernelSource, UIntToString) {
  EXPECT_EQ(fUIntToString(0), "0");
  EXPECT_EQ(fUIntToString(800), "800");
  EXPECT_EQ(fUIntToString(4294967295u), "4294967295");
}

TEST(KernelSource, BodyIsTheSourceFileByteForByte) {
  // Binary mode stops the library from translating line endings, which would hide a difference.
  std::ifstream file(QUORVEX_KERNEL_FILE, std::ios::binary);
  ASSERT_TRUE(file) << QUORVEX_KERNEL_FILE;
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(std::string(fKernelBody()), text.str());
}

}  // namespace
}  // namespace quorvex
