// The command line shared by lmisolve and lmisolve-mpi (see command_line.h).
#include "cli/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lmicli {
namespace {

// Succeeds only if the whole text is one finite number. strtod reports overflow through errno
// alone, so errno is cleared first; an empty text leaves end at text, trailing characters leave
// *end nonzero, and "inf" or "nan", which strtod accepts, fail the isfinite test.
bool readNumber(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

// Works like readNumber, in base 10: "12x", an empty text and a number too large for long all
// fail. value is overwritten even on failure, so callers use it only after true.
bool readCount(const char* text, long lo, long hi, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= lo && value <= hi;
}

namespace {

// The value of --name=value, or null when arg is not that option.
const char* optionValue(const char* arg, const char* name) {
  // The '=' must follow the name directly, which keeps options with a common prefix apart: for
  // "--tol", n is 5, so "--tol=1e-6" gives "1e-6", while "--tol-inaccurate=1e-6" has '-' at index
  // 5 and gives null. "--tol=" gives an empty text, which the number readers reject.
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return nullptr;
  return arg + n + 1;
}

}  // namespace

// A silent process still gets the same code as the one that speaks, so both can stop alike. The
// user's text goes in as what, not as part of format, so a percent sign in it is printed as it
// stands.
int usage(const char* program, bool speak, const char* format, const char* what) {
  if (!speak) return kUsageError;
  std::fprintf(stderr, "%s: ", program);
  std::fprintf(stderr, format, what);
  std::fprintf(stderr, "\nRun %s --help for the usage.\n", program);
  return kUsageError;
}

// Stops at the first bad option or at --help, so later arguments are then not looked at. nfiles is
// not reset here, so line must be freshly constructed; the file names point into argv rather than
// being copied.
int parseCommandLine(int argc, char** argv, const char* program, const char* help, bool speak, CommandLine& line) {
  lmi_options& o = line.options;
  lmi_default_options(&o);
  const char** files = line.files;
  int& nfiles = line.nfiles;
  // These record what the user set, because the looser tolerance is derived only when --tol came
  // without --tol-inaccurate: 1e-8 gives 1e-6, 1e-3 is capped at 1e-2, and 0.05 stays 0.05 so that
  // it never falls below the tolerance itself.
  bool toleranceGiven = false, looseGiven = false;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    const char* v = nullptr;
    double d = 0;
    long n = 0;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      if (speak) std::fputs(help, stdout);
      return 0;
    } else if (std::strcmp(arg, "--quiet") == 0) {
      o.verbose = 0;
    } else if ((v = optionValue(arg, "--tol")) != nullptr) {
      if (!readNumber(v, d) || !(d > 0 && d < 1)) return usage(program, speak, "--tol=%s: the tolerance must be a number in (0, 1)", v);
      o.tol = d;
      toleranceGiven = true;
    } else if ((v = optionValue(arg, "--tol-inaccurate")) != nullptr) {
      if (!readNumber(v, d) || !(d > 0 && d < 1))
        return usage(program, speak, "--tol-inaccurate=%s: the tolerance must be a number in (0, 1)", v);
      o.tol_inaccurate = d;
      looseGiven = true;
    } else if ((v = optionValue(arg, "--maxiter")) != nullptr) {
      if (!readCount(v, 0, 1000000, n)) return usage(program, speak, "--maxiter=%s: the limit must be a whole number from 0 to 1000000", v);
      o.maxiter = static_cast<int32_t>(n);
    } else if ((v = optionValue(arg, "--threads")) != nullptr) {
      if (!readCount(v, 0, 4096, n)) return usage(program, speak, "--threads=%s: the count must be a whole number from 0 to 4096", v);
      o.threads = static_cast<int32_t>(n);
    } else if ((v = optionValue(arg, "--form")) != nullptr) {
      if (std::strcmp(v, "auto") == 0) {
        o.form = LMI_FORM_AUTO;
      } else if (std::strcmp(v, "given") == 0) {
        o.form = LMI_FORM_GIVEN;
      } else if (std::strcmp(v, "dual") == 0) {
        o.form = LMI_FORM_DUAL;
      } else {
        return usage(program, speak, "--form=%s: the form must be auto, given or dual", v);
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      // Options are matched before this, so whatever still starts with '-' is unknown, including a
      // known name without its "=value". A lone "-" passes on as a file name.
      return usage(program, speak, "unknown option %s", arg);
    } else if (nfiles < 2) {
      files[nfiles++] = arg;
    } else {
      return usage(program, speak, "too many file names (%s): expected a problem file and at most a solution file", arg);
    }
  }
  // usage passes one string to its format, so a message with nothing to name takes an empty one.
  if (nfiles == 0) return usage(program, speak, "%sno problem file given", "");
  // The looser tolerance follows a given tolerance unless it is given too.
  if (toleranceGiven && !looseGiven) o.tol_inaccurate = std::fmax(std::fmin(100 * o.tol, 1e-2), o.tol);
  // Reached with a bad pair when both tolerances are given, or when --tol-inaccurate alone is set
  // below the default tolerance.
  if (o.tol_inaccurate < o.tol)
    return usage(program, speak, "--tol-inaccurate is below --tol (%s); it must be at least the tolerance", "");
  // Exit codes are zero or positive, so -1 cannot be mistaken for one.
  return -1;
}

int readProblem(const char* program, bool speak, const char* path, SdpaLmi& s) {
  char error[512];
  SdpaProblem file;
  if (sdpa_read_file(path, sdpa_malloc_memory(), &file, error, sizeof error) != 0) {
    if (speak) std::fprintf(stderr, "%s: %s\n", program, error);
    return kUsageError;
  }
  // The result is kept so that the parsed file is released on both paths before it is tested; the
  // message survives in the local buffer.
  const int converted = sdpa_to_lmi(&file, sdpa_malloc_memory(), &s, error, sizeof error);
  sdpa_release(&file);
  if (converted != 0) {
    if (speak) std::fprintf(stderr, "%s: %s\n", program, error);
    return kUsageError;
  }
  return 0;
}

void printSummary(const lmi_result& r) {
  std::printf("status: %s\n%s\n", lmi_status_name(r.status), r.message);
  std::printf("iterations: %d\n", r.iterations);
  std::printf("primal objective (c'x): %.10e\n", r.primal);
  std::printf("dual objective (F_0 . Y): %.10e\n", r.dual);
  std::printf("relative gap: %.3e\nprimal infeasibility: %.3e\ndual infeasibility: %.3e\n", r.gap, r.pinf, r.dinf);
  std::printf("time: %.3f s\n", r.seconds);
}

namespace {

// Writes the upper triangle of an m x m block, nonzeros only.
void writeBlock(std::FILE* f, int which, long block, const double* X, int32_t m) {
  // X is stored by columns: with m = 3, row 0 of column 2 is X[6]. Indices are written from 1, and
  // 17 significant digits let a double be read back exactly.
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i <= j; ++i) {
      const double v = X[i + static_cast<std::size_t>(j) * m];
      if (v != 0) std::fprintf(f, "%d %ld %d %d %.17g\n", which, block, i + 1, j + 1, v);
    }
}

}  // namespace

bool writeSolution(const char* path, const SdpaLmi& s, const lmi_result& r) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  const lmi_problem& P = s.problem;
  for (int32_t i = 0; i < P.V; ++i) std::fprintf(f, i + 1 < P.V ? "%.17g " : "%.17g", r.x[i]);
  std::fprintf(f, "\n");
  // For a ray the constant part is dropped from the slack, since only the direction x matters.
  const bool ray = r.status == LMI_UNBOUNDED;
  // Gx, for the slacks of the diagonal blocks.
  double* Gx = static_cast<double*>(std::calloc(static_cast<std::size_t>(P.G.rows) + 1, sizeof(double)));
  // G is stored by compressed columns: the entries of column j are t from col_start[j] up to but
  // excluding col_start[j + 1], each adding its value times x_j to its row.
  for (int64_t j = 0; j < P.G.cols && Gx != nullptr; ++j)
    for (int64_t t = P.G.col_start[j]; t < P.G.col_start[j + 1]; ++t) Gx[P.G.row_index[t]] += P.G.values[t] * r.x[j];
  // Pass 1 writes the slack of every block and pass 2 writes Y, so all the lines of one matrix
  // stay together.
  for (int which = 1; which <= 2; ++which) {
    for (int32_t b = 0; b < s.nblocks; ++b) {
      const long block = b + 1;
      // The sign of the size selects the storage. A positive size is a matrix block and place is
      // its cone's index; otherwise place is the first of -size rows of h, G and w. Size -3 at
      // place 5 covers rows 5, 6 and 7, written as entries (1,1), (2,2) and (3,3).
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
          // Column j of F holds the matrix of variable j, with row_index as the position in the m
          // x m array stored by columns, so the sum goes straight into L.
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
  // Output is buffered, so a full disk may show only when fclose flushes it.
  return std::fclose(f) == 0;
}

// maxiter must be the limit the solve ran with, as it alone tells the two kinds of stall apart:
// with a limit of 100, stopping at iteration 100 gives 4 and at iteration 37 gives 7.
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


}  // namespace lmicli
