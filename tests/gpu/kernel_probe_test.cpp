// The terms of the kernel's Taylor bound at single samples, on a real OpenGL driver.
//
// The kernel text is compiled as the run compiles it, through the program build, with a probe
// of its own for an entry point: the preprocessor renames the kernel's main() and the probe
// main() appended after the body calls the kernel's own sample step. At their true sizes the
// second-order terms are below 1e-6 of dabs, so the probe lifts one term at a time: it sets
// the denominator of that term to 2^-10 and every other to 1e30, which leaves
//   dabs = |D| + 1024 |D_x|   (view x; view 0 leaves |D| alone)
// and likewise eabs, each then compared with the definitions in long double. One invocation
// runs the real per-point bound and reports the denominators it formed, so that the terms
// and their weights are both pinned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_parameters.h"
#include "gpu/program_build.h"
#include "gpu/tile_dispatch.h"
#include "kernel/kernel_source.h"
#include "tests/cpu/exact_sample.h"
#include "tests/gpu/gl_test_context.h"

namespace quorvex {
namespace {

struct ProbeSample {
  unsigned zg, zb, q, n, zy;
};

// Small phases keep the kernel's single-precision arguments of fe accurate to a few 1e-7, so
// that its terms can be held to 1e-6; the first sample has every phase 0, where every term of
// D's yy derivative has the same sign, the others mix signs and moduli.
const ProbeSample samples[] = {
    {0, 0, 0, 0, 0},     {37, 11, 0, 0, 123}, {5, 3, 1, 0, 517},    {200, 100, 2, 0, 800},
    {90, 140, 3, 0, 60}, {12, 250, 4, 0, 333}, {160, 20, 0, 1, 250}, {64, 48, 2, 0, 701},
};
constexpr unsigned sampleCount = sizeof samples / sizeof samples[0];
constexpr unsigned termCount = 13;    // |D| and the twelve derivative terms
constexpr unsigned withoutDView = 13; // all terms small and the D part skipped
constexpr unsigned denominatorColumn = 24;
constexpr float lifted = 1024.0f;     // 1 / 2^-10

const char* const termNames[termCount] = {"",   "g",  "b",  "y",  "gg", "gb", "gy",
                                          "bg", "bb", "by", "yg", "yb", "yy"};

// Invocation (s, v) of one group: sample s with view v in Output.Data[s][v]; invocation
// (denominatorColumn, 0) writes the twelve denominators of the real setup to
// Output.Data[denominatorColumn][0..11][0].
std::string fProbeMain() {
  std::ostringstream text;
  text << "\n#undef main\n"
       << "const uint probeSampleCount = " << sampleCount << "u;\n"
       << "const uint probeSamples[" << 5 * sampleCount << "] = uint[](";
  for (unsigned s = 0; s < sampleCount; ++s) {
    const ProbeSample& p = samples[s];
    text << (s ? ", " : "") << p.zg << "u, " << p.zb << "u, " << p.q << "u, " << p.n << "u, "
         << p.zy << "u";
  }
  text << ");\n"
       << "void main()\n{\n"
       << "\tuint s = gl_GlobalInvocationID.x;\n"
       << "\tuint v = gl_GlobalInvocationID.y;\n"
       << "\tif (s == " << denominatorColumn << "u && v == 0u)\n\t{\n"
       << "\t\tfDESupTaylor_a5_w2_d2();\n"
       << "\t\tfloat r[12] = float[](R_g, R_b, R_y, R_gg, R_gb, R_gy, R_bg, R_bb, R_by, R_yg,"
          " R_yb, R_yy);\n"
       << "\t\tfor (uint i = 0u; i < 12u; ++i) Output.Data[s][i][0] = r[i];\n"
       << "\t\treturn;\n\t}\n"
       << "\tif (s >= probeSampleCount || v > " << withoutDView << "u) return;\n"
       << "\tfmg = float(mg);\n\tfmb = float(mb);\n\tfatmy = 5.f * float(my);\n"
       << "\tfg = float(probeSamples[5u * s]) / fmg;\n"
       << "\tfb = float(probeSamples[5u * s + 1u]) / fmb;\n"
       << "\tfq = float(probeSamples[5u * s + 2u]);\n"
       << "\tfys = float(probeSamples[5u * s + 3u]) / 5.f;\n"
       << "\tfloat r[12];\n"
       << "\tfor (uint i = 0u; i < 12u; ++i) r[i] = (i + 1u == v) ? 9.765625e-4f : 1.e30f;\n"
       << "\tR_g = r[0]; R_b = r[1]; R_y = r[2]; R_gg = r[3]; R_gb = r[4]; R_gy = r[5];\n"
       << "\tR_bg = r[6]; R_bb = r[7]; R_by = r[8]; R_yg = r[9]; R_yb = r[10]; R_yy = r[11];\n"
       << "\tfloat dsummandsup = 0.f;\n\tfloat esummandsup = 0.f;\n"
       << "\tfSampleStep(probeSamples[5u * s + 4u], v != " << withoutDView
       << "u, dsummandsup, esummandsup);\n"
       << "\tOutput.Data[s][v][0] = dsummandsup;\n"
       << "\tOutput.Data[s][v][1] = esummandsup;\n"
       << "}\n";
  return text.str();
}

// The kernel header with main renamed from the line after #version on, the kernel body and
// the probe, built and dispatched as one group at (0, 0); returns the output buffer.
std::vector<float> fRunProbe() {
  std::string header = fKernelHeader(RunParameters{});
  const std::size_t versionEnd = header.find('\n') + 1;
  header.insert(versionEnd, "#define main quorvexKernelMain\n");
  const std::string body = std::string(fKernelBody()) + fProbeMain();

  std::ostringstream log;
  const unsigned program = fBuildProgram(header, body.c_str(), log);
  EXPECT_NE(program, 0u) << log.str();
  std::vector<float> output(outputFloats, -1.0f);
  if (program == 0) return output;
  unsigned buffer = fCreateOutputBuffer(log);
  const TileBackend backend = fOpenGLTileBackend(&buffer);
  EXPECT_TRUE(backend.fComputeTile(backend.state, 0, 0, 1, 1, output.data()));
  fDeleteComputeObjects(buffer, program);
  return output;
}

float fAt(const std::vector<float>& output, unsigned x, unsigned y, unsigned channel) {
  return output[(x * tileSize + y) * 2 + channel];
}

class KernelProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (fTestContext()) output = new std::vector<float>(fRunProbe());
  }
  static void TearDownTestSuite() {
    delete output;
    output = nullptr;
  }
  void SetUp() override { ASSERT_NE(output, nullptr) << "no OpenGL 4.3 context"; }
  static std::vector<float>* output;
};
std::vector<float>* KernelProbe::output = nullptr;

// The Taylor denominators 1/h_i and 2/(h_i h_j) with h = (1/mg, 1/mb, 1/(5 my)), as the
// real setup forms them (squares through the driver's pow).
TEST_F(KernelProbe, DenominatorsAreTheGridSteps) {
  const long double h[3] = {1.0L / mg, 1.0L / mb, 1.0L / (5.0L * my)};
  long double expected[12];
  for (int i = 0; i < 3; ++i) {
    expected[i] = 1.0L / h[i];
    for (int j = 0; j < 3; ++j) expected[3 + 3 * i + j] = 2.0L / (h[i] * h[j]);
  }
  for (unsigned k = 0; k < 12; ++k) {
    const float r = fAt(*output, denominatorColumn, k, 0);
    EXPECT_NEAR(r, expected[k], 1e-6L * expected[k]) << "R_" << termNames[k + 1];
  }
}

// Each term of dabs and eabs against the definitions, relative to the lifted term's scale
// |D| + 1024 s, where s is the term's value at phase 0, where all of its products reach their
// largest moduli together. The kernel's error is that of its single-precision arguments of
// fe: the largest are the level-1 arguments -k q + k t, whose whole numbers reach -16 at
// q = 4; half an ulp of 16 is 4.8e-7 of a turn, 3e-6 in a term of modulus 1, and up to 8e-7
// of the scale here. The tolerance, 1.5e-6, is far below what any wrong product, constant or
// denominator of a term changes.
TEST_F(KernelProbe, EveryTermOfDabsAndEabsMatchesTheDefinitions) {
  const ExactSample top = fExactSample(RunParameters{}, 0, 0, 0, 0, 0);
  double worst = 0;
  for (unsigned s = 0; s < sampleCount; ++s) {
    const ProbeSample& p = samples[s];
    const ExactSample x = fExactSample(RunParameters{}, p.zg, p.zb, p.q, p.n, p.zy);
    for (unsigned v = 0; v < termCount; ++v) {
      const long double dexact = x.d + (v ? lifted * x.dterms[v] : 0.0L);
      const long double eexact = x.e + (v ? lifted * x.eterms[v] : 0.0L);
      const long double dscale = top.d + (v ? lifted * top.dterms[v] : 0.0L);
      const long double escale = top.e + (v ? lifted * top.eterms[v] : 0.0L);
      const float dabs = fAt(*output, s, v, 0);
      const float eabs = fAt(*output, s, v, 1);
      const double derror = static_cast<double>(std::fabs(dabs - dexact) / dscale);
      const double eerror = static_cast<double>(std::fabs(eabs - eexact) / escale);
      worst = std::max({worst, derror, eerror});
      char where[160];
      std::snprintf(where, sizeof where, "term '%s' at zg=%u zb=%u q=%u n=%u zy=%u",
                    termNames[v], p.zg, p.zb, p.q, p.n, p.zy);
      EXPECT_LE(derror, 1.5e-6) << "D " << where << ": kernel " << dabs << ", exact "
                              << static_cast<double>(dexact);
      EXPECT_LE(eerror, 1.5e-6) << "E " << where << ": kernel " << eabs << ", exact "
                              << static_cast<double>(eexact);
    }
    // Without the D part the sample step leaves the D maximum alone and E as it was.
    EXPECT_EQ(fAt(*output, s, withoutDView, 0), 0.0f) << "sample " << s;
    EXPECT_EQ(fAt(*output, s, withoutDView, 1), fAt(*output, s, 0, 1)) << "sample " << s;
  }
  std::printf("largest error relative to the term's scale: %.3g\n", worst);
}

}  // namespace
}  // namespace quorvex
