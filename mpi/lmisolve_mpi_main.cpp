// lmisolve-mpi: lmisolve (cli/lmisolve_main.cpp) on the processes of an MPI
// run, mpirun -np p lmisolve-mpi [options] problem.dat-s [solution]: the
// same options, output, solution file and exit codes. Every process reads
// the problem and runs the iteration; the Newton matrix and its Cholesky
// factor are held in parts on a ScaLAPACK process grid (scalapack_newton.h),
// each process forming only the entries it owns. Process 0 prints and
// writes the solution file. Every process runs on one thread, so that the
// processes round alike and stay in step.
//
// The environment: LMISOLVE_MPI_GRID=RxC (default the squarest, R <= C), LMISOLVE_MPI_BLOCK=NB (64), and LMISOLVE_MPI_REPORT=1
// for a line on standard error with the grid, the largest per-process
// memory of the Newton matrix and its factor, the peak resident memory of
// the processes and the time spent forming, factoring and solving.
#include <mpi.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpi/scalapack_newton.h"
#include "solver/lmisolve.h"
#include "solver/sdpa.h"

namespace {

constexpr int kUsageError = 10;

const char kHelp[] =
    "usage: mpirun -np P lmisolve-mpi [options] problem.dat-s [solution]\n"
    "\n"
    "Solves the semidefinite program of an SDPA sparse file:\n"
    "\n"
    "  minimise    c'x\n"
    "  subject to  Z = x_1 F_1 + ... + x_k F_k - F_0  positive semidefinite,\n"
    "\n"
    "and its dual, maximise F_0 . Y subject to F_i . Y = c_i, Y positive\n"
    "semidefinite (X . Y = trace (X Y)). It prints one line per iteration and a\n"
    "summary; with a second file name it writes the solution there in CSDP's\n"
    "format:\n"
    "\n"
    "  line 1            x (k numbers)\n"
    "  1 block i j value the entries of Z, upper triangle (i <= j)\n"
    "  2 block i j value the entries of Y, upper triangle\n"
    "\n"
    "with blocks numbered as in the file (a diagonal block's entries on its\n"
    "diagonal) and zero entries left out. When the problem is infeasible, Y is\n"
    "the certificate: Y >= 0, F_i . Y = 0 for every i and F_0 . Y = 1 (the\n"
    "lines of Z then hold the last iterate). When the objective is unbounded,\n"
    "x is a ray: x_1 F_1 + ... + x_k F_k >= 0 and c'x = -1, and the lines of Z\n"
    "hold that sum.\n"
    "\n"
    "Options:\n"
    "  --tol=T             relative gap and infeasibilities to reach (1e-8)\n"
    "  --tol-inaccurate=T  the looser tolerance of partial success (1e-6)\n"
    "  --maxiter=N         iteration limit (100)\n"
    "  --threads=N         accepted for lmisolve's command line; every process\n"
    "                      runs on one thread\n"
    "  --form=F            auto (default): when the one block is a matrix\n"
    "                      variable (every F_i one entry of it) and the dual has\n"
    "                      at most half the variables, solve the dual and map\n"
    "                      its answer back; given: never; dual: whenever it can\n"
    "  --quiet             no iteration lines, only the summary\n"
    "  --help              this text\n"
    "\n"
    "Exit codes (CSDP's):\n"
    "  0  solved\n"
    "  1  the dual is infeasible: the objective is unbounded (a ray in x)\n"
    "  2  the primal is infeasible (a certificate in Y)\n"
    "  3  partial success: solved to --tol-inaccurate, not to --tol\n"
    "  4  the iteration limit was reached\n"
    "  7  no progress: stalled before the limit (the best point is written)\n"
    "  10 a bad option or a bad file (the message on standard error)\n";

bool readNumber(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

bool readCount(const char* text, long lo, long hi, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= lo && value <= hi;
}

// The value of --name=value, or null when arg is not that option.
const char* optionValue(const char* arg, const char* name) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return nullptr;
  return arg + n + 1;
}

bool root() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank == 0;
}

int usage(const char* format, const char* what) {
  if (!root()) return kUsageError;
  std::fprintf(stderr, "lmisolve-mpi: ");
  std::fprintf(stderr, format, what);
  std::fprintf(stderr, "\nRun lmisolve-mpi --help for the usage.\n");
  return kUsageError;
}

void printLine(const char* line, void*) { std::fputs(line, stdout); }
void printNothing(const char*, void*) {}

// Writes the upper triangle of an m x m block, nonzeros only.
void writeBlock(std::FILE* f, int which, long block, const double* X, int32_t m) {
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i <= j; ++i) {
      const double v = X[i + static_cast<std::size_t>(j) * m];
      if (v != 0) std::fprintf(f, "%d %ld %d %d %.17g\n", which, block, i + 1, j + 1, v);
    }
}

// The solution file: x, then Z (the slack, or for a ray the sum of x_i F_i)
// and Y, block by block in the file's order.
bool writeSolution(const char* path, const SdpaLmi& s, const lmi_result& r) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  const lmi_problem& P = s.problem;
  for (int32_t i = 0; i < P.V; ++i) std::fprintf(f, i + 1 < P.V ? "%.17g " : "%.17g", r.x[i]);
  std::fprintf(f, "\n");
  const bool ray = r.status == LMI_UNBOUNDED;
  // Gx, for the slacks of the diagonal blocks.
  double* Gx = static_cast<double*>(std::calloc(static_cast<std::size_t>(P.G.rows) + 1, sizeof(double)));
  for (int64_t j = 0; j < P.G.cols && Gx != nullptr; ++j)
    for (int64_t t = P.G.col_start[j]; t < P.G.col_start[j + 1]; ++t) Gx[P.G.row_index[t]] += P.G.values[t] * r.x[j];
  for (int which = 1; which <= 2; ++which) {
    for (int32_t b = 0; b < s.nblocks; ++b) {
      const long block = b + 1;
      if (s.sizes[b] > 0) {
        const int32_t g = static_cast<int32_t>(s.place[b]);
        const int32_t m = P.cones[g].m;
        if (which == 2) {
          writeBlock(f, 2, block, r.Z[g], m);
        } else if (!ray) {
          writeBlock(f, 1, block, r.S[g], m);
        } else {
          // The ray's matrix L(x) = sum x_i F_i.
          const std::size_t n2 = static_cast<std::size_t>(m) * m;
          double* L = static_cast<double*>(std::calloc(n2 + 1, sizeof(double)));
          if (L == nullptr) continue;
          const lmi_sparse& F = P.cones[g].F;
          for (int64_t j = 0; j < F.cols; ++j)
            for (int64_t t = F.col_start[j]; t < F.col_start[j + 1]; ++t) L[F.row_index[t]] += F.values[t] * r.x[j];
          writeBlock(f, 1, block, L, m);
          std::free(L);
        }
      } else {
        const int64_t first = s.place[b];
        for (int64_t d = 0; d < -s.sizes[b]; ++d) {
          const int64_t row = first + d;
          // Z's diagonal entry is the slack -(G x)_r + (ray ? 0 : h_r).
          const double v = which == 2 ? r.w[row] : (ray ? 0.0 : P.h[row]) - (Gx != nullptr ? Gx[row] : 0.0);
          if (v != 0) std::fprintf(f, "%d %ld %lld %lld %.17g\n", which, block, static_cast<long long>(d + 1),
                                   static_cast<long long>(d + 1), v);
        }
      }
    }
  }
  std::free(Gx);
  return std::fclose(f) == 0;
}

int exitCode(const lmi_result& r, int32_t maxiter) {
  switch (r.status) {
    case LMI_SOLVED: return 0;
    case LMI_UNBOUNDED: return 1;
    case LMI_INFEASIBLE: return 2;
    case LMI_SOLVED_INACCURATE: return 3;
    case LMI_STALLED: return r.iterations >= maxiter ? 4 : 7;
  }
  return 7;
}

}  // namespace

int run(int argc, char** argv) {
  lmi_options o;
  lmi_default_options(&o);
  bool toleranceGiven = false, looseGiven = false;
  const char* files[2] = {nullptr, nullptr};
  int nfiles = 0;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    const char* v = nullptr;
    double d = 0;
    long n = 0;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      if (root()) std::fputs(kHelp, stdout);
      return 0;
    } else if (std::strcmp(arg, "--quiet") == 0) {
      o.verbose = 0;
    } else if ((v = optionValue(arg, "--tol")) != nullptr) {
      if (!readNumber(v, d) || !(d > 0 && d < 1)) return usage("--tol=%s: the tolerance must be a number in (0, 1)", v);
      o.tol = d;
      toleranceGiven = true;
    } else if ((v = optionValue(arg, "--tol-inaccurate")) != nullptr) {
      if (!readNumber(v, d) || !(d > 0 && d < 1))
        return usage("--tol-inaccurate=%s: the tolerance must be a number in (0, 1)", v);
      o.tol_inaccurate = d;
      looseGiven = true;
    } else if ((v = optionValue(arg, "--maxiter")) != nullptr) {
      if (!readCount(v, 0, 1000000, n)) return usage("--maxiter=%s: the limit must be a whole number from 0 to 1000000", v);
      o.maxiter = static_cast<int32_t>(n);
    } else if ((v = optionValue(arg, "--threads")) != nullptr) {
      if (!readCount(v, 0, 4096, n)) return usage("--threads=%s: the count must be a whole number from 0 to 4096", v);
      o.threads = static_cast<int32_t>(n);
    } else if ((v = optionValue(arg, "--form")) != nullptr) {
      if (std::strcmp(v, "auto") == 0) {
        o.form = LMI_FORM_AUTO;
      } else if (std::strcmp(v, "given") == 0) {
        o.form = LMI_FORM_GIVEN;
      } else if (std::strcmp(v, "dual") == 0) {
        o.form = LMI_FORM_DUAL;
      } else {
        return usage("--form=%s: the form must be auto, given or dual", v);
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return usage("unknown option %s", arg);
    } else if (nfiles < 2) {
      files[nfiles++] = arg;
    } else {
      return usage("too many file names (%s): expected a problem file and at most a solution file", arg);
    }
  }
  if (nfiles == 0) return usage("%sno problem file given", "");
  // The looser tolerance follows a given tolerance unless it is given too.
  if (toleranceGiven && !looseGiven) o.tol_inaccurate = std::fmax(std::fmin(100 * o.tol, 1e-2), o.tol);
  if (o.tol_inaccurate < o.tol)
    return usage("--tol-inaccurate is below --tol (%s); it must be at least the tolerance", "");
  o.print = root() ? printLine : printNothing;
  o.threads = 1;

  char error[512];
  SdpaProblem file;
  if (sdpa_read_file(files[0], sdpa_malloc_memory(), &file, error, sizeof error) != 0) {
    if (root()) std::fprintf(stderr, "lmisolve-mpi: %s\n", error);
    return kUsageError;
  }
  SdpaLmi s;
  if (sdpa_to_lmi(&file, sdpa_malloc_memory(), &s, error, sizeof error) != 0) {
    sdpa_release(&file);
    if (root()) std::fprintf(stderr, "lmisolve-mpi: %s\n", error);
    return kUsageError;
  }
  sdpa_release(&file);
  lmi_result r;
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  // the squarest grid, rows <= cols: the factor's communication shrinks
  // with it (a 1 x p grid forms H with no work repeated but factors slower)
  int rows = 1;
  for (int r = 1; r * r <= size; ++r)
    if (size % r == 0) rows = r;
  int cols = size / rows, nb = 64;
  if (const char* g = std::getenv("LMISOLVE_MPI_GRID")) {
    if (std::sscanf(g, "%dx%d", &rows, &cols) != 2 || rows < 1 || cols < 1 || rows * cols != size) {
      sdpa_release_lmi(&s);
      return usage("LMISOLVE_MPI_GRID=%s: expected RxC with R * C the number of processes", g);
    }
  }
  if (const char* b = std::getenv("LMISOLVE_MPI_BLOCK")) {
    long n = 0;
    if (!readCount(b, 1, 4096, n)) {
      sdpa_release_lmi(&s);
      return usage("LMISOLVE_MPI_BLOCK=%s: expected a block size from 1 to 4096", b);
    }
    nb = static_cast<int>(n);
  }
  lmisolve::mpi::ScalapackNewton newton(MPI_COMM_WORLD, rows, cols, nb);
  lmisolve::ipm::setDistributedNewton(&newton);
  const int solved = lmi_solve(&s.problem, &o, &r);
  lmisolve::ipm::setDistributedNewton(nullptr);
  if (const char* rep = std::getenv("LMISOLVE_MPI_REPORT"); rep != nullptr && std::strcmp(rep, "1") == 0) {
    struct rusage use;
    getrusage(RUSAGE_SELF, &use);
    const double mine[5] = {static_cast<double>(newton.localDoubles()), use.ru_maxrss / 1024.0,
                            newton.times().form, newton.times().factor, newton.times().solve};
    double most[5];
    MPI_Reduce(mine, most, 5, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    if (root())
      std::fprintf(stderr,
                   "lmisolve-mpi: grid %dx%d block %d, V %d; per process at most: Newton matrix and factor %.1f MB, "
                   "peak resident %.1f MB; seconds form %.3f factor %.3f solve %.3f (%ld forms, %ld factors, %ld "
                   "solves)\n",
                   rows, cols, nb, newton.largestOrder(), most[0] * 8 / 1048576.0, most[1], most[2], most[3], most[4],
                   newton.times().forms, newton.times().factors, newton.times().solves);
  }
  if (solved != 0) {
    if (root()) std::fprintf(stderr, "lmisolve-mpi: %s: %s\n", files[0], r.message);
    sdpa_release_lmi(&s);
    return kUsageError;
  }
  int code = exitCode(r, o.maxiter);
  if (!root()) {
    lmi_free_result(&r);
    sdpa_release_lmi(&s);
    return code;
  }
  std::printf("status: %s\n%s\n", lmi_status_name(r.status), r.message);
  std::printf("iterations: %d\n", r.iterations);
  std::printf("primal objective (c'x): %.10e\n", r.primal);
  std::printf("dual objective (F_0 . Y): %.10e\n", r.dual);
  std::printf("relative gap: %.3e\nprimal infeasibility: %.3e\ndual infeasibility: %.3e\n", r.gap, r.pinf, r.dinf);
  std::printf("time: %.3f s\n", r.seconds);
  if (nfiles == 2 && !writeSolution(files[1], s, r)) {
    std::fprintf(stderr, "lmisolve-mpi: cannot write the solution file %s: %s\n", files[1], std::strerror(errno));
    code = kUsageError;
  }
  lmi_free_result(&r);
  sdpa_release_lmi(&s);
  return code;
}

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  const int code = run(argc, argv);
  std::fflush(stdout);
  MPI_Finalize();
  return code;
}
