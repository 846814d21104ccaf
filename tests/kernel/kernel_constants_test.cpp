// The derivative constants are written twice, in the kernel body and in the CPU backend's
// cpu/taylor_constants.h. Both texts are read here: every constant must be the same literal
// in both, and the closed form of its derivative rounded to eight significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "kernel/kernel_source.h"

namespace quorvex {
namespace {

const long double pi = 3.141592653589793238462643383279502884L;

// The phase gradient (d/dg, d/db, d/dy) of level 1: (1, 1 - 1/rho, 1/rho).
long double fLevel1Gradient(char coordinate) {
  const long double rho = (5.0L + std::sqrt(29.0L)) / 2.0L;
  return coordinate == 'g' ? 1.0L : coordinate == 'b' ? 1.0L - 1.0L / rho : 1.0L / rho;
}

// The derivative constant of kernel variable name ("Di_1_gb", "Ei_0_yy"): 2 pi c_i (D-factor,
// phase theta) or 10 pi c_i (E-factor, phase 5 theta) per derivative in coordinate i.
long double fClosedForm(const std::string& name) {
  const long double perTurn = name[0] == 'D' ? 2.0L * pi : 10.0L * pi;
  const bool level0 = name[3] == '0';
  long double value = 1.0L;
  for (const char coordinate : name.substr(5))
    value *= perTurn * (level0 ? 1.0L : fLevel1Gradient(coordinate));
  return value;
}

// value rounded to the given significant digits, as printf writes it.
std::string fDigits(long double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*Le", digits - 1, value);
  return text;
}

// A float literal ("3.1415927e1f") in that form: its decimal value, not its float value.
std::string fCanonical(const std::string& literal, int digits) {
  return fDigits(std::strtold(literal.c_str(), nullptr), digits);
}

std::string fReadFile(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Kernel derivative -> name of the same constant in cpu/taylor_constants.h.
const std::map<std::string, std::string> hostNames = {
    {"Di_0_y", "c0y"},    {"Di_0_yy", "c0yy"},  {"Ei_0_y", "c0Ey"},   {"Ei_0_yy", "c0Eyy"},
    {"Di_1_g", "cG"},     {"Di_1_b", "cB"},     {"Di_1_y", "cY"},     {"Di_1_gg", "cGG"},
    {"Di_1_gb", "cGB"},   {"Di_1_gy", "cGY"},   {"Di_1_bg", "cGB"},   {"Di_1_bb", "cBB"},
    {"Di_1_by", "cBY"},   {"Di_1_yg", "cGY"},   {"Di_1_yb", "cBY"},   {"Di_1_yy", "cYY"},
    {"Ei_1_g", "cEG"},    {"Ei_1_b", "cEB"},    {"Ei_1_y", "cEY"},    {"Ei_1_gg", "cEGG"},
    {"Ei_1_gb", "cEGB"},  {"Ei_1_gy", "cEGY"},  {"Ei_1_bg", "cEGB"},  {"Ei_1_bb", "cEBB"},
    {"Ei_1_by", "cEBY"},  {"Ei_1_yg", "cEGY"},  {"Ei_1_yb", "cEBY"},  {"Ei_1_yy", "cEYY"},
};

TEST(KernelConstants, TheKernelAndTheCpuBackendWriteTheSameLiterals) {
  // "vec2 Di_1_gb = 3.1875569e1f * td;" in the kernel body.
  std::map<std::string, std::string> kernel;
  const std::string body = fKernelBody();
  const std::regex derivative(R"(vec2 ([DE]i_[01]_[gby]+) = ([0-9.e+-]+f) \* t[de];)");
  for (std::sregex_iterator m(body.begin(), body.end(), derivative), end; m != end; ++m) {
    EXPECT_TRUE(kernel.emplace((*m)[1], (*m)[2]).second) << "assigned twice: " << (*m)[1];
  }
  // "inline constexpr float cGB = 3.1875569e1f;" in the header.
  std::map<std::string, std::string> host;
  const std::string header = fReadFile(QUORVEX_TAYLOR_CONSTANTS_FILE);
  ASSERT_FALSE(header.empty()) << QUORVEX_TAYLOR_CONSTANTS_FILE;
  const std::regex constant(R"(inline constexpr float (\w+) = ([0-9.e+-]+f);)");
  for (std::sregex_iterator m(header.begin(), header.end(), constant), end; m != end; ++m)
    host.emplace((*m)[1], (*m)[2]);

  ASSERT_EQ(kernel.size(), hostNames.size()) << "derivative constants in the kernel body";
  for (const auto& [name, literal] : kernel) {
    const auto hostName = hostNames.find(name);
    ASSERT_NE(hostName, hostNames.end()) << "unexpected kernel derivative " << name;
    const auto hostLiteral = host.find(hostName->second);
    ASSERT_NE(hostLiteral, host.end()) << hostName->second << " missing from the header";
    EXPECT_EQ(literal, hostLiteral->second) << name << " / " << hostName->second;
    EXPECT_EQ(fCanonical(literal, 8), fDigits(fClosedForm(name), 8))
        << name << " = " << literal << " is not its closed form "
        << static_cast<double>(fClosedForm(name)) << " to eight digits";
  }

  // The level-1 phase coefficient 1/rho = rho - 5, to seven digits, in both.
  const std::regex phase(R"(t = \(fg \+ fb\) \+ ([0-9.e+-]+f) \* fymb;)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(body, m, phase));
  ASSERT_EQ(host.count("invRho"), 1u);
  EXPECT_EQ(m[1].str(), host["invRho"]);
  const long double rho = (5.0L + std::sqrt(29.0L)) / 2.0L;
  EXPECT_EQ(fCanonical(m[1].str(), 7), fDigits(1.0L / rho, 7));
}

}  // namespace
}  // namespace quorvex
