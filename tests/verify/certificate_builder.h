// Builds certificates of version 2 from the definitions (docs/certificate.md), with an oracle
// of its own in long double for the quantities and for the bounds of section 4: nothing of
// the searcher and nothing of the checker. The oracle errs by about 1e-18 relative; every
// claimed end the builder writes keeps a margin of 1e-9 from what the oracle computes.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/verify/certificate_model.h"

namespace quorvex::verify_test {

using Real = long double;
using Complex = std::complex<Real>;

constexpr Real kPi = 3.141592653589793238462643383279502884L;

// The parts of Lemma B's bound on one D box, and which branch each min and psi took (for the
// tests' coverage of the formula).
struct DBound {
  Real minus = 0, plus = 0, floor = 0;  // l(-R), l(R), iota
  Real f = 0;                           // |G|^2 at the centre
  bool taylor[6] = {};                  // Delta_0, s, y, ss, sy, yy: the Taylor bound below M
  int psi_branch = 0;                   // of g: 0 vertex, 1 end with S_yy < 0, 2 end with S_yy >= 0
  int psi0_branch = 0;                  // of r0, likewise
  bool curvature = false;               // S_ss > 0
  bool floor_slack = false;             // T_sss R > f_ss
};

struct Oracle {
  int a;
  Real rho;
  int d_blocks, e_blocks;
  Real M[4][4] = {};  // M_ij
  Real m3 = 0;        // M3 of Lemma B'

  explicit Oracle(int base) : a(base) {
    rho = (a + std::sqrt(Real(a) * a + 4)) / 2;
    d_blocks = static_cast<int>(std::floor(rho * rho + 1)) + 1;
    e_blocks = static_cast<int>(std::floor(rho * rho * rho + 1)) + 1;
    for (int i = 0; i <= 3; ++i)
      for (int j = 0; i + j <= 3; ++j) {
        Real sum = i == 0 ? std::pow(Real(a), j) : 0;
        for (int jp = 0; jp < a; ++jp)
          for (int k = 0; k < a; ++k) sum += std::pow(Real(k), i) * std::pow(jp + k / rho, j);
        M[i][j] = std::pow(2 * kPi, i + j) * sum;
      }
    Real s[4] = {};
    for (int k = 0; k < a; ++k)
      for (int j = 0; j <= 3; ++j) s[j] += std::pow(Real(k), j);
    m3 = 2 * std::pow(2 * kPi, 3) * (s[3] * s[0] + 3 * s[2] * s[1]);
  }
  static Complex e(Real x) { return std::polar(Real(1), 2 * kPi * (x - std::floor(x))); }
  // sum_{k<a} k^p e(k t).
  Complex p_sum(int p, Real t) const {
    Complex sum = 0;
    for (int k = 0; k < a; ++k) sum += std::pow(Real(k), p) * e(k * t);
    return sum;
  }
  int mirror(int q) const { return ((-d_blocks - q) % a + a) % a; }
  // |D~(s, y; q)| = |P(y + q/a) P(s + y/rho) + e(a y)|.
  Real d(int q, Real s, Real y) const { return std::abs(p_sum(0, y + Real(q) / a) * p_sum(0, s + y / rho) + e(a * y)); }
  Real p_abs(Real t) const { return std::abs(p_sum(0, t)); }
  // |G_m(sigma, u)|.
  Real g(int m, Real sigma, Real u) const {
    return std::abs(p_sum(0, (m + u) / a) * p_sum(0, sigma + u / (a * rho)) + e(u));
  }

  // Lemma B on box `box` of cell `cell` of class m, from section 4 term by term.
  DBound d_bound(int m, Dyadic cell, Dyadic box) const {
    DBound out;
    const Real c = cell.mid(), big_r = std::ldexp(Real(1), -static_cast<int>(cell.depth));
    const Real uc = box.mid(), ry = (box.hi() - box.lo()) / (2 * a);
    const Real t0 = (m + uc) / a, t1 = c + uc / (a * rho);
    Complex A[3], B[3];
    for (int p = 0; p < 3; ++p) A[p] = p_sum(p, t0), B[p] = p_sum(p, t1);
    const Complex E0 = e(uc), i2pi(0, 2 * kPi);
    const Real fp2 = -4 * kPi * kPi;
    const Complex G = A[0] * B[0] + E0;
    const Complex Gs = i2pi * A[0] * B[1];
    const Complex Gy = i2pi * (A[1] * B[0] + A[0] * B[1] / rho + Real(a) * E0);
    const Complex Gss = fp2 * A[0] * B[2];
    const Complex Gsy = fp2 * (A[1] * B[1] + A[0] * B[2] / rho);
    const Complex Gyy = fp2 * (A[2] * B[0] + Real(2) * A[1] * B[1] / rho + A[0] * B[2] / (rho * rho) + Real(a) * a * E0);
    const auto re = [](Complex x, Complex z) { return std::real(x * std::conj(z)); };
    const Real f = std::norm(G), fs = 2 * re(Gs, G), fy = 2 * re(Gy, G);
    out.f = f;
    const Real fss = 2 * (re(Gss, G) + std::norm(Gs)), fsy = 2 * (re(Gsy, G) + re(Gs, Gy)),
               fyy = 2 * (re(Gyy, G) + std::norm(Gy));
    const Real R = big_r, r = ry;
    const auto rem = [&](Real ma, Real mb, Real mc) { return (ma * R * R + 2 * mb * R * r + mc * r * r) / 2; };
    const Real taylor[6] = {
        std::abs(G) + std::abs(Gs) * R + std::abs(Gy) * r + rem(M[2][0], M[1][1], M[0][2]),
        std::abs(Gs) + std::abs(Gss) * R + std::abs(Gsy) * r + rem(M[3][0], M[2][1], M[1][2]),
        std::abs(Gy) + std::abs(Gsy) * R + std::abs(Gyy) * r + rem(M[2][1], M[1][2], M[0][3]),
        std::abs(Gss) + M[3][0] * R + M[2][1] * r,
        std::abs(Gsy) + M[2][1] * R + M[1][2] * r,
        std::abs(Gyy) + M[1][2] * R + M[0][3] * r,
    };
    const Real global[6] = {M[0][0], M[1][0], M[0][1], M[2][0], M[1][1], M[0][2]};
    Real D[6];
    for (int k = 0; k < 6; ++k) {
      out.taylor[k] = taylor[k] < global[k];
      D[k] = std::min(taylor[k], global[k]);
    }
    const Real d0 = D[0], ds = D[1], dy = D[2], dss = D[3], dsy = D[4], dyy = D[5];
    const Real tsss = 2 * (M[3][0] * d0 + 3 * dss * ds), tssy = 2 * (M[2][1] * d0 + dss * dy + 2 * dsy * ds),
               tsyy = 2 * (M[1][2] * d0 + dyy * ds + 2 * dsy * dy), tyyy = 2 * (M[0][3] * d0 + 3 * dyy * dy);
    const Real sss = fss + tsss * R + tssy * r, ssy = std::abs(fsy) + tssy * R + tsyy * r,
               syy = fyy + tsyy * R + tyyy * r;
    const auto psi = [&](Real beta, int* branch) {
      if (syy < 0 && beta <= -syy * r) {
        if (branch) *branch = 0;
        return beta * beta / (2 * -syy);
      }
      if (branch) *branch = syy < 0 ? 1 : 2;
      return beta * r + syy * r * r / 2;
    };
    out.curvature = sss > 0;
    const Real common = f + std::max(sss, Real(0)) * R * R / 2 + psi(std::abs(fy) + ssy * R, &out.psi_branch);
    const Real r0 = std::sqrt(f + psi(std::abs(fy), &out.psi0_branch));
    out.minus = (r0 + (common - fs * R) / r0) / 2;
    out.plus = (r0 + (common + fs * R) / r0) / 2;
    out.floor_slack = tsss * R > fss;
    out.floor = std::sqrt(std::max(Real(0), f - std::abs(fs) * R - std::max(tsss * R - fss, Real(0)) * R * R / 2));
    return out;
  }

  // Lemma B' on box `box` of E class m.
  Real e_bound(int m, Dyadic box) const {
    const Real tc = (m + box.mid()) / a, r = (box.hi() - box.lo()) / (2 * a);
    const Complex P = p_sum(0, tc), i2pi(0, 2 * kPi);
    const Complex P1 = i2pi * p_sum(1, tc), P2 = i2pi * i2pi * p_sum(2, tc);
    const Real f = std::norm(P), f1 = 2 * std::real(P1 * std::conj(P)),
               f2 = 2 * std::real(P2 * std::conj(P)) + 2 * std::norm(P1);
    return std::sqrt(f + std::abs(f1) * r + std::max(f2, Real(0)) * r * r / 2 + m3 * r * r * r / 6);
  }
};

// The smallest double >= x, and the largest <= x.
inline double up(Real x) {
  double d = static_cast<double>(x);
  return d < x ? std::nextafter(d, INFINITY) : d;
}
inline double down(Real x) {
  double d = static_cast<double>(x);
  return d > x ? std::nextafter(d, -INFINITY) : d;
}

// A decimal of x with 15 places, above x (upper) or below it.
inline std::string decimal(Real x, bool upper) {
  char text[96];
  std::snprintf(text, sizeof text, "%.15Lf", upper ? x + 1e-14L : x - 1e-14L);
  return text;
}

// A y in block n near (n + u)/a, with n <= a y <= n + 1 exactly (a y is exact in long double).
inline double in_block(int a, int n, Real u) {
  double y = static_cast<double>((n + u) / a);
  while (Real(a) * y < n) y = std::nextafter(y, INFINITY);
  while (Real(a) * y > n + 1) y = std::nextafter(y, -INFINITY);
  return y;
}

struct Shape {
  int a = 2;
  std::vector<int> residues;  // listed; empty: the smaller of each mirror pair
  unsigned cell_depth = 3;    // the sigma-trees are complete to this depth; leaves one deeper
  unsigned u_depth = 3;       // the root's boxes: the halvings of [0, 1] to this depth
  unsigned split_below = 0;   // a child cell halves each live box of its parent shallower than this
  bool drops = true;          // drop the boxes that the floor allows
  unsigned e_depth = 4;       // E classes: the halvings of [0, 1] to this depth
};

// A valid certificate of the given shape, and what the oracle says of it.
struct Built {
  Certificate c;
  std::vector<SigmaTree> cells;  // per class
  std::vector<std::vector<Dyadic>> leaves;  // per listed residue
  Real d_sum = 0;   // the largest leaf sum of the chord values
  Real e_sum = 0;   // the largest E sum of the class bounds
  Real d_witness = 0, e_witness = 0;  // the witnesses' sums
  std::uint64_t boxes = 0;
};

// Whether the value at a leaf of a residue, for block n, comes from the cell of depth j whose
// interval holds s_mid + phi_n: returns its index and the fractions of the chord at s0, s1.
inline std::uint64_t leaf_cell(const Oracle& o, const Dyadic& leaf, int n, Real fraction[2]) {
  const unsigned j = leaf.depth - 1;
  const Real t = (leaf.mid() + n / (o.a * o.rho)) * std::ldexp(Real(1), static_cast<int>(j));
  const Real g = std::floor(t);
  fraction[0] = (t - g + 0.25L) / 2;
  fraction[1] = (t - g + 0.75L) / 2;
  return static_cast<std::uint64_t>(g) % (std::uint64_t{1} << j);
}

inline Built build_certificate(const Shape& shape) {
  const Oracle o(shape.a);
  const int a = o.a;
  Built built;
  Certificate& c = built.c;
  c.base = static_cast<std::uint64_t>(a);
  c.d_blocks = static_cast<std::uint64_t>(o.d_blocks);
  c.e_blocks = static_cast<std::uint64_t>(o.e_blocks);

  // D: complete sigma-trees; each cell keeps its chord ends (the oracle's, raised by 1e-12).
  struct Ends {
    Real v0, v1;
  };
  std::vector<std::vector<Ends>> ends(static_cast<std::size_t>(a));
  for (int m = 0; m < a; ++m) {
    SigmaTree tree;
    std::vector<std::vector<Dyadic>> live_at(shape.cell_depth + 1);
    // Preorder of the complete tree: cells by left end, then depth.
    std::vector<Dyadic> order;
    const std::uint64_t finest = std::uint64_t{1} << shape.cell_depth;
    for (std::uint64_t left = 0; left < finest; ++left)
      for (unsigned j = 0; j <= shape.cell_depth; ++j) {
        const unsigned drop = shape.cell_depth - j;
        if (left % (std::uint64_t{1} << drop) == 0) order.push_back({j, left >> drop});
      }
    std::vector<Ends> cell_ends;
    for (const Dyadic& cell : order) {
      SigmaCell sc;
      sc.cell = cell;
      std::vector<Dyadic> boxes;
      if (cell.depth == 0) {
        for (std::uint64_t k = 0; k < (std::uint64_t{1} << shape.u_depth); ++k) boxes.push_back({shape.u_depth, k});
      } else {
        for (const Dyadic& p : live_at[cell.depth - 1]) {
          if (p.depth < shape.split_below) {
            boxes.push_back({p.depth + 1, 2 * p.index});
            boxes.push_back({p.depth + 1, 2 * p.index + 1});
          } else {
            boxes.push_back(p);
          }
        }
      }
      std::vector<DBound> bounds;
      Real floor = 0;
      for (const Dyadic& b : boxes) {
        bounds.push_back(o.d_bound(m, cell, b));
        floor = std::max(floor, bounds.back().floor);
      }
      Ends e{0, 0};
      for (std::size_t k = 0; k < boxes.size(); ++k) {
        const bool live = !(shape.drops && std::max(bounds[k].minus, bounds[k].plus) < floor * (1 - 1e-9L));
        sc.boxes.push_back({boxes[k], live});
        if (live) e.v0 = std::max(e.v0, bounds[k].minus), e.v1 = std::max(e.v1, bounds[k].plus);
      }
      built.boxes += boxes.size();
      sc.lower = sc.upper = cell.depth < shape.cell_depth;
      live_at[cell.depth] = live_boxes(sc);
      tree.push_back(sc);
      cell_ends.push_back(e);
    }
    // Index the ends by (depth, index) for the leaves.
    std::vector<Ends> at_depth(std::size_t{1} << shape.cell_depth);
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k].depth == shape.cell_depth) at_depth[order[k].index] = cell_ends[k];
    ends[static_cast<std::size_t>(m)] = at_depth;
    c.d_classes.push_back(encode_sigma(tree).bytes());
    built.cells.push_back(tree);
  }

  std::vector<int> listed = shape.residues;
  if (listed.empty())
    for (int q = 0; q < a; ++q)
      if (q <= o.mirror(q)) listed.push_back(q);
  for (int q : listed) {
    std::vector<Dyadic> leaves;
    const unsigned k = shape.cell_depth + 1;
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << k); ++i) leaves.push_back({k, i});
    for (const Dyadic& leaf : leaves)
      for (int e = 0; e < 2; ++e) {
        Real sum = 0;
        for (int n = 0; n < o.d_blocks; ++n) {
          Real fraction[2];
          const Ends& v = ends[static_cast<std::size_t>((n + q) % a)][leaf_cell(o, leaf, n, fraction)];
          sum += v.v0 + (v.v1 - v.v0) * fraction[e];
        }
        built.d_sum = std::max(built.d_sum, sum);
      }
    c.residues.push_back({static_cast<std::uint64_t>(q), encode_leaves(leaves).bytes()});
    built.leaves.push_back(leaves);
  }

  // The D witness: the best of 65 values of s for the first listed residue, then the best of
  // 256 samples and the two ends of each block.
  const int wq = listed.front();
  Real best = -1;
  double ws = 0;
  const auto block_best = [&](double s, int n, double* where) {
    Real top = -1;
    for (int k = 0; k <= 256; ++k) {
      const double y = in_block(a, n, Real(k) / 256);
      const Real v = o.d(wq, s, y);
      if (v > top) top = v, *where = y;
    }
    return top;
  };
  for (int i = 0; i <= 64; ++i) {
    Real total = 0;
    double unused;
    for (int n = 0; n < o.d_blocks; ++n) total += block_best(i / 64.0, n, &unused);
    if (total > best) best = total, ws = i / 64.0;
  }
  c.d_witness_q = static_cast<std::uint64_t>(wq);
  c.d_witness_s = ws;
  for (int n = 0; n < o.d_blocks; ++n) {
    double y = 0;
    block_best(ws, n, &y);
    c.d_witness_y.push_back(y);
    built.d_witness += o.d(wq, ws, y);
  }

  // E: uniform u-trees; C_m the largest bound of class m.
  std::vector<Real> class_bound(static_cast<std::size_t>(a), 0);
  std::vector<double> class_best(static_cast<std::size_t>(a), 0);
  for (int m = 0; m < a; ++m) {
    std::vector<Dyadic> boxes;
    for (std::uint64_t k = 0; k < (std::uint64_t{1} << shape.e_depth); ++k) {
      boxes.push_back({shape.e_depth, k});
      class_bound[static_cast<std::size_t>(m)] = std::max(class_bound[static_cast<std::size_t>(m)], o.e_bound(m, boxes.back()));
    }
    built.boxes += boxes.size();
    c.e_classes.push_back(encode_leaves(boxes).bytes());
    Real top = -1;
    for (int k = 0; k <= 256; ++k)
      if (o.p_abs((m + Real(k) / 256) / a) > top) top = o.p_abs((m + Real(k) / 256) / a), class_best[static_cast<std::size_t>(m)] = k / 256.0;
  }
  Real e_best = -1;
  for (int q = 0; q < a; ++q) {
    Real upper = 0, lower = 0;
    for (int n = 0; n < o.e_blocks; ++n) {
      const std::size_t m = static_cast<std::size_t>((n + q) % a);
      upper += class_bound[m];
      lower += o.p_abs(in_block(a, n, class_best[m]) + Real(q) / a);
    }
    built.e_sum = std::max(built.e_sum, upper);
    if (lower > e_best) e_best = lower, c.e_witness_q = static_cast<std::uint64_t>(q);
  }
  for (int n = 0; n < o.e_blocks; ++n) {
    c.e_witness_y.push_back(in_block(a, n, class_best[static_cast<std::size_t>((n + static_cast<int>(c.e_witness_q)) % a)]));
    built.e_witness += o.p_abs(c.e_witness_y.back() + Real(c.e_witness_q) / a);
  }

  c.d_upper = decimal(built.d_sum * (1 + 1e-9L), true);
  c.d_lower = decimal(built.d_witness * (1 - 1e-9L), false);
  c.e_upper = decimal(built.e_sum * (1 + 1e-9L), true);
  c.e_lower = decimal(built.e_witness * (1 - 1e-9L), false);
  return built;
}

// The chord ends of every cell of a certificate (Lemma B on its live boxes, by the oracle) and
// the sums of check 4 at both ends of every leaf, in file order.
struct LeafSum {
  std::uint64_t q;
  std::size_t leaf;
  Dyadic s;
  Real sum[2];
};

inline std::vector<LeafSum> leaf_sums(const Certificate& c) {
  const Oracle o(static_cast<int>(c.base));
  std::vector<std::vector<std::pair<Dyadic, std::pair<Real, Real>>>> ends(c.base);
  for (std::size_t m = 0; m < c.base; ++m)
    for (const SigmaCell& cell : decode_sigma(c.d_classes[m])) {
      Real v0 = 0, v1 = 0;
      for (const Final& box : cell.boxes)
        if (box.live) {
          const DBound b = o.d_bound(static_cast<int>(m), cell.cell, box.box);
          v0 = std::max(v0, b.minus), v1 = std::max(v1, b.plus);
        }
      ends[m].push_back({cell.cell, {v0, v1}});
    }
  const auto find = [&](std::size_t m, const Dyadic& cell) {
    for (const auto& e : ends[m])
      if (e.first == cell) return e.second;
    throw std::runtime_error("a leaf needs a cell that is not present");
  };
  std::vector<LeafSum> sums;
  for (const Certificate::Residue& residue : c.residues) {
    const std::vector<Dyadic> leaves = decode_leaves(residue.tree);
    for (std::size_t l = 0; l < leaves.size(); ++l) {
      LeafSum s{residue.q, l, leaves[l], {0, 0}};
      for (int n = 0; n < o.d_blocks; ++n) {
        Real fraction[2];
        const std::uint64_t index = leaf_cell(o, leaves[l], n, fraction);
        const auto v = find((n + residue.q) % c.base, {leaves[l].depth - 1, index});
        for (int e = 0; e < 2; ++e) s.sum[e] += v.first + (v.second - v.first) * fraction[e];
      }
      sums.push_back(s);
    }
  }
  return sums;
}

}  // namespace quorvex::verify_test
