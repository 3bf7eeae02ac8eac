// lmisolve: the solver from the command line, on SDPA sparse files, with
// CSDP's solution file and exit codes, so that tools that call CSDP through
// files can call it unchanged.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/command_line.h"

namespace {

// Printed with fputs, so percent signs need no doubling. The defaults, option names and exit codes
// here are plain text: a change to the option parsing, the solver's defaults or exitCode has to be
// repeated by hand.
const char kHelp[] =
    "usage: lmisolve [options] problem.dat-s [solution]\n"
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
    "  --threads=N         threads for the Newton matrices (0: OMP_NUM_THREADS,\n"
    "                      else the cores)\n"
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

// The solver's print callback. fputs adds no newline, so the line has to bring its own; the second
// argument is unused.
void printLine(const char* line, void*) { std::fputs(line, stdout); }

}  // namespace

int main(int argc, char** argv) {
  using namespace lmicli;
  CommandLine line;
  const int parsed = parseCommandLine(argc, argv, "lmisolve", kHelp, true, line);
  // Zero after --help and kUsageError after a bad option both end the run here; only -1 goes on,
  // and then files[0] is set.
  if (parsed >= 0) return parsed;
  lmi_options& o = line.options;
  // Set after parsing, because parseCommandLine begins by filling the options with defaults.
  o.print = printLine;
  SdpaLmi s;
  if (readProblem("lmisolve", true, line.files[0], s) != 0) return kUsageError;
  lmi_result r;
  // A nonzero return means that the solve could not be carried out, and the reason is in
  // r.message. Infeasible, unbounded and stalled problems are not errors here: they arrive as
  // r.status and get their codes from exitCode.
  if (lmi_solve(&s.problem, &o, &r) != 0) {
    std::fprintf(stderr, "lmisolve: %s: %s\n", line.files[0], r.message);
    sdpa_release_lmi(&s);
    return kUsageError;
  }
  printSummary(r);
  // o.maxiter is the limit just passed to the solver, as exitCode needs.
  int code = exitCode(r, o.maxiter);
  // A failed write replaces the solver's code, even 0, so that a calling tool does not go on to
  // read a solution that is missing or cut short. The summary is already printed by then.
  if (line.nfiles == 2 && !writeSolution(line.files[1], s, r)) {
    std::fprintf(stderr, "lmisolve: cannot write the solution file %s: %s\n", line.files[1], std::strerror(errno));
    code = kUsageError;
  }
  // Released only now, because writeSolution reads both the result and the problem.
  lmi_free_result(&r);
  sdpa_release_lmi(&s);
  return code;
}
