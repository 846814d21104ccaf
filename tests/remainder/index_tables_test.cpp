#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "remainder/index_tables.h"

namespace quorvex {
namespace {

struct NamedCode {
  int32_t code;
  const char* word;  // directions from the first one (the lowest digit); "" for the empty word
};

// Every valid word code, increasing, grouped by length 0, 1, 2, 3.
const std::vector<std::vector<NamedCode>> wordsByLength = {
    {{0, ""}},
    {{1, "g"}, {2, "b"}, {3, "y"}},
    {{5, "gg"}, {6, "bg"}, {7, "yg"}, {9, "gb"}, {10, "bb"}, {11, "yb"}, {13, "gy"}, {14, "by"},
     {15, "yy"}},
    {{21, "ggg"}, {22, "bgg"}, {23, "ygg"}, {25, "gbg"}, {26, "bbg"}, {27, "ybg"}, {29, "gyg"},
     {30, "byg"}, {31, "yyg"}, {37, "ggb"}, {38, "bgb"}, {39, "ygb"}, {41, "gbb"}, {42, "bbb"},
     {43, "ybb"}, {45, "gyb"}, {46, "byb"}, {47, "yyb"}, {53, "ggy"}, {54, "bgy"}, {55, "ygy"},
     {57, "gby"}, {58, "bby"}, {59, "yby"}, {61, "gyy"}, {62, "byy"}, {63, "yyy"}},
};

// Every valid split code, increasing, grouped by length; each split written from s_0.
const std::vector<std::vector<std::vector<int32_t>>> splitsByLength = {
    {{}},
    {{1}, {2}},
    {{1, 1}, {2, 1}, {1, 2}, {2, 2}},
    {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}, {1, 1, 2}, {2, 1, 2}, {1, 2, 2}, {2, 2, 2}},
};
const std::vector<std::vector<int32_t>> splitCodesByLength = {
    {0}, {1, 2}, {4, 5, 7, 8}, {13, 14, 16, 17, 22, 23, 25, 26}};

int32_t fDirection(char c) { return c == 'g' ? 1 : c == 'b' ? 2 : 3; }

// Code of a word: the first direction is the lowest base-4 digit.
int32_t fWordCode(const std::string& word) {
  int32_t code = 0;
  int32_t place = 1;
  for (char c : word) {
    code += fDirection(c) * place;
    place *= 4;
  }
  return code;
}

int32_t fSplitCode(const std::vector<int32_t>& split) {
  int32_t code = 0;
  int32_t place = 1;
  for (int32_t s : split) {
    code += s * place;
    place *= 3;
  }
  return code;
}

TEST(RemainderIndexTables, PowerAndFactorialTablesEndAtTheLast32BitValue) {
  const IndexTables t = fIndexTables();
  EXPECT_EQ(t.pow2.front(), 1u);
  EXPECT_EQ(t.pow2.back(), 2147483648u);
  EXPECT_EQ(t.pow3.front(), 1u);
  EXPECT_EQ(t.pow3.back(), 3486784401u);
  EXPECT_EQ(t.pow4.front(), 1u);
  EXPECT_EQ(t.pow4.back(), 1073741824u);
  EXPECT_EQ(t.fact.front(), 1u);
  EXPECT_EQ(t.fact[3], 6u);
  EXPECT_EQ(t.fact.back(), 479001600u);
}

TEST(RemainderIndexTables, CodeZeroIsTheEmptyWordAndTheEmptySplit) {
  const IndexTables t = fIndexTables();
  EXPECT_EQ(t.len3[0], 0);
  EXPECT_EQ(t.len4[0], 0);
  EXPECT_EQ(t.ng[0], 0);
  EXPECT_EQ(t.nb[0], 0);
  EXPECT_EQ(t.ny[0], 0);
  EXPECT_EQ(t.split1[0][0], 0);
  EXPECT_EQ(t.split2[0][0], 0);
}

// Words: the lists by length, valid4, and for every code the length and the counts of g, b, y
// read off the written word; every other code is -1 in len4, ng, nb and ny.
TEST(RemainderIndexTables, WordCodesLengthsAndCounts) {
  const IndexTables t = fIndexTables();
  std::vector<int32_t> allValid;
  std::vector<bool> isValid(wordCodeCount, false);
  for (std::size_t L = 0; L < wordsByLength.size(); ++L) {
    std::vector<int32_t> codes;
    for (const NamedCode& w : wordsByLength[L]) {
      const std::string word = w.word;
      ASSERT_EQ(fWordCode(word), w.code) << word;  // the reference list agrees with the encoding
      codes.push_back(w.code);
      allValid.push_back(w.code);
      isValid[w.code] = true;
      EXPECT_EQ(t.len4[w.code], static_cast<int32_t>(L)) << word;
      EXPECT_EQ(t.ng[w.code], std::count(word.begin(), word.end(), 'g')) << word;
      EXPECT_EQ(t.nb[w.code], std::count(word.begin(), word.end(), 'b')) << word;
      EXPECT_EQ(t.ny[w.code], std::count(word.begin(), word.end(), 'y')) << word;
    }
    EXPECT_EQ(t.byLength4[L], codes) << "length " << L;
  }
  EXPECT_EQ(t.valid4, allValid);
  EXPECT_EQ(t.valid4.size(), 40u);

  for (int32_t m = 0; m < wordCodeCount; ++m) {
    if (isValid[m]) continue;
    EXPECT_EQ(t.len4[m], -1) << "m = " << m;
    EXPECT_EQ(t.ng[m], -1) << "m = " << m;
    EXPECT_EQ(t.nb[m], -1) << "m = " << m;
    EXPECT_EQ(t.ny[m], -1) << "m = " << m;
  }
}

// 17 = 1 + 0*4 + 1*16: the digit 1 below the 0 must not survive in ng.
TEST(RemainderIndexTables, ZeroDigitInvalidatesCountsAlreadyMade) {
  const IndexTables t = fIndexTables();
  EXPECT_EQ(t.len4[17], -1);
  EXPECT_EQ(t.ng[17], -1);
  EXPECT_EQ(t.nb[17], -1);
  EXPECT_EQ(t.ny[17], -1);
}

TEST(RemainderIndexTables, SplitCodesAndLengths) {
  const IndexTables t = fIndexTables();
  std::vector<int32_t> expectedLen3(splitCodeCount, -1);
  for (std::size_t L = 0; L < splitsByLength.size(); ++L) {
    std::vector<int32_t> codes;
    for (const std::vector<int32_t>& s : splitsByLength[L]) {
      codes.push_back(fSplitCode(s));
      expectedLen3[fSplitCode(s)] = static_cast<int32_t>(L);
    }
    ASSERT_EQ(codes, splitCodesByLength[L]);  // the reference lists agree with each other
    EXPECT_EQ(t.byLength3[L], codes) << "length " << L;
  }
  for (int32_t M = 0; M < splitCodeCount; ++M) EXPECT_EQ(t.len3[M], expectedLen3[M]) << "M = " << M;
}

struct SplitCase {
  int32_t m;
  int32_t M;
  int32_t split1;
  int32_t split2;
};

TEST(RemainderIndexTables, SplitExamples) {
  const IndexTables t = fIndexTables();
  const std::vector<SplitCase> cases = {
      {57, 16, 13, 2},  // gby by (1, 2, 1): gy and b
      {27, 22, 11, 1},  // ybg by (1, 1, 2): yb and g
      {0, 0, 0, 0},     // empty word, empty split
      {63, 4, -1, -1},  // length 3 against length 2
      {4, 4, -1, -1},   // invalid word code 4 = 0 + 1*4
      {5, 3, -1, -1},   // invalid split code 3 = 0 + 1*3
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(t.split1[c.m][c.M], c.split1) << "m = " << c.m << ", M = " << c.M;
    EXPECT_EQ(t.split2[c.m][c.M], c.split2) << "m = " << c.m << ", M = " << c.M;
  }
  // (1, 1, 1) hands the whole word to the first factor, (2, 2, 2) to the second.
  for (int32_t m : t.byLength4[3]) {
    EXPECT_EQ(t.split1[m][13], m) << "m = " << m;
    EXPECT_EQ(t.split2[m][13], 0) << "m = " << m;
    EXPECT_EQ(t.split1[m][26], 0) << "m = " << m;
    EXPECT_EQ(t.split2[m][26], m) << "m = " << m;
  }
}

// Every pair, against sub-words assembled letter by letter from the written words and splits:
// the 259 = 1 + 3*2 + 9*4 + 27*8 pairs of equal length give the two sub-words in the order of
// the word, every other pair is -1 in both tables.
TEST(RemainderIndexTables, EverySplitAgainstWrittenSubWords) {
  const IndexTables t = fIndexTables();
  std::vector<std::vector<bool>> matched(wordCodeCount, std::vector<bool>(splitCodeCount, false));
  int pairs = 0;
  for (std::size_t L = 0; L < wordsByLength.size(); ++L) {
    for (const NamedCode& w : wordsByLength[L]) {
      for (const std::vector<int32_t>& s : splitsByLength[L]) {
        std::string first;
        std::string second;
        for (std::size_t j = 0; j < L; ++j) (s[j] == 1 ? first : second) += w.word[j];
        const int32_t M = fSplitCode(s);
        EXPECT_EQ(t.split1[w.code][M], fWordCode(first)) << w.word << " M = " << M;
        EXPECT_EQ(t.split2[w.code][M], fWordCode(second)) << w.word << " M = " << M;
        matched[w.code][M] = true;
        ++pairs;
      }
    }
  }
  ASSERT_EQ(pairs, 259);
  int tablePairs = 0;
  for (int32_t m = 0; m < wordCodeCount; ++m) {
    for (int32_t M = 0; M < splitCodeCount; ++M) {
      if (t.split1[m][M] != -1) ++tablePairs;
      if (matched[m][M]) continue;
      EXPECT_EQ(t.split1[m][M], -1) << "m = " << m << ", M = " << M;
      EXPECT_EQ(t.split2[m][M], -1) << "m = " << m << ", M = " << M;
    }
  }
  EXPECT_EQ(tablePairs, 259);
}

}  // namespace
}  // namespace quorvex
