// Calls through the embedded host into the hostcall_probe deliverable: the
// named functions from inside a gateway, the per-call release of what the
// gateway left behind, output slots, and the loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "mexhost/host.h"

namespace {

using mexhost::Array;
using mexhost::ArrayClass;
using mexhost::CallResult;
using mexhost::Deliverable;
using mexhost_test::mat;
using mexhost_test::nearlyEqual;

// Runs the probe through one loaded deliverable that all tests of the suite share. Later tests
// therefore also run on a host that has already been through failed calls. The first input of a
// call is the mode k, which selects what the probe does, and the operands follow it.
class ProbeTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; a load failure throws here, before any test uses
  // the pointer.
  static void SetUpTestSuite() { probe_ = new Deliverable(mexhost::deliverablePath("hostcall_probe")); }
  static void TearDownTestSuite() {
    delete probe_;
    probe_ = nullptr;
  }

  // Takes the inputs by value, so the gateway sees a copy. A test that must inspect its own arrays
  // after the call uses probe_ directly.
  static CallResult call(int nOut, std::vector<Array> inputs) { return probe_->call(nOut, inputs); }

  // Owned by the suite: valid between SetUpTestSuite and TearDownTestSuite, and null outside them.
  static Deliverable* probe_;
};

Deliverable* ProbeTest::probe_ = nullptr;

// mat takes its values row by row. S is symmetric with determinant 8. N is not symmetric and has a
// zero in its first position, so elimination on it needs a row exchange.
const Array S = mat(2, 2, {4, 2, 2, 3});
const Array N = mat(2, 2, {0, 1, 2, 3});

TEST_F(ProbeTest, NameAndVersion) {
  EXPECT_EQ(probe_->name(), "hostcall_probe");
  EXPECT_EQ(probe_->version(), "MATLAB R14 native");
}

TEST_F(ProbeTest, EachModeReturnsTheHostResult) {
  struct Case {
    int k;
    std::vector<Array> operands;
    Array expected;
  };
  const std::vector<Case> cases = {
      {1, {mat(2, 2, {8, 8, 10, 3}), S}, mat(2, 2, {1, 2, 3, -1})},
      {1, {mat(2, 2, {2, 4, -2, -1}), N}, mat(2, 2, {1, 1, 2, -1})},
      {2, {S, mat(2, 2, {8, 4, 8, 2})}, mat(2, 2, {1, 1, 2, 0})},
      {2, {N, mat(2, 2, {1, -1, 5, 1})}, mat(2, 2, {1, 2, 1, -1})},
      {3, {mat(2, 3, {1, 2, 3, 4, 5, 6})}, mat(3, 2, {1, 4, 2, 5, 3, 6})},
      {4, {mat(2, 3, {1, 2, 3, 4, 5, 6}), mat(3, 2, {1, 0, 0, 1, 1, 1})}, mat(2, 2, {4, 5, 10, 11})},
      {4, {Array::scalar(2), mat(2, 2, {1, 2, 3, 4})}, mat(2, 2, {2, 4, 6, 8})},
      {5, {N}, mat(2, 2, {-1.5, 0.5, 1, 0})},
      {1, {Array(3, 0), Array(0, 0)}, Array(3, 0)},
      {2, {Array(0, 0), Array(0, 4)}, Array(0, 4)},
      {4, {Array(3, 0), Array(0, 2)}, Array(3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("k = " + std::to_string(c.k));
    std::vector<Array> inputs = {Array::scalar(c.k)};
    inputs.insert(inputs.end(), c.operands.begin(), c.operands.end());
    // Asking for no output still provides one slot, so both counts must give the same result.
    for (int nOut : {0, 1}) {
      const CallResult r = call(nOut, inputs);
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.slots, 1);
      ASSERT_TRUE(r.filled[0]);
      EXPECT_TRUE(nearlyEqual(r.outputs[0], c.expected));
      // Zero means the gateway left no allocation of its own behind for the host to clean up.
      EXPECT_EQ(r.blocksReleasedByHost, 0u);
      EXPECT_FALSE(r.wroteBeyondSlots);
    }
  }
}

TEST_F(ProbeTest, SlotsPastTheResultStayEmpty) {
  const CallResult r = call(3, {Array::scalar(5), S});
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.slots, 3);
  // Mode 5 produces one result. The other two slots exist but are reported as not filled, and
  // their arrays have no elements.
  EXPECT_EQ(r.filled, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(r.outputs[1].size(), 0u);
}

TEST_F(ProbeTest, HostErrorsCarryTheDeliverableName) {
  struct Case {
    std::vector<Array> inputs;
    std::string error;
  };
  // The first three cases pass the probe's input checks and fail in the host function, so the
  // operation's name stands between the deliverable's name and the message.
  const std::vector<Case> cases = {
      {{Array::scalar(1), Array(2, 2), Array(3, 3)}, "hostcall_probe: /: B is 3 x 3; A has 2 columns and needs 3."},
      {{Array::scalar(4), Array(2, 3), Array(2, 2)}, "hostcall_probe: *: A is 2 x 3; B has 2 rows and needs 3."},
      {{Array::scalar(5), Array(2, 3)}, "hostcall_probe: inv: A is 2 x 3; the inverse needs a square A."},
      // The probe's own checks, run before any host call.
      {{}, "hostcall_probe: Expecting at least 1 input argument (the mode k)."},
      {{Array(0, 0)}, "hostcall_probe: k has 0 elements; the mode needs 1."},
      {{Array::scalar(0)}, "hostcall_probe: k is 0; the modes are 1 to 9."},
      {{Array::scalar(10)}, "hostcall_probe: k is 10; the modes are 1 to 9."},
      {{Array::scalar(1), S}, "hostcall_probe: mode 1 (/) needs k, A and B; 2 inputs were given."},
      {{Array::scalar(3)}, "hostcall_probe: mode 3 (') needs k and A; 1 input was given."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CallResult r = call(1, c.inputs);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.error);
    // A failed call leaves its slot unfilled, so no partial result reaches the caller.
    EXPECT_FALSE(r.filled[0]);
  }
}

TEST_F(ProbeTest, WrongInputClassesAreRefused) {
  Array k = Array::scalar(3);
  // Changes just the class tag; the value stays a valid mode, so the class is the sole reason for
  // the refusal.
  k.cls = ArrayClass::Int32;
  CallResult r = call(1, {k, S});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "hostcall_probe: k must be a real double array; it is of class int32.");

  Array a = S;
  a.complex = true;
  // One imaginary value for each of the four elements of S, so the array is well formed apart from
  // being complex.
  a.im.assign(4, 1.0);
  r = call(1, {Array::scalar(3), a});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "hostcall_probe: A must be a real double array; it is complex.");

  Array b = S;
  b.sparse = true;
  r = call(1, {Array::scalar(2), S, b});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "hostcall_probe: B must be a full double array; it is sparse.");
}

TEST_F(ProbeTest, AllocationsOfAFailedCallAreReleased) {
  const CallResult r = call(1, {Array::scalar(6)});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "hostcall_probe: mode 6 fails after allocating.");
  EXPECT_EQ(r.blocksReleasedByHost, 2u);  // the scratch block and the 3 x 3 array
  EXPECT_FALSE(r.filled[0]);
}

TEST_F(ProbeTest, WhatTheGatewayKeptIsReleasedAtTheEnd) {
  const CallResult r = call(1, {Array::scalar(8)});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.printed, "probe kept 2 allocations\n");
  // The freed block and the destroyed array are no longer the host's; the
  // returned array is the caller's.
  EXPECT_EQ(r.blocksReleasedByHost, 2u);
  ASSERT_TRUE(r.filled[0]);
  EXPECT_TRUE(nearlyEqual(r.outputs[0], Array::scalar(8)));
}

// Mode 7 fills the provided slots with 1, 2, 3 and so on, then stores two more arrays past them.
// The call itself succeeds; the host reports the overrun, releases the stray arrays and leaves the
// valid slots intact.
TEST_F(ProbeTest, StoresPastTheProvidedSlotsAreCaught) {
  for (int nOut : {0, 1, 3}) {
    SCOPED_TRACE("nOut = " + std::to_string(nOut));
    const CallResult r = call(nOut, {Array::scalar(7)});
    ASSERT_FALSE(r.failed) << r.error;
    // The host provides at least one slot, so nOut = 0 is expected to behave like 1.
    const int slots = nOut < 1 ? 1 : nOut;
    ASSERT_EQ(r.slots, slots);
    EXPECT_TRUE(r.wroteBeyondSlots);
    EXPECT_EQ(r.blocksReleasedByHost, 2u);  // the two stray arrays
    for (int s = 0; s < slots; ++s) {
      ASSERT_TRUE(r.filled[s]);
      EXPECT_TRUE(nearlyEqual(r.outputs[s], Array::scalar(s + 1)));
    }
  }
  // The host is intact afterwards.
  const CallResult next = call(1, {Array::scalar(3), Array::column({1, 2})});
  ASSERT_FALSE(next.failed) << next.error;
  EXPECT_FALSE(next.wroteBeyondSlots);
  EXPECT_TRUE(nearlyEqual(next.outputs[0], Array::row({1, 2})));
}

TEST_F(ProbeTest, InputsCannotBeDestroyedByTheGateway) {
  const std::vector<Array> inputs = {Array::scalar(9), S};
  // Calls the deliverable directly because the helper would pass a copy, and damage to the arrays
  // checked below would go unnoticed.
  const CallResult r = probe_->call(1, inputs);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "hostcall_probe: mxDestroyArray: the array is an input of the call; inputs belong to the host.");
  EXPECT_EQ(inputs[1].re, S.re);
  const CallResult next = call(1, {Array::scalar(5), S});
  ASSERT_FALSE(next.failed) << next.error;
  // The inverse of S is {3, -2, -2, 4} divided by its determinant 8. A correct result shows that
  // the host still works after the refused destruction.
  EXPECT_TRUE(nearlyEqual(next.outputs[0], mat(2, 2, {0.375, -0.25, -0.25, 0.5})));
}

TEST_F(ProbeTest, NegativeOutputCountIsACallerError) {
  // A negative count is a mistake of the calling C++ code, so it throws and does not come back as
  // a failed CallResult.
  EXPECT_THROW(call(-1, {Array::scalar(3), S}), std::invalid_argument);
}

// The loader refuses anything that is not a MEX file, naming the file.
TEST(Loader, RefusesFilesThatAreNotMexFiles) {
  struct Case {
    std::string path;
    std::string reason;
  };
  // Three stages of refusal: a path that does not exist, a file that is not a loadable object, and
  // a library that loads but lacks the entry point.
  const std::vector<Case> cases = {
      {"/nonexistent/folder/missing.mexa64", "cannot load"},
      {MEXHOST_TEXT_FILE, "cannot load"},
      {MEXHOST_NOT_A_MEX, "is not a MEX file: it exports no mexFunction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Deliverable d(c.path);
      // Reached when the constructor did not throw, which is itself the failure. An exception of
      // another type passes the handler below and GoogleTest reports it.
      ADD_FAILURE() << "loaded " << d.name();
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.path), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

// A deliverable of the other word size (a .mexa64 file in a 32-bit process,
// a .mexglx file in a 64-bit one) is refused before the dynamic loader sees
// it, with both classes named. The file is a built deliverable with only its
// ELF class byte changed.
TEST(Loader, RefusesTheOtherWordSize) {
  // The pointer size gives the word size of this process, which decides the expected class byte,
  // suffix and message.
  const bool host64 = sizeof(void*) == 8;
  const std::string built = mexhost::deliverablePath("scalbox");
  std::ifstream in(built, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The identification part of an ELF header is 16 bytes long, so this makes the access to byte 4
  // valid and catches a file that could not be read.
  ASSERT_GT(bytes.size(), 16u) << built;
  // Byte 4 of an ELF file is its class, 1 for 32-bit and 2 for 64-bit. Checking it first confirms
  // that the change below really flips it.
  ASSERT_EQ(bytes[4], host64 ? 2 : 1) << "ELF class of " << built;
  bytes[4] = host64 ? 1 : 2;
  const std::string other = ::testing::TempDir() + (host64 ? "scalbox.mexglx" : "scalbox.mexa64");
  // The temporary stream closes at the end of the statement, so the whole file is written before
  // the loader opens it.
  std::ofstream(other, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string expected =
      "mexhost: cannot load " + other +
      (host64 ? ": it is a 32-bit ELF object (ELFCLASS32); this host is a 64-bit process (ELFCLASS64) and loads .mexa64 files"
              : ": it is a 64-bit ELF object (ELFCLASS64); this host is a 32-bit process (ELFCLASS32) and loads .mexglx files");
  try {
    Deliverable d(other);
    ADD_FAILURE() << "loaded " << d.name();
  } catch (const std::runtime_error& e) {
    // Compares the whole text, not a part of it, because the message has to name both classes and
    // the suffix that this host loads.
    EXPECT_EQ(std::string(e.what()), expected);
  }
  std::remove(other.c_str());
}

// The suffix follows the word size: .mexglx for 32-bit x86, .mexa64 for
// x86-64.
TEST(Loader, DeliverableFolderCanBeOverridden) {
  const std::string suffix = sizeof(void*) == 8 ? ".mexa64" : ".mexglx";
  EXPECT_EQ(mexhost::deliverableSuffix(), suffix);
  const std::string built = mexhost::deliverablePath("scalbox");
  // The tail is 15 characters: 8 for "/scalbox" and 7 for either suffix.
  EXPECT_EQ(built.substr(built.size() - 15), "/scalbox" + suffix);
  // The path must follow the variable at once and return to the built folder when it is unset, so
  // deliverablePath may not keep the folder from an earlier call.
  ASSERT_EQ(setenv("MEXHOST_DELIVERABLE_DIR", "/some/folder", 1), 0);
  EXPECT_EQ(mexhost::deliverablePath("scalbox"), "/some/folder/scalbox" + suffix);
  ASSERT_EQ(unsetenv("MEXHOST_DELIVERABLE_DIR"), 0);
  EXPECT_EQ(mexhost::deliverablePath("scalbox"), built);
}

}  // namespace
