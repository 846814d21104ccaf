// A scratch file for certificates and the checker run on it as a child process.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/verify/certificate_builder.h"

namespace quorvex::verify_test {

class CheckerTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    path = directory + "/certificate.cbor";
  }
  // Runs the checker on the bytes with the given threads, for at most a minute: a hang or a
  // crash gives exitCode -1.
  ChildResult check_bytes(const std::vector<std::uint8_t>& bytes, const std::string& threads = "2") {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return fRunChild({QUORVEX_VERIFY_BINARY, path}, {"OMP_NUM_THREADS=" + threads}, "", "", 60);
  }
  ChildResult check(const Certificate& certificate) { return check_bytes(encode(certificate)); }
};

}  // namespace quorvex::verify_test
