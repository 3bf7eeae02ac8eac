// The BLAS thread count's logic without a BLAS: the count for each size,
// the ceiling from OPENBLAS_NUM_THREADS and the cap, the functions found by
// name, and a stand-in BLAS that records every call of its setter, to check
// that the setter runs only when the count changes, that a solve leaves the
// count as it found it and that nothing raises the count while a serial
// part is open. This executable links no BLAS, so the process's own control
// must do nothing.
#include "dense/blas_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include "parallel/threads.h"

namespace barrier {
namespace {

// Sizes written as multiples of X read directly as thread counts: under a ceiling of 256, 100 X
// asks for 100 threads, and 100.99 X still asks for 100.
constexpr double X = kBlasFlopsPerThread;
constexpr double kHuge = 1e18;  // every count up to kMaxThreads
constexpr double kSmall = 1e3;  // one thread
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// --- the count for a size ------------------------------------------------------

// The tables below count from 4 threads (4 X flops) up.
static_assert(kBlasThreadedFrom > 0.0 && kBlasThreadedFrom <= 4.0 * kBlasFlopsPerThread, "4 X is threaded");

TEST(BlasThreadsFor, OneBelowTheThresholdThenOnePerFlopsPerThread) {
  struct Case {
    double flops;
    int ceiling, threads;
  };
  // The rows run from sizes that get one thread, through ceilings below 1, to sizes the ceiling
  // cuts off. NaN fails every ordered comparison and has to end at 1. Infinity has to be bounded
  // by the ceiling before any conversion to int, since that conversion is undefined for a value
  // out of range.
  const Case cases[] = {
      {0.0, 15, 1},
      {-1e12, 15, 1},
      {kNaN, 15, 1},
      {kSmall, 15, 1},
      {kBlasThreadedFrom * (1.0 - 1e-12), 15, 1},
      {kBlasThreadedFrom * (1.0 - 1e-12), 256, 1},
      {kHuge, 1, 1},
      {kHuge, 0, 1},
      {kHuge, -4, 1},
      {kHuge, 2, 2},
      {kHuge, 15, 15},
      {kHuge, 256, 256},
      {kInf, 7, 7},
      {100.0 * X, 256, 100},
      {100.99 * X, 256, 100},  // rounded down
      {101.0 * X, 256, 101},
      {100.0 * X, 15, 15},
      {100.0 * X, 100, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blasThreadsFor(c.flops, c.ceiling), c.threads) << c.flops << " flops, ceiling " << c.ceiling;
  }
}

// The static_assert above allows a threshold under 2 X, where the rounded-down quotient would be
// one or zero. A size that counts as threaded must still get two threads if the ceiling permits.
TEST(BlasThreadsFor, AtLeastTwoFromTheThresholdAndNeverFewerForMoreFlops) {
  EXPECT_EQ(blasThreadsFor(kBlasThreadedFrom, 1), 1);
  EXPECT_EQ(blasThreadsFor(kBlasThreadedFrom, 2), 2);
  EXPECT_GE(blasThreadsFor(kBlasThreadedFrom, 15), 2);
  for (int ceiling : {1, 2, 3, 8, 15, 64}) {
    int previous = 1;
    // The sweep is geometric, about a hundred sizes over ten decades, so it crosses the threshold
    // and runs on to large sizes. Since previous starts at 1, the first check also rules out a
    // count of zero.
    for (double flops = 1e3; flops < 1e13; flops *= 1.25) {
      const int t = blasThreadsFor(flops, ceiling);
      EXPECT_GE(t, previous) << flops << " flops, ceiling " << ceiling;
      EXPECT_LE(t, ceiling);
      previous = t;
    }
  }
}

// --- the ceiling ---------------------------------------------------------------

TEST(BlasThreadCount, ReadsALeadingPositiveWholeNumberAndIgnoresAnythingElse) {
  struct Case {
    const char* text;
    int count;
  };
  // Zero is the result for text without a usable setting. Only the leading digits count, so "4,2"
  // gives 4 and "8x" gives 8. A number too long for any integer type must come out as kMaxThreads
  // and not wrap around.
  const Case cases[] = {
      {nullptr, 0}, {"", 0},      {" ", 0},    {"abc", 0},  {"0", 0},   {"-2", 0},
      {"-0", 0},    {"x4", 0},    {"1", 1},    {"4", 4},    {" 4", 4},  {"+3", 3},
      {"4,2", 4},   {"8x", 8},    {"15", 15},  {"256", kMaxThreads},    {"100000", kMaxThreads},
      {"99999999999999999999999", kMaxThreads},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseBlasThreadCount(c.text), c.count) << (c.text != nullptr ? c.text : "(null)");
  }
}

TEST(BlasThreadCeiling, TheCoresAtMostTheUsersSettingAndTheCap) {
  struct Case {
    int cores;
    const char* env;
    int cap, ceiling;
  };
  // The result is the smallest of the cores, the setting and the cap, and at least 1. A setting or
  // cap that is zero, negative or unreadable does not limit: 15 cores with "4" and cap 6 give 4,
  // with "8" and cap 2 give 2, and with cap -2 stay at 15.
  const Case cases[] = {
      {15, nullptr, 0, 15},  {15, "1", 0, 1},      {15, "4", 0, 4},     {15, "32", 0, 15},
      {15, "junk", 0, 15},   {15, "0", 0, 15},     {15, "-3", 0, 15},   {15, nullptr, 6, 6},
      {15, "4", 6, 4},       {15, "8", 2, 2},      {15, nullptr, 40, 15}, {15, nullptr, -2, 15},
      {1, nullptr, 0, 1},    {0, nullptr, 0, 1},   {-1, "3", 0, 1},     {4, "1", 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blasThreadCeiling(c.cores, c.env, c.cap), c.ceiling)
        << c.cores << " cores, OPENBLAS_NUM_THREADS " << (c.env != nullptr ? c.env : "(unset)") << ", cap "
        << c.cap;
  }
}

// --- a stand-in BLAS -----------------------------------------------------------

std::atomic<int> fakeCount{0};
// Counts calls, not changes, so a setter call that stores the value already held still shows up.
std::atomic<int> fakeSets{0};
std::atomic<int> fakeParallel{1};
std::vector<int> fakeHistory;  // written by tests on one thread only
// Turned off by the race test, which has several threads using the control, because fakeHistory
// has no lock of its own.
std::atomic<bool> recordHistory{true};

void fakeSet(int n) {
  fakeCount.store(n);
  fakeSets.fetch_add(1);
  if (recordHistory.load()) fakeHistory.push_back(n);
}
// Acts like fakeSet but has its own address, so a test can tell which of the two setter names was
// chosen.
void fakeGotoSet(int n) { fakeSet(n); }
int fakeGet() { return fakeCount.load(); }
int fakeGetParallel() { return fakeParallel.load(); }

void resetFake(int count) {
  fakeCount.store(count);
  fakeSets.store(0);
  fakeParallel.store(1);
  fakeHistory.clear();
  recordHistory.store(true);
}

// The symbols the stand-in lookup finds: a bit per name.
enum : unsigned { kSet = 1, kGotoSet = 2, kGet = 4, kParallel = 8 };
// The mask fakeLookup reads on each call; set it before calling findBlasThreadFunctions.
unsigned exported = 0;

// Takes the place of a dlsym lookup. A name whose bit is clear in exported gives null, just like
// an unknown name. The cast from function pointer to void* is the one POSIX systems support for
// dlsym.
void* fakeLookup(const char* name) {
  if (std::strcmp(name, "openblas_set_num_threads") == 0 && (exported & kSet) != 0)
    return reinterpret_cast<void*>(&fakeSet);
  if (std::strcmp(name, "goto_set_num_threads") == 0 && (exported & kGotoSet) != 0)
    return reinterpret_cast<void*>(&fakeGotoSet);
  if (std::strcmp(name, "openblas_get_num_threads") == 0 && (exported & kGet) != 0)
    return reinterpret_cast<void*>(&fakeGet);
  if (std::strcmp(name, "openblas_get_parallel") == 0 && (exported & kParallel) != 0)
    return reinterpret_cast<void*>(&fakeGetParallel);
  return nullptr;
}

void* findsNothing(const char*) { return nullptr; }

// Skips the lookup, so the control's tests below do not depend on exported or fakeParallel.
BlasThreadFunctions fakeFunctions() {
  BlasThreadFunctions f;
  f.set = &fakeSet;
  f.get = &fakeGet;
  return f;
}

TEST(FindBlasThreadFunctions, BothASetterAndAGetterOrNothing) {
  struct Case {
    unsigned symbols;
    int parallel;
    bool present;
    void (*set)(int);
  };
  // With both setters exported the openblas one is expected to win. A library without
  // openblas_get_parallel is accepted as long as it has a setter and a getter; only an explicit
  // answer of 0 turns it down.
  const Case cases[] = {
      {0, 1, false, nullptr},
      {kSet, 1, false, nullptr},
      {kGotoSet, 1, false, nullptr},
      {kGet, 1, false, nullptr},
      {kGet | kParallel, 1, false, nullptr},
      {kSet | kGet, 1, true, &fakeSet},
      {kGotoSet | kGet, 1, true, &fakeGotoSet},
      {kSet | kGotoSet | kGet, 1, true, &fakeSet},
      {kSet | kGet | kParallel, 1, true, &fakeSet},
      {kSet | kGet | kParallel, 2, true, &fakeSet},  // the OpenMP build
      {kSet | kGet | kParallel, 0, false, nullptr},  // built without threads
  };
  for (const Case& c : cases) {
    resetFake(15);
    exported = c.symbols;
    // Must follow resetFake, which puts this value back to 1.
    fakeParallel.store(c.parallel);
    const BlasThreadFunctions f = findBlasThreadFunctions(fakeLookup);
    EXPECT_EQ(f.present(), c.present) << "symbols " << c.symbols << ", parallel " << c.parallel;
    if (c.present) {
      EXPECT_EQ(f.set, c.set) << "symbols " << c.symbols;
      EXPECT_EQ(f.get, &fakeGet);
    }
    EXPECT_EQ(fakeSets.load(), 0) << "finding the functions must not set the count";
  }
  // Two different failures: no lookup function at all, and one that runs but finds no name.
  EXPECT_FALSE(findBlasThreadFunctions(nullptr).present());
  EXPECT_FALSE(findBlasThreadFunctions(findsNothing).present());
}

TEST(BlasThreadControl, DoesNothingWithoutTheFunctions) {
  // A setter without a getter: the count could not be set back, so it is
  // never set.
  for (unsigned symbols : {0u, unsigned(kSet), unsigned(kGotoSet | kParallel), unsigned(kGet)}) {
    resetFake(15);
    exported = symbols;
    BlasThreadControl control(findBlasThreadFunctions(fakeLookup), 15);
    EXPECT_FALSE(control.present());
    // The constructor was given 15, yet without the functions the ceiling reads 1, and so does
    // every use below, whatever the size or cap.
    EXPECT_EQ(control.ceiling(), 1);
    control.beginSolve(15);
    EXPECT_EQ(control.use(kSmall, 0), 1);
    EXPECT_EQ(control.use(kHuge, 0), 1);
    EXPECT_EQ(control.use(kHuge, 8), 1);
    control.enterSerial();
    control.leaveSerial();
    control.endSolve();
    EXPECT_EQ(fakeSets.load(), 0) << "symbols " << symbols;
    EXPECT_EQ(fakeCount.load(), 15);
  }
}

// Each step: use(flops, cap) returns `threads`, and the setter has been
// called with exactly `history` so far.
struct Step {
  double flops;
  int cap, threads;
  std::vector<int> history;
};

void runSteps(BlasThreadControl& control, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(control.use(s.flops, s.cap), s.threads) << "step " << i;
    EXPECT_EQ(fakeHistory, s.history) << "step " << i;
    EXPECT_EQ(fakeCount.load(), s.threads) << "step " << i;
  }
}

TEST(BlasThreadControl, CallsTheSetterOnlyWhenTheCountChanges) {
  resetFake(15);
  BlasThreadControl control(fakeFunctions(), 15);
  EXPECT_TRUE(control.present());
  EXPECT_EQ(control.ceiling(), 15);
  EXPECT_EQ(fakeSets.load(), 0);
  // A cap of 0 means no cap, and one above the ceiling, such as 99, changes nothing. 10.5 X rounds
  // down to the 10 already set, so that step adds no call.
  runSteps(control, {
                        {kHuge, 0, 15, {}},  // the count found already
                        {kSmall, 0, 1, {1}},
                        {kSmall, 0, 1, {1}},
                        {0.0, 0, 1, {1}},
                        {kBlasThreadedFrom * 0.5, 0, 1, {1}},
                        {kHuge, 4, 4, {1, 4}},
                        {kHuge, 4, 4, {1, 4}},
                        {kHuge, 0, 15, {1, 4, 15}},
                        {kHuge, 99, 15, {1, 4, 15}},
                        {kHuge, 15, 15, {1, 4, 15}},
                        {10.0 * X, 0, 10, {1, 4, 15, 10}},
                        {10.5 * X, 0, 10, {1, 4, 15, 10}},
                        {kSmall, 1, 1, {1, 4, 15, 10, 1}},
                        {kHuge, 1, 1, {1, 4, 15, 10, 1}},
                    });
}

TEST(BlasThreadControl, TheSolvesCeilingBoundsEveryCount) {
  resetFake(1);
  BlasThreadControl control(fakeFunctions(), 15);
  // The solve's 3 replaces the constructor's 15, so a cap of 8 still yields 3, while a cap of 2
  // lowers the count further.
  control.beginSolve(3);
  EXPECT_EQ(control.ceiling(), 3);
  runSteps(control, {
                        {kSmall, 0, 1, {}},
                        {kHuge, 0, 3, {3}},
                        {kHuge, 8, 3, {3}},
                        {kHuge, 2, 2, {3, 2}},
                    });
  control.endSolve();
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(fakeHistory, (std::vector<int>{3, 2, 1}));
  // The ceiling stays until the next solve brings its own.
  EXPECT_EQ(control.use(kHuge, 0), 3);
  // A ceiling below 1 is raised to 1, so even the huge size runs on one thread.
  control.beginSolve(0);
  EXPECT_EQ(control.ceiling(), 1);
  EXPECT_EQ(control.use(kHuge, 0), 1);
  control.endSolve();
}

TEST(BlasThreadControl, ASolveSetsBackTheCountItFound) {
  struct Case {
    int found;
    std::vector<double> flops;  // the operations of the solve
    std::vector<int> history;   // every setter call, the restore included
  };
  // The restore is itself a setter call, made only if the count differs from the one found. Found
  // 15 with a huge size and then 10 X: the first needs no call, the second sets 10 and the end
  // sets 15, giving {10, 15}.
  const Case cases[] = {
      {15, {}, {}},
      {15, {kSmall}, {1, 15}},
      {15, {kSmall, kSmall, kHuge}, {1, 15}},  // 15 already at the end: nothing to set back
      {15, {kHuge, 10.0 * X}, {10, 15}},
      {1, {kSmall, kSmall}, {}},
      {1, {kHuge, kSmall}, {15, 1}},
      {1, {kHuge}, {15, 1}},
      {6, {kSmall}, {1, 6}},
      {64, {kSmall, kHuge}, {1, 15, 64}},  // the host's count, above our ceiling, comes back too
  };
  for (const Case& c : cases) {
    resetFake(c.found);
    BlasThreadControl control(fakeFunctions(), 15);
    control.beginSolve(15);
    for (double f : c.flops) control.use(f, 0);
    control.endSolve();
    EXPECT_EQ(fakeHistory, c.history) << "found " << c.found << ", " << c.flops.size() << " operations";
    EXPECT_EQ(fakeCount.load(), c.found);
  }
}

TEST(BlasThreadControl, ReadsTheCountAgainWhenASolveBegins) {
  resetFake(15);
  BlasThreadControl control(fakeFunctions(), 15);
  control.beginSolve(15);
  control.use(kSmall, 0);
  control.endSolve();
  EXPECT_EQ(fakeHistory, (std::vector<int>{1, 15}));
  // The host sets its own count between solves.
  fakeCount.store(1);
  fakeHistory.clear();
  // If the control still relied on the 15 from the first solve, the small operation would call the
  // setter needlessly and the end would overwrite the host's 1 with 15.
  control.beginSolve(15);
  EXPECT_EQ(control.use(kSmall, 0), 1);
  EXPECT_TRUE(fakeHistory.empty()) << "1 is what the BLAS holds now";
  EXPECT_EQ(control.use(kHuge, 0), 15);
  control.endSolve();
  EXPECT_EQ(fakeHistory, (std::vector<int>{15, 1}));
  EXPECT_EQ(fakeCount.load(), 1);
}

TEST(BlasThreadControl, NestedSolvesSetBackOnceWhenTheLastEnds) {
  resetFake(15);
  BlasThreadControl control(fakeFunctions(), 15);
  control.beginSolve(15);
  control.use(kSmall, 0);
  control.beginSolve(15);
  control.use(10.0 * X, 0);
  // The inner end must leave the 10 in place, since the outer solve is still running; only the
  // outer end brings back 15.
  control.endSolve();
  EXPECT_EQ(fakeHistory, (std::vector<int>{1, 10}));
  control.endSolve();
  EXPECT_EQ(fakeHistory, (std::vector<int>{1, 10, 15}));
  // An end without a beginning sets nothing.
  control.use(kSmall, 0);
  control.endSolve();
  EXPECT_EQ(fakeHistory, (std::vector<int>{1, 10, 15, 1}));
}

// Serial parts are counted, so two entries need two exits. Entering sets one thread at once,
// without waiting for the next use. With no solve end pending, leaving raises nothing itself; the
// next use does.
TEST(BlasThreadControl, OneThreadWhileASerialPartIsOpen) {
  resetFake(15);
  BlasThreadControl control(fakeFunctions(), 15);
  control.enterSerial();
  EXPECT_EQ(fakeHistory, (std::vector<int>{1}));
  EXPECT_EQ(control.use(kHuge, 0), 1);
  control.enterSerial();
  EXPECT_EQ(control.use(kHuge, 0), 1);
  control.leaveSerial();
  EXPECT_EQ(control.use(kHuge, 0), 1) << "one serial part is still open";
  control.leaveSerial();
  EXPECT_EQ(fakeHistory, (std::vector<int>{1}));
  EXPECT_EQ(control.use(kHuge, 0), 15);
  EXPECT_EQ(fakeHistory, (std::vector<int>{1, 15}));
  // Opened on one thread, it holds for every thread.
  control.enterSerial();
  int other = 0;
  // Joining at once makes the read of other below free of a data race.
  std::thread([&] { other = control.use(kHuge, 0); }).join();
  EXPECT_EQ(other, 1);
  control.leaveSerial();
}

TEST(BlasThreadControl, ASolveThatEndsInsideASerialPartSetsBackWhenItCloses) {
  resetFake(15);
  BlasThreadControl control(fakeFunctions(), 15);
  control.beginSolve(15);
  control.use(4.0 * X, 0);
  control.enterSerial();
  // Restoring 15 here would raise the count inside the serial part, so the restore waits for
  // leaveSerial. The history goes 4, 1, 15: the solve's own 4 is not brought back in between.
  control.endSolve();
  EXPECT_EQ(fakeCount.load(), 1);
  control.leaveSerial();
  EXPECT_EQ(fakeHistory, (std::vector<int>{4, 1, 15}));
  EXPECT_EQ(fakeCount.load(), 15);
}

TEST(BlasThreadControl, NoCountAboveOneWhileASerialPartIsOpenEvenUnderRaces) {
  resetFake(15);
  // Has to come after resetFake, which turns recording on again.
  recordHistory.store(false);
  BlasThreadControl control(fakeFunctions(), 15);
  std::atomic<bool> stop{false};
  std::atomic<int> violations{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 3; ++t) {
    users.emplace_back([&, t] {
      // Adding t puts neighbouring threads out of step, so requests for one thread and for fifteen
      // overlap.
      for (int i = 0; !stop.load(); ++i) control.use((i + t) % 2 != 0 ? kHuge : kSmall, 0);
    });
  }
  for (int round = 0; round < 2000; ++round) {
    control.enterSerial();
    for (int k = 0; k < 8; ++k) {
      if (fakeCount.load() != 1) violations.fetch_add(1);
    }
    control.leaveSerial();
  }
  // The user threads loop until they see this flag, so joining them first would hang.
  stop.store(true);
  for (std::thread& u : users) u.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GT(fakeSets.load(), 0);
}

// --- the process's own control -------------------------------------------------

TEST(ProcessBlasThreads, DoesNothingInAProcessWithoutOpenBlas) {
  // An assertion that ends the test, because the calls below could otherwise change the count of a
  // real library. RTLD_DEFAULT also searches libraries loaded indirectly.
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"), nullptr) << "this executable links no BLAS";
  EXPECT_FALSE(processBlasThreads().present());
  EXPECT_EQ(processBlasThreads().ceiling(), 1);
  // Neither this solve's ceiling of 4 nor the cap of 8 below may lift the count above 1. Locals
  // are destroyed in reverse order, so the serial scope goes before the solve.
  BlasThreadsSolve solve(4);
  EXPECT_EQ(useBlasThreadsFor(kHuge), 1);
  EXPECT_EQ(useBlasThreadsFor(kHuge, 8), 1);
  BlasSerialScope serial;
  EXPECT_EQ(useBlasThreadsFor(kSmall), 1);
}

}  // namespace
}  // namespace barrier
