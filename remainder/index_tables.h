// Integer bookkeeping of the remainder bound: direction words, splits of a word over the two
// factors of a product, and the small power and factorial tables.
//
// Direction words. The directions are numbered 1 = g, 2 = b, 3 = y. The word d_0 d_1 ... d_(L-1)
// (an ordered sequence of L partial derivatives, L = the order) has the code
// m = d_0 + d_1*4 + d_2*4^2 + ...: its first direction is the lowest base-4 digit. The empty word
// has code 0; a code whose base-4 expansion contains a digit 0 is no word. Codes 0 ... 63 cover
// every word of length 0 ... 3.
//
// Splits. A split s_0 ... s_(L-1), every s_i in {1, 2}, hands direction d_i to the first factor
// (s_i = 1) or the second factor (s_i = 2) of a product. Its code is M = s_0 + s_1*3 + s_2*3^2 + ...;
// the empty split has code 0; a code with a base-3 digit 0 is no split. Codes 0 ... 26 cover every
// split of length 0 ... 3. With these, the Leibniz rule reads
//   d^m (F G) = sum over the splits M of length len(m) of d^split1[m][M] F * d^split2[m][M] G.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorvex {

inline constexpr int32_t maxOrder = 3;         // longest word and split
inline constexpr int32_t splitCodeCount = 27;  // 3^maxOrder: split codes 0 ... 26
inline constexpr int32_t wordCodeCount = 64;   // 4^maxOrder: word codes 0 ... 63

// All tables of words and splits. Signed entries use -1 for an invalid code or pair.
struct IndexTables {
  // Every power or factorial that fits in 32 unsigned bits: 2^0 ... 2^31, 3^0 ... 3^20,
  // 4^0 ... 4^15, 0! ... 12!.
  std::array<uint32_t, 32> pow2;
  std::array<uint32_t, 21> pow3;
  std::array<uint32_t, 16> pow4;
  std::array<uint32_t, 13> fact;

  // len3[M]: number of base-3 digits of M (the split's length), -1 if M codes no split.
  std::array<int32_t, splitCodeCount> len3;
  // len4[m]: number of base-4 digits of m (the word's length, the derivative order), -1 if m
  // codes no word.
  std::array<int32_t, wordCodeCount> len4;
  // ng[m], nb[m], ny[m]: how many g, b and y the word m contains; -1 in all three if m codes no
  // word.
  std::array<int32_t, wordCodeCount> ng;
  std::array<int32_t, wordCodeCount> nb;
  std::array<int32_t, wordCodeCount> ny;

  // byLength3[L]: the 2^L valid split codes of length L, increasing.
  std::array<std::vector<int32_t>, maxOrder + 1> byLength3;
  // byLength4[L]: the 3^L valid word codes of length L, increasing.
  std::array<std::vector<int32_t>, maxOrder + 1> byLength4;
  // valid4: byLength4[0 ... 3] one after the other, the 40 = (3^4 - 1)/2 valid word codes,
  // increasing.
  std::vector<int32_t> valid4;

  // split1[m][M], split2[m][M], for a word m and a split M of the same length: the codes of the
  // sub-words formed by the directions of m at the positions that M marks 1 (split1) and 2
  // (split2), each in the order in which they stand in m; an empty sub-word has code 0. -1 in
  // both for a pair of different lengths or with an invalid code.
  std::array<std::array<int32_t, splitCodeCount>, wordCodeCount> split1;
  std::array<std::array<int32_t, splitCodeCount>, wordCodeCount> split2;
};

// Builds all tables. Their contents are fixed; the build cannot fail.
IndexTables fIndexTables();

}  // namespace quorvex
