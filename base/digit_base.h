// The digit base a of a run, and the y blocks it fixes. The expressions D and E are built
// from a and from rho, the larger root of rho^2 = a rho + 1:
//   theta0 = y + q/a,  theta1 = g + (1 - 1/rho) b + y/rho - q   (q = 0..a-1),
//   Di_l = sum_{k=0..a-1} e(k theta_l),  Ei_l = e(a theta_l),
// with the y axis cut into blocks of width 1/a; D is summed over the blocks 0..floor(rho^2 + 1)
// and E over 0..floor(rho^3 + 1).
#pragma once

#include <string>

namespace quorvex {

// The largest base a run takes. The residues of a grid point (a of them) and their block sums
// live in fixed arrays of this size; the block counts grow like a^2 and a^3 (E has 4146
// blocks at a = 16), and with them the level-0 tables and the run time.
inline constexpr unsigned maxBase = 16;

// The largest base the enclosure of the true suprema takes (enclosure/): its code keeps no
// tables per grid point, and its balls keep their precision to e(a theta) at this base.
inline constexpr unsigned maxEncloseBase = 64;

struct DigitBase {
  unsigned a;           // terms per D-factor, residues q = 0..a-1, y blocks of width 1/a
  unsigned dLastBlock;  // floor(rho^2 + 1): the D sum takes the blocks 0..dLastBlock
  unsigned eLastBlock;  // floor(rho^3 + 1): the E sum takes the blocks 0..eLastBlock
};

inline bool operator==(const DigitBase& x, const DigitBase& y) {
  return x.a == y.a && x.dLastBlock == y.dLastBlock && x.eLastBlock == y.eLastBlock;
}
inline bool operator!=(const DigitBase& x, const DigitBase& y) { return !(x == y); }

// The base a (1 <= a <= maxEncloseBase) with its block counts, computed exactly in integers
// (base/digit_base.cpp): 27 and 141 at a = 5, 3 and 5 at a = 1.
DigitBase fDigitBase(unsigned a);

// The base that the code still written for one base alone (the OpenGL kernel, the certified
// and enclosure modes) computes: a = 5, blocks 0..27 and 0..141.
DigitBase fDefaultBase();

// Why text names no base this build takes: "" when it is a whole number from 1 to maxBase
// (then a holds it), else one sentence that names the limit.
std::string fParseBase(const std::string& text, unsigned& a);

}  // namespace quorvex
