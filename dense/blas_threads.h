// The thread count of the BLAS the process loaded, chosen for each
// operation by its size. The BLAS is whatever the process has: Octave's own
// (OpenBLAS, or the reference BLAS through the libblas.so.3 alternative) in
// a MEX file, the one found at configure time for the command line and the
// Python module. OpenBLAS left to itself runs its level-3 routines on all
// cores from small orders on, which makes the products and factorizations
// of a small solve many times slower than on one thread on a busy machine
// (a call waits for the last of its threads), and gives little at mid size;
// so the solver sets the count before each operation: 1 below
// kBlasThreadedFrom flops, then one thread per kBlasFlopsPerThread, at most
// the ceiling.
//
// The functions are found by name in the process (OpenBLAS's
// openblas_set_num_threads and openblas_get_num_threads), with no link to
// any BLAS; where they are absent (reference BLAS, ATLAS, BLIS, MKL) every
// call here does nothing and reports one thread.
//
// The count is one setting for the whole process. The solver sets it from
// the thread that runs the solve, and calls the BLAS only from that thread:
// the threaded parts of dense/threads.h run kernels of ours, not the BLAS.
// Code that calls the BLAS from several threads at once puts a
// BlasSerialScope around that part, so that each call runs on one thread.
#ifndef DENSE_BLAS_THREADS_H
#define DENSE_BLAS_THREADS_H

#include <atomic>
#include <mutex>

namespace barrier {

// Below this many flops an operation runs on one BLAS thread: from here on
// two threads were at least 1.3x faster than one for each of dgemm, dsyrk,
// dtrsm and dpotrf in the medians of 5 to 13 runs (OpenBLAS 0.3.21,
// pthreads, on a shared 15-core virtual machine); below it dsyrk of order
// 500 (125 Mflop) gained 1.1x and dpotrf of order 800 (171 Mflop) 1.2x,
// and on 8 or 15 threads single runs of such calls on a busy machine were
// up to 100 times slower than on one. The figures are in doc/blas_threads.md, from
// bench/blas_threads_bench.
constexpr double kBlasThreadedFrom = 200e6;

// From kBlasThreadedFrom on, one thread per this many flops (at least 2):
// 8 threads at 1 Gflop (dgemm of order 800: 2.8x to 4x the speed of one
// thread), all 15 cores from 1.9 Gflop. Fewer flops per thread gave the
// mid sizes all cores, where the median fell below that of 8 threads and
// single runs below one thread.
constexpr double kBlasFlopsPerThread = 125e6;

// Operation sizes in flops, for the count (leading terms, as LAPACK's
// working notes count them). trsm: a triangle of order n against k columns.
inline double gemmFlops(double m, double n, double k) { return 2.0 * m * n * k; }
inline double syrkFlops(double n, double k) { return n * (n + 1.0) * k; }
inline double trsmFlops(double n, double k) { return n * n * k; }
inline double potrfFlops(double n) { return n * n * n / 3.0; }
inline double potrsFlops(double n, double k) { return 2.0 * n * n * k; }

// The BLAS threads for an operation of `flops`: 1 below kBlasThreadedFrom
// (and for a NaN), else flops / kBlasFlopsPerThread rounded down, at least 2
// and at most `ceiling` (1 when ceiling <= 1).
int blasThreadsFor(double flops, int ceiling);

// The count OPENBLAS_NUM_THREADS holds (text, null when unset) as OpenBLAS
// reads it: a leading positive whole number (at most kMaxThreads), else 0
// (unset, empty, zero, negative or not a number: OpenBLAS then chooses by
// itself, and so do we).
int parseBlasThreadCount(const char* text);

// The most BLAS threads a solve may use: `cores` (the CPUs the process may
// run on, at least 1), at most the user's OPENBLAS_NUM_THREADS (its text,
// null when unset) and at most `cap` when cap > 0.
int blasThreadCeiling(int cores, const char* openblasNumThreads, int cap);

// The BLAS's functions that set and read its thread count; null where the
// BLAS has none.
struct BlasThreadFunctions {
  void (*set)(int) = nullptr;
  int (*get)() = nullptr;
  // Both present: only a count that can be read back can be restored.
  bool present() const { return set != nullptr && get != nullptr; }
};

// Finds a symbol by name in the process, null when absent (dlsym with
// RTLD_DEFAULT for the process's own; tests pass a table of their own).
using BlasSymbolLookup = void* (*)(const char* name);

// The thread functions through `lookup`: openblas_set_num_threads (else
// goto_set_num_threads, the name GotoBLAS gave it) and
// openblas_get_num_threads; none when either is missing, or when
// openblas_get_parallel reports a build without threads.
BlasThreadFunctions findBlasThreadFunctions(BlasSymbolLookup lookup);

// The BLAS's thread count as this process's solves use it: the count set
// last (the setter is called only when the count changes), the ceiling, the
// count found when the first open solve began (set back when the last one
// ends) and the serial parts open. Safe to call from any thread.
class BlasThreadControl {
 public:
  // `ceiling` applies until a solve begins with one of its own.
  BlasThreadControl(const BlasThreadFunctions& functions, int ceiling);
  BlasThreadControl(const BlasThreadControl&) = delete;
  BlasThreadControl& operator=(const BlasThreadControl&) = delete;

  // Whether the BLAS's count is under control here; false: every call below
  // does nothing and use returns 1.
  bool present() const { return functions_.present(); }
  int ceiling() const { return present() ? ceiling_.load(std::memory_order_relaxed) : 1; }

  // Sets the count for an operation of `flops` (blasThreadsFor at most the
  // ceiling and at most `cap` when cap > 0; 1 while a serial part is open)
  // and returns it. The count stays set after the operation, so a run of
  // operations of one size calls the setter once.
  int use(double flops, int cap);

  // A solve begins: the first of those open reads the BLAS's count, to set
  // it back when the last one ends; the ceiling becomes `ceiling`.
  void beginSolve(int ceiling);
  void endSolve();

  // Serial parts: while one is open, anywhere in the process, the count is
  // 1 (set when the first one opens).
  void enterSerial();
  void leaveSerial();

 private:
  void setLocked(int count);

  const BlasThreadFunctions functions_;
  std::mutex mutex_;             // held while the setter runs
  std::atomic<int> last_{0};     // the count the BLAS holds as far as known; 0: not known
  std::atomic<int> ceiling_;
  std::atomic<int> serial_{0};   // serial parts open
  int solves_ = 0;               // solves open, under mutex_
  int found_ = 0;                // the count when the first of them began, under mutex_
};

// The process's control: the functions found by dlsym at first use, the
// ceiling from configuredThreads() and OPENBLAS_NUM_THREADS as they were
// then.
BlasThreadControl& processBlasThreads();

// Sets the process's BLAS count for an operation of `flops`, at most `cap`
// when cap > 0 and at most the cap of the BlasThreadsSolve open on this
// thread; returns the count.
int useBlasThreadsFor(double flops, int cap = 0);

// A solve's hold on the BLAS's count, from construction to destruction: the
// ceiling is read again (configuredThreads(), OPENBLAS_NUM_THREADS), `cap`
// (the solve's own thread option, 0 for none) bounds every
// useBlasThreadsFor on this thread, and the count the BLAS had is set back
// at the end, so that the host finds its own setting after the solve.
class BlasThreadsSolve {
 public:
  explicit BlasThreadsSolve(int cap = 0);
  ~BlasThreadsSolve();
  BlasThreadsSolve(const BlasThreadsSolve&) = delete;
  BlasThreadsSolve& operator=(const BlasThreadsSolve&) = delete;

 private:
  int outerCap_;
};

// One BLAS thread for every call, from any thread, while it is open: for a
// part that calls the BLAS from the workers of dense/threads.h.
class BlasSerialScope {
 public:
  BlasSerialScope() { processBlasThreads().enterSerial(); }
  ~BlasSerialScope() { processBlasThreads().leaveSerial(); }
  BlasSerialScope(const BlasSerialScope&) = delete;
  BlasSerialScope& operator=(const BlasSerialScope&) = delete;
};

}  // namespace barrier

#endif
