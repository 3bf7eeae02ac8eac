#include "dense/blas_threads.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>

#include <dlfcn.h>

#include "parallel/threads.h"

namespace barrier {

int blasThreadsFor(double flops, int ceiling) {
  if (!(flops >= kBlasThreadedFrom) || ceiling <= 1) return 1;
  const double wanted = std::floor(flops / kBlasFlopsPerThread);
  if (wanted < 2.0) return 2;
  return wanted < ceiling ? static_cast<int>(wanted) : ceiling;
}

int parseBlasThreadCount(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || n < 1) return 0;
  return n < kMaxThreads ? static_cast<int>(n) : kMaxThreads;
}

int blasThreadCeiling(int cores, const char* openblasNumThreads, int cap) {
  int ceiling = cores >= 1 ? cores : 1;
  const int user = parseBlasThreadCount(openblasNumThreads);
  if (user >= 1 && user < ceiling) ceiling = user;
  if (cap >= 1 && cap < ceiling) ceiling = cap;
  return ceiling;
}

BlasThreadFunctions findBlasThreadFunctions(BlasSymbolLookup lookup) {
  BlasThreadFunctions f;
  if (lookup == nullptr) return f;
  void* set = lookup("openblas_set_num_threads");
  if (set == nullptr) set = lookup("goto_set_num_threads");
  void* get = lookup("openblas_get_num_threads");
  if (set == nullptr || get == nullptr) return f;
  // 0: OpenBLAS built without threads, whose count is always 1.
  if (void* parallel = lookup("openblas_get_parallel")) {
    if (reinterpret_cast<int (*)()>(parallel)() == 0) return f;
  }
  f.set = reinterpret_cast<void (*)(int)>(set);
  f.get = reinterpret_cast<int (*)()>(get);
  return f;
}

BlasThreadControl::BlasThreadControl(const BlasThreadFunctions& functions, int ceiling)
    : functions_(functions), ceiling_(ceiling >= 1 ? ceiling : 1) {
  if (present()) last_.store(functions_.get());
}

void BlasThreadControl::setLocked(int count) {
  if (last_.load(std::memory_order_relaxed) == count) return;
  functions_.set(count);
  last_.store(count, std::memory_order_relaxed);
}

int BlasThreadControl::use(double flops, int cap) {
  if (!present()) return 1;
  int ceiling = ceiling_.load(std::memory_order_relaxed);
  if (cap >= 1 && cap < ceiling) ceiling = cap;
  int count = serial_.load(std::memory_order_acquire) > 0 ? 1 : blasThreadsFor(flops, ceiling);
  if (count == last_.load(std::memory_order_relaxed)) return count;
  std::lock_guard<std::mutex> lock(mutex_);
  // A serial part that opened meanwhile has set 1; no count above it now.
  if (serial_.load(std::memory_order_relaxed) > 0) count = 1;
  setLocked(count);
  return count;
}

void BlasThreadControl::beginSolve(int ceiling) {
  if (!present()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (solves_++ == 0) {
    // The host may have changed the count since the last solve.
    found_ = functions_.get();
    last_.store(found_, std::memory_order_relaxed);
  }
  ceiling_.store(ceiling >= 1 ? ceiling : 1, std::memory_order_relaxed);
}

void BlasThreadControl::endSolve() {
  if (!present()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (solves_ == 0 || --solves_ > 0) return;
  if (found_ >= 1 && serial_.load(std::memory_order_relaxed) == 0) setLocked(found_);
}

void BlasThreadControl::enterSerial() {
  if (!present()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  serial_.fetch_add(1, std::memory_order_acq_rel);
  setLocked(1);
}

void BlasThreadControl::leaveSerial() {
  if (!present()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  serial_.fetch_sub(1, std::memory_order_acq_rel);
  // A solve that ended inside the serial part set nothing back; do it now.
  if (serial_.load(std::memory_order_relaxed) == 0 && solves_ == 0 && found_ >= 1) setLocked(found_);
}

namespace {

void* processSymbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

// The cap of the solve open on this thread, 0 for none.
thread_local int solveCap = 0;

// The cores a solve may take for the BLAS: half of those it may run on
// less the threads already running elsewhere (the runnable count of
// /proc/loadavg, less this one). On a busy machine threads beyond the idle
// cores wait for one another, and a threaded product then runs slower than
// on one core; and beyond about half the cores the products gained little
// or lost even on a quiet machine here (dgemm of order 1600: 4.3x on 8
// threads, 2.9x on 15; a solve of maxG11 with 15 threads 2.5x slower than
// with 8 beside three busy cores). An OMP_NUM_THREADS the user set is
// taken as it is.
int idleCores(int cores) {
  if (parseBlasThreadCount(std::getenv("OMP_NUM_THREADS")) >= 1) return cores;
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return cores;
  double a1 = 0, a5 = 0, a15 = 0;
  int running = 0, total = 0;
  const int got = std::fscanf(f, "%lf %lf %lf %d/%d", &a1, &a5, &a15, &running, &total);
  std::fclose(f);
  if (got != 5 || running < 1) return cores;
  // The process's own running threads (OpenBLAS's pool spins for a while
  // after it starts) are not others'.
  int own = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", e->d_name);
      if (std::FILE* s = std::fopen(path, "r")) {
        char line[512];
        const std::size_t n = std::fread(line, 1, sizeof line - 1, s);
        std::fclose(s);
        line[n] = 0;
        // the state follows the command name's closing parenthesis
        const char* close = std::strrchr(line, ')');
        if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++own;
      }
    }
    closedir(tasks);
  }
  const int others = running - (own > 0 ? own : 1);
  const int idle = (cores - (others > 0 ? others : 0) + 1) / 2;
  return idle < 1 ? 1 : (idle < cores ? idle : cores);
}

}  // namespace

BlasThreadControl& processBlasThreads() {
  // Made once, on first use from any thread. RTLD_DEFAULT searches the
  // scope of the object that calls dlsym, which holds the libraries it was
  // linked with even when the host loaded it with RTLD_LOCAL (Python).
  static BlasThreadControl control(findBlasThreadFunctions(processSymbol),
                                   blasThreadCeiling(configuredThreads(), std::getenv("OPENBLAS_NUM_THREADS"), 0));
  return control;
}

int useBlasThreadsFor(double flops, int cap) {
  if (solveCap >= 1 && (cap < 1 || solveCap < cap)) cap = solveCap;
  return processBlasThreads().use(flops, cap);
}

BlasThreadsSolve::BlasThreadsSolve(int cap) : outerCap_(solveCap) {
  if (cap >= 1 && (outerCap_ < 1 || cap < outerCap_)) solveCap = cap;
  processBlasThreads().beginSolve(
      blasThreadCeiling(idleCores(configuredThreads()), std::getenv("OPENBLAS_NUM_THREADS"), 0));
}

BlasThreadsSolve::~BlasThreadsSolve() {
  processBlasThreads().endSolve();
  solveCap = outerCap_;
}

}  // namespace barrier
