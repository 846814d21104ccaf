// Every file of the fuzzer's corpus, its seeds and the inputs that once broke a target
// (regression-*), run through the target of its folder: each keeps the target's properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/verify/fuzz/targets.h"

namespace quorvex::verify_fuzz {
namespace {

TEST(FuzzCorpus, EveryFileKeepsTheProperties) {
  for (const Target& target : kTargets) {
    const std::filesystem::path folder = std::filesystem::path(QUORVEX_FUZZ_CORPUS) / target.name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(target.run(bytes.data(), bytes.size()), "") << entry.path();
      any = true;
    }
    EXPECT_TRUE(any) << "no input in " << folder;
  }
}

}  // namespace
}  // namespace quorvex::verify_fuzz
