// Replays the fuzz seed corpus and the saved fuzz reproducers through the
// built deliverables, with the same call invariants the fuzzers enforce.
// Under the sanitizer build and under valgrind this also proves that the
// inputs cause no invalid access and no leak.
//
// Reproducers of huge allocations and of runaway loops (oom-*, timeout-*)
// are replayed only by tools/fuzz.sh, where libFuzzer's allocation limit and
// timeout catch them; here they would exhaust the machine instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/problem.h"
#include "mexhost/host.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const bool resourceLimit = name.rfind("oom-", 0) == 0 || name.rfind("timeout-", 0) == 0;
    if (e.is_regular_file() && name[0] != '.' && e.path().extension() != ".md" && !resourceLimit)
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<fuzzcall::Gateway> {};

TEST_P(FuzzReplay, SeedsAndReproducersKeepTheInvariants) {
  const fuzzcall::Gateway g = GetParam();
  const std::string name = fuzzcall::gatewayName(g);
  const mexhost::Deliverable d(mexhost::deliverablePath(name));
  std::vector<fs::path> files = filesUnder(fs::path(FUZZ_DIR) / "corpus" / name);
  const std::vector<fs::path> regressions = filesUnder(fs::path(FUZZ_DIR) / "regressions" / name);
  files.insert(files.end(), regressions.begin(), regressions.end());
  ASSERT_FALSE(files.empty()) << "no seed corpus for " << name;
  for (const fs::path& file : files) {
    const std::vector<uint8_t> bytes = bytesOf(file);
    const fuzzcall::Call call = fuzzcall::decodeCall(g, bytes.data(), bytes.size());
    EXPECT_EQ(fuzzcall::checkCall(d, g, call), "") << file << "\n" << fuzzcall::describeCall(call);
  }
}

INSTANTIATE_TEST_SUITE_P(Gateways, FuzzReplay,
                         ::testing::Values(fuzzcall::Gateway::Scalbox, fuzzcall::Gateway::Hermceil,
                                           fuzzcall::Gateway::Hermfloor, fuzzcall::Gateway::Detbarrier),
                         [](const ::testing::TestParamInfo<fuzzcall::Gateway>& info) {
                           return std::string(fuzzcall::gatewayName(info.param));
                         });

}  // namespace
