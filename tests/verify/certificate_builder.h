// Builds enclosure certificates (docs/certificate.md, section 2) from the definitions alone,
// with an oracle in long double: nothing of the searcher and nothing of the checker.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quorvex::verify_test {

using json = nlohmann::json;
using Real = long double;

constexpr Real kPi = 3.141592653589793238462643383279502884L;

// The definitions at base a, in long double (about 1e-18 relative; every claim and bound
// below carries a margin of 1e-12 or more above that).
struct Oracle {
  int a;
  Real rho;
  int d_blocks, e_blocks;

  explicit Oracle(int base) : a(base) {
    rho = (a + std::sqrt(Real(a * a + 4))) / 2;
    d_blocks = static_cast<int>(std::floor(rho * rho + 1)) + 1;
    e_blocks = static_cast<int>(std::floor(rho * rho * rho + 1)) + 1;
  }
  std::complex<Real> e(Real x) const { return std::polar(Real(1), 2 * kPi * x); }
  std::complex<Real> p(Real t) const {
    std::complex<Real> sum = 0, power = 1, z = e(t);
    for (int k = 0; k < a; ++k, power *= z) sum += power;
    return sum;
  }
  // |D~(s, y; q)| = |P(y + q/a) P(s + y/rho) + e(a y)|.
  Real d(int q, Real s, Real y) const {
    return std::abs(p(y + Real(q) / a) * p(s + y / rho) + e(a * y));
  }
  int mirror(int q) const { return ((-d_blocks - q) % a + a) % a; }

  // Lipschitz constants of |D~| in s and in u (y = (n + u)/a), and of |P((m + u)/a)| in u.
  // |P| <= a and |P'| = |2 pi sum_k k e(k t)| <= 2 pi sum_{k<a} k = pi a (a - 1). With
  // theta0 = y + q/a, theta1 = s + y/rho: d/ds D~ = P(theta0) P'(theta1), at most
  // a pi a (a - 1); d/du D~ = (P'(theta0) P(theta1) + P(theta0) P'(theta1)/rho
  // + 2 pi i a e(a y))/a, at most pi a (a - 1)(1 + 1/rho) + 2 pi; d/du P((m + u)/a) = P'/a,
  // at most pi (a - 1). ||D~(p)| - |D~(p')|| <= |D~(p) - D~(p')|, so along an axis-parallel
  // path inside a box |D~| moves by at most L_s |ds| + L_u |du|.
  Real lipschitz_s() const { return kPi * a * a * (a - 1); }
  Real lipschitz_u() const { return kPi * a * (a - 1) * (1 + 1 / rho) + 2 * kPi; }
  Real lipschitz_e() const { return kPi * (a - 1); }
};

// The smallest double >= x.
inline double up(Real x) {
  double d = static_cast<double>(x);
  return d < x ? std::nextafter(d, INFINITY) : d;
}

// A decimal that is <= x (lower) or >= x (upper): nine places of x -+ 2e-9, whose rounding
// moves it by at most 5e-10.
inline std::string decimal(Real x, bool upper) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9Lf", upper ? x + 2e-9L : x - 2e-9L);
  return text;
}

inline json table(const std::vector<double>& values) {
  std::vector<std::uint8_t> bytes(8 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    for (int b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return json::binary(std::move(bytes));
}

inline std::vector<double> values(const json& box_table) {
  const std::vector<std::uint8_t>& bytes = box_table.get_binary();
  std::vector<double> result(bytes.size() / 8);
  for (std::size_t i = 0; i < result.size(); ++i) {
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[8 * i + b];
    std::memcpy(&result[i], &bits, 8);
  }
  return result;
}

struct Shape {
  int a = 3;
  std::vector<int> residues;  // the listed residues; empty: the smaller of each mirror pair
  int s_intervals = 4;        // equal s-intervals per residue
  int u_boxes = 3;            // equal boxes per block
  int e_boxes = 4;            // equal boxes per E class
  int samples = 4;            // samples per side of a box
  Real margin = 1;            // the Lipschitz margin's factor (1 is the proven margin)
};

// A D box's claim from K x K samples at its cell centres (sigma_i, upsilon_j): a point (s, u)
// of the box lies within h_u = du/(2K) in u of a sample row, so |D~(s, u)| <= g(s) :=
// max_ij |D~(sigma_i, upsilon_j)| + L_u h_u + L_s |s - sigma_i|. g is convex, so the chord
// through g(s0) and g(s1) lies above it: those are the claim's ends c0 and c1.
inline void d_claim(const Oracle& o, const Shape& shape, int q, int n, double s0, double s1,
                    double u0, double u1, double& c0, double& c1) {
  const int k = shape.samples;
  const Real hs = Real(s1 - s0) / (2 * k), hu = Real(u1 - u0) / (2 * k);
  Real g0 = 0, g1 = 0;
  for (int i = 0; i < k; ++i) {
    const Real sigma = s0 + (2 * i + 1) * hs;
    for (int j = 0; j < k; ++j) {
      const Real value = o.d(q, sigma, (n + u0 + (2 * j + 1) * hu) / o.a);
      g0 = std::max(g0, value + shape.margin * o.lipschitz_s() * (sigma - s0));
      g1 = std::max(g1, value + shape.margin * o.lipschitz_s() * (s1 - sigma));
    }
  }
  const Real common = shape.margin * o.lipschitz_u() * hu + 1e-12L;
  c0 = up(g0 + common);
  c1 = up(g1 + common);
}

// The largest of `count` samples of f on (0, 1) and where it is.
template <class F>
Real best_sample(F f, int count, Real& where) {
  Real best = -1;
  for (int i = 0; i < count; ++i) {
    const Real u = (i + Real(0.5)) / count, value = f(u);
    if (value > best) best = value, where = u;
  }
  return best;
}

// A y in block n near (n + u)/a, with n <= a y <= n + 1 exactly (a y is exact in long double).
inline double in_block(const Oracle& o, int n, Real u) {
  double y = static_cast<double>((n + u) / o.a);
  while (Real(o.a) * y < n) y = std::nextafter(y, INFINITY);
  while (Real(o.a) * y > n + 1) y = std::nextafter(y, -INFINITY);
  return y;
}

// A valid certificate of the given shape: U from the claims' sums, L from witnesses at
// sampled maxima, each with a margin of 2e-9.
inline json build_certificate(const Shape& shape) {
  const Oracle o(shape.a);
  std::vector<int> listed = shape.residues;
  if (listed.empty())
    for (int q = 0; q < o.a; ++q)
      if (q <= o.mirror(q)) listed.push_back(q);

  json residues = json::array();
  Real d_upper = 0;
  for (int q : listed) {
    json intervals = json::array();
    for (int i = 0; i < shape.s_intervals; ++i) {
      const double s0 = double(i) / shape.s_intervals, s1 = double(i + 1) / shape.s_intervals;
      json blocks = json::array();
      Real sum0 = 0, sum1 = 0;
      for (int n = 0; n < o.d_blocks; ++n) {
        std::vector<double> boxes;
        double max0 = 0, max1 = 0;
        for (int j = 0; j < shape.u_boxes; ++j) {
          const double u0 = double(j) / shape.u_boxes, u1 = double(j + 1) / shape.u_boxes;
          double c0, c1;
          d_claim(o, shape, q, n, s0, s1, u0, u1, c0, c1);
          boxes.insert(boxes.end(), {u0, u1, c0, c1});
          max0 = std::max(max0, c0);
          max1 = std::max(max1, c1);
        }
        sum0 += max0;
        sum1 += max1;
        blocks.push_back(table(boxes));
      }
      d_upper = std::max({d_upper, sum0, sum1});
      intervals.push_back({{"s", {s0, s1}}, {"blocks", blocks}});
    }
    residues.push_back({{"q", q}, {"intervals", intervals}});
  }

  // The D witness: the best of 33 values of s for the first listed residue, then the best of
  // 512 samples of each block.
  const int wq = listed.front();
  double ws = 0;
  Real best = -1, unused;
  for (int i = 0; i <= 32; ++i) {
    const double s = i / 32.0;
    Real total = 0;
    for (int n = 0; n < o.d_blocks; ++n)
      total += best_sample([&](Real u) { return o.d(wq, s, (n + u) / o.a); }, 64, unused);
    if (total > best) best = total, ws = s;
  }
  std::vector<double> wy;
  Real d_lower = 0;
  for (int n = 0; n < o.d_blocks; ++n) {
    Real u = 0;
    best_sample([&](Real v) { return o.d(wq, ws, (n + v) / o.a); }, 512, u);
    wy.push_back(in_block(o, n, u));
    d_lower += o.d(wq, ws, wy.back());
  }

  // E: constant claims per box of each class, and the witness at the best residue.
  json classes = json::array();
  std::vector<double> class_max(o.a, 0), class_argmax(o.a, 0);
  for (int m = 0; m < o.a; ++m) {
    std::vector<double> boxes;
    for (int j = 0; j < shape.e_boxes; ++j) {
      const double u0 = double(j) / shape.e_boxes, u1 = double(j + 1) / shape.e_boxes;
      const Real hu = Real(u1 - u0) / (2 * shape.samples);
      Real top = 0;
      for (int i = 0; i < shape.samples; ++i)
        top = std::max(top, std::abs(o.p((m + u0 + (2 * i + 1) * hu) / o.a)));
      const double c = up(top + shape.margin * o.lipschitz_e() * hu + 1e-12L);
      boxes.insert(boxes.end(), {u0, u1, c});
      class_max[m] = std::max(class_max[m], c);
    }
    Real u = 0;
    best_sample([&](Real v) { return std::abs(o.p((m + v) / o.a)); }, 512, u);
    class_argmax[m] = static_cast<double>(u);
    classes.push_back(table(boxes));
  }
  Real e_upper = 0, e_lower = -1;
  int eq = 0;
  for (int q = 0; q < o.a; ++q) {
    Real upper = 0, lower = 0;
    for (int n = 0; n < o.e_blocks; ++n) {
      const int m = (n + q) % o.a;
      upper += class_max[m];
      lower += std::abs(o.p(in_block(o, n, class_argmax[m]) + Real(q) / o.a));
    }
    e_upper = std::max(e_upper, upper);
    if (lower > e_lower) e_lower = lower, eq = q;
  }
  std::vector<double> ey;
  for (int n = 0; n < o.e_blocks; ++n) ey.push_back(in_block(o, n, class_argmax[(n + eq) % o.a]));

  return {{"format", "quorvex enclosure certificate"},
          {"version", 1},
          {"tool", {{"name", "certificate_builder"}, {"version", "0"}, {"revision", "test"}}},
          {"base", o.a},
          {"d_blocks", o.d_blocks},
          {"e_blocks", o.e_blocks},
          {"tolerance", "0.001"},
          {"Q_D", {{"lower", decimal(d_lower, false)}, {"upper", decimal(d_upper, true)}}},
          {"Q_E", {{"lower", decimal(e_lower, false)}, {"upper", decimal(e_upper, true)}}},
          {"D", {{"residues", residues}, {"witness", {{"q", wq}, {"s", ws}, {"y", wy}}}}},
          {"E", {{"classes", classes}, {"witness", {{"q", eq}, {"y", ey}}}}}};
}

}  // namespace quorvex::verify_test
