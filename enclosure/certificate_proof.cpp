#include "enclosure/certificate_proof.h"

#include <algorithm>

namespace quorvex {

DLeaf fMakeLeaf(unsigned q, double c, double rs, double upper, bool pruned,
                const std::vector<std::vector<YBox>>& live,
                const std::vector<std::vector<BoxBound>>& bounds,
                const std::vector<std::vector<ClaimBox>>& dropped) {
  DLeaf leaf;
  leaf.q = q;
  // c and rs are dyadic with c - rs and c + rs exact: the start cuts [0, 1] into 32 equal
  // intervals and every split halves one.
  leaf.s0 = c - rs;
  leaf.s1 = c + rs;
  leaf.upper = upper;
  leaf.pruned = pruned;
  leaf.blockStart.reserve(live.size() + 1);
  for (std::size_t n = 0; n < live.size(); ++n) {
    leaf.blockStart.push_back(leaf.boxes.size());
    // Lemma 4 on this interval: the bound of |D| is affine in s with the ends vMinus, vPlus.
    for (std::size_t i = 0; i < live[n].size(); ++i)
      leaf.boxes.push_back({live[n][i].u - live[n][i].ru, live[n][i].u + live[n][i].ru,
                            bounds[n][i].vMinus, bounds[n][i].vPlus});
    leaf.boxes.insert(leaf.boxes.end(), dropped[n].begin(), dropped[n].end());
    std::sort(leaf.boxes.begin() + static_cast<std::ptrdiff_t>(leaf.blockStart.back()),
              leaf.boxes.end(),
              [](const ClaimBox& x, const ClaimBox& y) { return x.u0 < y.u0; });
  }
  leaf.blockStart.push_back(leaf.boxes.size());
  return leaf;
}

}  // namespace quorvex
