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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/command_line.h"
#include "mpi/scalapack_newton.h"

namespace {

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

bool root() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank == 0;
}

void printLine(const char* line, void*) { std::fputs(line, stdout); }
void printNothing(const char*, void*) {}

}  // namespace

int run(int argc, char** argv) {
  using namespace lmicli;
  CommandLine line;
  const int parsed = parseCommandLine(argc, argv, "lmisolve-mpi", kHelp, root(), line);
  if (parsed >= 0) return parsed;
  lmi_options& o = line.options;
  const char* const* files = line.files;
  o.print = root() ? printLine : printNothing;
  o.threads = 1;

  SdpaLmi s;
  if (readProblem("lmisolve-mpi", root(), files[0], s) != 0) return kUsageError;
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
      return usage("lmisolve-mpi", root(), "LMISOLVE_MPI_GRID=%s: expected RxC with R * C the number of processes", g);
    }
  }
  if (const char* b = std::getenv("LMISOLVE_MPI_BLOCK")) {
    long n = 0;
    if (!readCount(b, 1, 4096, n)) {
      sdpa_release_lmi(&s);
      return usage("lmisolve-mpi", root(), "LMISOLVE_MPI_BLOCK=%s: expected a block size from 1 to 4096", b);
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
  printSummary(r);
  if (line.nfiles == 2 && !writeSolution(files[1], s, r)) {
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
