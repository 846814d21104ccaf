#include "remainder/index_tables.h"

#include "remainder/digits.h"

namespace quorvex {

namespace {

void fPowerTables(IndexTables& t) {
  t.pow2[0] = 1;
  for (std::size_t i = 1; i < t.pow2.size(); ++i) t.pow2[i] = t.pow2[i - 1] * 2;
  t.pow3[0] = 1;
  for (std::size_t i = 1; i < t.pow3.size(); ++i) t.pow3[i] = t.pow3[i - 1] * 3;
  t.pow4[0] = 1;
  for (std::size_t i = 1; i < t.pow4.size(); ++i) t.pow4[i] = t.pow4[i - 1] * 4;
  t.fact[0] = 1;
  for (std::size_t i = 1; i < t.fact.size(); ++i) t.fact[i] = t.fact[i - 1] * static_cast<uint32_t>(i);
}

void fSplitLengths(IndexTables& t) {
  for (int32_t M = 0; M < splitCodeCount; ++M) {
    const std::vector<int32_t> s = fDigits(3, static_cast<uint32_t>(M));
    t.len3[M] = static_cast<int32_t>(s.size());
    for (int32_t digit : s) {
      if (digit == 0) t.len3[M] = -1;
    }
  }
}

// Counts the directions of every word. A digit 0 anywhere invalidates the code, also when
// digits 1, 2 or 3 were counted below it (17 = 1 + 0*4 + 1*16).
void fWordCounts(IndexTables& t) {
  for (int32_t m = 0; m < wordCodeCount; ++m) {
    const std::vector<int32_t> dm = fDigits(4, static_cast<uint32_t>(m));
    t.len4[m] = static_cast<int32_t>(dm.size());
    t.ng[m] = t.nb[m] = t.ny[m] = 0;
    for (int32_t digit : dm) {
      if (digit == 0) {
        t.len4[m] = t.ng[m] = t.nb[m] = t.ny[m] = -1;
        break;
      }
      if (digit == 1) ++t.ng[m];
      if (digit == 2) ++t.nb[m];
      if (digit == 3) ++t.ny[m];
    }
  }
}

// The codes with exactly L digits are pow[L - 1] ... pow[L] - 1 (0 alone for L = 0).
void fByLength(IndexTables& t) {
  for (int32_t L = 0; L <= maxOrder; ++L) {
    const uint32_t firstSplit = L == 0 ? 0 : t.pow3[L - 1];
    for (uint32_t M = firstSplit; M < t.pow3[L]; ++M) {
      if (t.len3[M] != -1) t.byLength3[L].push_back(static_cast<int32_t>(M));
    }
    const uint32_t firstWord = L == 0 ? 0 : t.pow4[L - 1];
    for (uint32_t m = firstWord; m < t.pow4[L]; ++m) {
      if (t.len4[m] != -1) {
        t.byLength4[L].push_back(static_cast<int32_t>(m));
        t.valid4.push_back(static_cast<int32_t>(m));
      }
    }
  }
}

// Position j of m goes to the sub-word that s_j names, as its next (higher) base-4 digit, so
// each sub-word keeps the order of m. The sub-words of a valid word are valid words.
void fSplits(IndexTables& t) {
  for (int32_t m = 0; m < wordCodeCount; ++m) {
    for (int32_t M = 0; M < splitCodeCount; ++M) {
      if (t.len4[m] == -1 || t.len4[m] != t.len3[M]) {
        t.split1[m][M] = t.split2[m][M] = -1;
        continue;
      }
      const std::vector<int32_t> dm = fDigits(4, static_cast<uint32_t>(m));
      const std::vector<int32_t> s = fDigits(3, static_cast<uint32_t>(M));
      t.split1[m][M] = t.split2[m][M] = 0;
      int32_t k1 = 0;
      int32_t k2 = 0;
      for (int32_t j = 0; j < t.len4[m]; ++j) {
        if (s[j] == 1) {
          t.split1[m][M] += dm[j] * static_cast<int32_t>(t.pow4[k1]);
          ++k1;
        } else {
          t.split2[m][M] += dm[j] * static_cast<int32_t>(t.pow4[k2]);
          ++k2;
        }
      }
    }
  }
}

}  // namespace

IndexTables fIndexTables() {
  IndexTables t;
  fPowerTables(t);
  fSplitLengths(t);
  fWordCounts(t);
  fByLength(t);
  fSplits(t);
  return t;
}

}  // namespace quorvex
