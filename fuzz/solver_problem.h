// Small problems for the compiled interior-point iteration (solver/ipm.h),
// decoded from fuzzer bytes, with what the generator knows of their answer,
// a host for the solve, and checks of what a solve claims that recompute
// everything from the problem's data and the returned arrays.
//
// Most problems are planted: a point x*, slacks and a dual point
// (Z*, w*, y*) are chosen first, complementary to each other, and the data
// follow from them (M0 = S* - L(x*), h = G x* + s*, b = A x*,
// c = sum L'(Z*) - G'w* - A'y*), so that x* and the dual point are optimal
// and the optimum is c'x*. On top of that the bytes choose the degeneracies
// users meet: identity, zero and symmetric-basis coefficients, repeated
// eigenvalues and non-strict complementarity, min trace X s.t. X >= I,
// variables whose coefficients are combinations of others', dependent
// equality rows, cones of order 0, c = 0, equalities only, powers of ten
// from 1e-12 to 1e12 on rows, equalities, cones, variables and the cost,
// and far starting points. Conflicting constraints added to a planted
// problem make it infeasible with a known dual ray; a variable with a
// negative cost and coefficients along a ray makes it unbounded.
//
// Byte format (every read past the end gives 0):
//   byte 0   V = 1 + b % 6; (b / 6) % 8 == 7: min trace X s.t. X >= I, n = 1 + (b / 48) % 4
//   byte 1   cones = b % 4, p = (b / 4) % 7, q = (b / 28) % 4
//   byte 2   answer: b % 8 in 0..3 optimal, 4 infeasible, 5 unbounded,
//            6 feasibility (c = 0), 7 optimal; (b / 8) % 4 the conflict
//            of an infeasible problem; (b / 32) % 8 its size
//   byte 3   degeneracies: 1 a combined column, 2 a dependent equality row,
//            4 a cone of order 0, 8 the verbose flag, 16 the cones of order
//            0 sparse, 32 a second combined column
//   byte 4   scales: 1 rows, 2 cones, 4 variables, 8 equalities, 16 cost
//   byte 5   start: b % 10: 0..3 none, 4 x*, 5 x* + 1e20 u, 6 1e50 u,
//            7 1e100 u, 8 zero, 9 -1e20 u; (b / 10) % 4 the tolerance
//            (1e-8, 1e-8, 1e-6, 1e-10); (b / 40) % 4: maxiter 20, 40, 60, 80
//   then     per cone a byte (order = table[b % 16] of 0..30, 16 sparse
//            storage, (b / 32) % 4 coefficients: 0 dense from a seed, 1 a
//            few entries, 2 multiples of I, 3 symmetric basis, 128 one
//            repeated eigenvalue) and its data, then x*, the rows, the
//            equalities, the modifications and the scale factors.
#ifndef FUZZ_SOLVER_PROBLEM_H
#define FUZZ_SOLVER_PROBLEM_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "solver/ipm.h"

namespace fuzzsolve {

using Vec = std::vector<double>;

// One LMI M(x) = M0 + sum_i x_i A_i of order m; F holds vec A_i as its
// columns (m^2 x V, column-major).
struct Lmi {
  int m = 0;
  Vec M0, F;
  bool sparse = false;  // handed to the solver in compressed columns
};

enum class Known { kOptimal, kInfeasible, kUnbounded };

struct Instance {
  int V = 0, p = 0, q = 0;
  Vec c;
  std::vector<Lmi> lmi;
  Vec G, h;  // p x V column-major, p
  Vec A, b;  // q x V column-major, q
  Vec x0;    // empty: no start
  int maxiter = 40;
  double tol = 1e-8, tolInaccurate = 1e-6;
  bool verbose = false;

  // What the generator knows.
  Known known = Known::kOptimal;
  double optimum = 0;                 // kOptimal
  Vec xStar;                          // a feasible point (kOptimal, kUnbounded), or empty
  std::vector<Vec> ZStar;             // a dual feasible point (kOptimal, kInfeasible), or empty
  Vec wStar, yStar;
  bool hasDual = false;
  std::vector<Vec> rayZ;              // kInfeasible: the dual ray, objective -1
  Vec rayW, rayY;
  Vec rayX;                           // kUnbounded: the primal ray, c'x = -1
  std::string recipe;                 // what was built, in words

  // M_g(x) (withM0) or L_g(x).
  Vec lmiAt(int g, const double* x, bool withM0) const;
  Vec rowsAt(const double* x) const;        // G x
  Vec equalitiesAt(const double* x) const;  // A x
  // sum_g L_g'(Z_g) - G'w - A'y
  Vec dualLeft(const std::vector<Vec>& Z, const double* w, const double* y) const;
  // sum_g <M0_g, Z_g> + h'w + b'y (minus the dual objective)
  double dualConstant(const std::vector<Vec>& Z, const double* w, const double* y) const;
};

Instance decode(const uint8_t* data, std::size_t size);

// The arrays the solver reads, pointing into an Instance that outlives it.
class Views {
 public:
  explicit Views(const Instance& in);
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;
  lmisolve::Problem P;

 private:
  struct Csc {
    std::vector<int64_t> start, index;
    Vec values;
  };
  static Csc cscOf(const Vec& dense, int64_t rows, int64_t cols);
  static lmisolve::SparseMatrix view(const Csc& s, int64_t rows, int64_t cols);
  std::vector<Csc> Fs_;
  std::vector<lmisolve::Cone> cones_;
  Csc Gs_, As_;
  double empty_[1] = {0};  // a non-null pointer for arrays of no elements
};

// Memory from calloc, counted.
class Host final : public lmisolve::Host {
 public:
  explicit Host(const Instance& in);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  void* allocate(std::size_t bytes) override;
  void release(void* p) override;
  void print(const char* line) override;
  double seconds() override;

  std::size_t outstanding() const;  // blocks not handed back
  int faults() const { return faults_; }
  std::string faultText() const { return faultText_; }

 private:
  void fault(const std::string& what);
  const Instance& in_;
  std::set<void*> blocks_;
  int faults_ = 0;
  std::string faultText_;
  double clock_ = 0;
};

// The result arrays, sized exactly, and the host's account after the solve.
struct Run {
  Vec x, y, w, history;
  std::vector<Vec> S, Z;
  lmisolve::Result R;
  std::size_t outstanding = 0;
  int hostFaults = 0;
  std::string hostFaultText;
};

Run solveInstance(const Instance& in);

// The figures of a returned point as the solver defines them, recomputed:
// pinf = max (||A x - b|| / (1 + ||b||), ||(G x + s - h, S - M(x))|| /
// (1 + ||(h, M0)||)) with s the best slacks max (h - G x, 0), dinf =
// ||c + A'y + G'w - sum L'(Z)|| / (1 + ||c||), gap = max (<S, Z> + s'w,
// |primal - dual|) / (1 + |primal| + |dual|).
struct Figures {
  double primal = 0, dual = 0, pinf = 0, dinf = 0, gap = 0;
  double minEigS = 0;  // the least eigenvalue of the S_g over 1 + ||(h, M0)||, or 0
  double minEigZ = 0;  // of each Z_g over 1 + ||Z_g||
  double minW = 0;     // min w over 1 + ||w||
  bool finite = true;
};
Figures figuresOf(const Instance& in, const Run& run);

// Classes of what a check finds.
enum class Finding {
  kFault,    // memory not released, the host misused, an impossible status or count
  kClaim,    // the returned point does not back the claimed status
  kFigures,  // the returned figures do not describe the returned point
  kAnswer,   // the claim contradicts what the generator knows
  kLoose,    // a certificate valid within the solver's tolerance, contradicted by a
             // known point far out (a feasible x of norm >= 1 / ||ray residual||)
  kWeak,     // stalled or inaccurate
};
const char* findingName(Finding f);
bool findingFromName(const std::string& name, Finding* f);

struct Verdict {
  Finding kind;
  std::string text;
};

// Every check of the run; safety multiplies the tolerances the claims are
// held to.
std::vector<Verdict> check(const Instance& in, const Run& run, double safety);

// The problem as Octave-readable assignments, and a run's result.
std::string describe(const Instance& in);
std::string describeRun(const Instance& in, const Run& run);
const char* statusName(int status);

}  // namespace fuzzsolve

#endif
