/* lmisolve: the interior-point solver of linear matrix inequalities as a C
 * library. The problem it solves is
 *
 *   minimise    c'x - sum_g d_g log det M_g(x)
 *   subject to  M_g(x) = M0_g + sum_i x_i F_gi  positive semidefinite (cone g),
 *               G x <= h,   A x = b,
 *
 * x of V entries, each M_g symmetric of order m_g, d_g = cones[g].logdet >= 0
 * the weight of a log-det term (0: none; where d_g > 0, M_g(x) must stay
 * positive definite); and its dual, over symmetric Z_g >= 0, w >= 0 and y,
 *
 *   maximise    -sum_g M0_g . Z_g - h'w - b'y
 *               + sum_g d_g (m_g + log det Z_g - m_g log d_g)  (cones with d_g > 0)
 *   subject to  [F_g1 . Z_g, ..., F_gV . Z_g]' summed over g - G'w - A'y = c
 *
 * (X . Y = trace (X Y)). The reported primal objective is the whole of it,
 * log-det terms included, and so is the dual. Without log-det terms this
 * is an SDP: in SDPA's terms M0 = -F_0 and F_gi = F_i, the primal is SDPA's
 * primal, Z SDPA's dual matrix Y.
 *
 * Conventions: matrices are column-major; a cone's F is stored as the
 * m^2 x V matrix whose column i is vec F_gi, both triangles (F_gi must be
 * symmetric); M0 is a full m x m array (both triangles, symmetric) or NULL
 * for zero. Sparse matrices are in compressed columns with 0-based indices.
 *
 * A worked call: minimise x1 + x2 subject to [x1 1; 1 x2] >= 0.
 *
 *   double M0[4] = {0, 1, 1, 0}, Fv[2] = {1, 1}, c[2] = {1, 1};
 *   int64_t Fp[3] = {0, 1, 2}, Fi[2] = {0, 3};
 *   lmi_cone k = {2, M0, {4, 2, Fp, Fi, Fv}, 0};
 *   lmi_problem P = {0};
 *   P.V = 2; P.ncones = 1; P.cones = &k; P.c = c;
 *   lmi_options o; lmi_default_options (&o);
 *   lmi_result R;
 *   if (lmi_solve (&P, &o, &R) == 0 && R.status == LMI_SOLVED) ... R.x ...
 *   lmi_free_result (&R);
 */
#ifndef LMISOLVE_H
#define LMISOLVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A sparse matrix in compressed columns: column j holds the entries
 * col_start[j] .. col_start[j + 1] - 1 of row_index and values. Row indices
 * within a column need not be sorted; repeated (row, column) entries are
 * summed. */
typedef struct {
  int64_t rows, cols;
  const int64_t* col_start; /* cols + 1 entries, col_start[0] = 0 */
  const int64_t* row_index; /* col_start[cols] entries */
  const double* values;     /* col_start[cols] entries */
} lmi_sparse;

/* One LMI: M(x) = M0 + sum_i x_i F_i of order m >= 0. With logdet = d > 0
 * the objective gains the term -d log det M(x) (determinant maximisation),
 * and M(x) must stay positive definite. A cone zeroed but for m, M0 and F
 * has no such term. */
typedef struct {
  int32_t m;
  const double* M0; /* m x m, or NULL for zero */
  lmi_sparse F;     /* m*m x V */
  double logdet;    /* 0 (none) or the weight d > 0 of -d log det M(x); finite */
} lmi_cone;

typedef struct {
  int32_t V;          /* variables */
  int32_t ncones;     /* LMIs */
  const lmi_cone* cones;
  const double* c;    /* V entries; NULL, or all zero, asks for a feasible point
                         (with a log-det weight on a cone: c = 0, the objective is
                         then -sum_g d_g log det M_g(x) alone) */
  lmi_sparse G;       /* p x V (rows = 0: no inequalities; all zero: none) */
  const double* h;    /* p entries */
  lmi_sparse A;       /* q x V (rows = 0: no equalities; all zero: none) */
  const double* b;    /* q entries */
  const double* x0;   /* V entries, or NULL: the iteration starts at x = 0 */
} lmi_problem;

/* A line of the iteration's output (with its newline) and the caller's
 * context. */
typedef void (*lmi_print_function)(const char* line, void* context);

/* Which problem the iteration runs on. When the one LMI is a symmetric
 * matrix variable (every column of F one entry of X = M(x): a diagonal
 * entry, or an off-diagonal pair of equal values, every entry of X covered
 * once), the problem is a standard-form SDP in X and its dual has a variable
 * per row of G and A instead of one per entry: the dual is then solved, its
 * answer mapped back and its figures computed on the problem as given.
 * LMI_FORM_AUTO does so when the dual has at most half the variables (and
 * c is not zero and no x0 is given); LMI_FORM_DUAL whenever the structure
 * allows it and c is not zero (x0 is then not used); LMI_FORM_GIVEN never. */
typedef enum { LMI_FORM_AUTO = 0, LMI_FORM_GIVEN = 1, LMI_FORM_DUAL = 2 } lmi_form;

typedef struct {
  double tol;             /* default 1e-8: relative gap and infeasibilities */
  double tol_inaccurate;  /* default min (100 tol, 1e-2), at least tol */
  int32_t maxiter;        /* default 100 */
  int32_t verbose;        /* default 1: one line per iteration */
  int32_t threads;        /* default 0: the kernels' own setting (OMP_NUM_THREADS or the cores) */
  int32_t form;           /* default LMI_FORM_AUTO: which problem the iteration runs on (below) */
  lmi_print_function print; /* default NULL: standard output */
  void* print_context;
} lmi_options;

typedef enum {
  LMI_SOLVED = 0,
  LMI_INFEASIBLE = 1,        /* no x: Z, w, y hold a certificate (dual ray) */
  LMI_UNBOUNDED = 2,         /* c'x unbounded below: x holds a ray with c'x = -1 */
  LMI_STALLED = 3,           /* no progress or the iteration limit: the best point met */
  LMI_SOLVED_INACCURATE = 4  /* tol_inaccurate met, tol not */
} lmi_status;

/* What lmi_solve returns; the arrays are allocated by lmi_solve and released
 * by lmi_free_result. */
typedef struct {
  lmi_status status;
  char message[240];
  int32_t iterations;
  double primal, dual, gap, pinf, dinf; /* the final figures */
  double seconds;
  int32_t qr_iterations;      /* steps whose Newton system was solved the QR way */
  int32_t shifted_iterations; /* steps whose Cholesky factor needed a diagonal shift */
  int32_t V, p, q, ncones;
  double* x;        /* V */
  double* y;        /* q: multipliers of A x = b */
  double* w;        /* p: multipliers of G x <= h */
  double** S;       /* ncones arrays, m_g x m_g: M_g(x) */
  double** Z;       /* ncones arrays, m_g x m_g: the dual matrices */
  double* history;  /* 8 x (iterations + 1): primal, dual, gap, pinf, dinf, step, mu, seconds */
} lmi_result;

void lmi_default_options(lmi_options* options);

/* Checks the problem, solves it and fills *result. Returns 0, or -1 when
 * the problem or the options are invalid; then result->message says which
 * entry and why, and no array of result is allocated. Never prints on an
 * error. */
int lmi_solve(const lmi_problem* problem, const lmi_options* options, lmi_result* result);

void lmi_free_result(lmi_result* result);

/* "solved", "infeasible", "unbounded", "stalled", "solved_inaccurate". */
const char* lmi_status_name(lmi_status status);

#ifdef __cplusplus
}
#endif

#endif
