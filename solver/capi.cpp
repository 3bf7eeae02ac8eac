// The C interface of the solver (lmisolve.h): checks the problem, hands it
// to the iteration with a host on malloc and the caller's printer, and
// returns the result in arrays of its own.
#include "solver/lmisolve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "solver/ipm.h"

namespace {

// Memory from calloc, every block in a list, so that whatever the solve
// still holds when an allocation fails (the core then unwinds by the
// exception, without returning its blocks) is released with the host.
class MallocHost final : public lmisolve::Host {
 public:
  // The options are held by reference and must outlive the host. The clock behind seconds() starts
  // here.
  explicit MallocHost(const lmi_options& o) : options_(o), start_(std::chrono::steady_clock::now()) {}
  MallocHost(const MallocHost&) = delete;
  MallocHost& operator=(const MallocHost&) = delete;
  // Frees whatever is still listed. The next pointer is read before the block that holds it goes
  // away.
  ~MallocHost() override {
    while (head_ != nullptr) {
      Block* next = head_->next;
      std::free(head_);
      head_ = next;
    }
  }
  // Each block is a Block header followed by the caller's bytes, and the caller gets the address
  // just past the header. A request for 0 bytes still reserves one, so the returned pointer is
  // never null.
  void* allocate(std::size_t bytes) override {
    // Without this test the header size added below could wrap around and yield a block that is
    // far too small.
    if (bytes > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
    Block* b = static_cast<Block*>(std::calloc(sizeof(Block) + (bytes > 0 ? bytes : 1), 1));
    if (b == nullptr) throw std::bad_alloc();
    b->next = head_;
    // calloc has already zeroed b's prev, which is right for the new head of the list.
    if (head_ != nullptr) head_->prev = b;
    head_ = b;
    return b + 1;
  }
  // Steps back over the header to unlink the block in constant time. The pointer must come from
  // allocate of this same host and be released at most once; null is ignored.
  void release(void* p) override {
    if (p == nullptr) return;
    Block* b = static_cast<Block*>(p) - 1;
    if (b->prev != nullptr) b->prev->next = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
    // When the head itself goes, its successor takes over, or null if it was the last block.
    if (head_ == b) head_ = b->next;
    std::free(b);
  }
  void print(const char* line) override {
    if (options_.print != nullptr) {
      options_.print(line, options_.print_context);
    } else {
      std::fputs(line, stdout);
      // Flushed after each line so that progress shows at once even when stdout is buffered.
      std::fflush(stdout);
    }
  }
  double seconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  // Two pointers and the alignment of any type the core keeps.
  struct alignas(16) Block {
    Block* next = nullptr;
    Block* prev = nullptr;
  };
  const lmi_options& options_;
  std::chrono::steady_clock::time_point start_;
  Block* head_ = nullptr;
};

// A fault of the input: the message into the result, -1 returned.
struct Fault {
  char text[240];
};

// This separate declaration carries the printf attribute, which lets the compiler check each
// format against its arguments.
[[noreturn]] void fault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into the fixed buffer, where longer text is cut off but still terminated, and throws it
// by value. lmi_solve catches it and copies the text into the result.
void fault(const char* format, ...) {
  Fault f;
  va_list args;
  va_start(args, format);
  std::vsnprintf(f.text, sizeof f.text, format, args);
  va_end(args);
  throw f;
}

// With n = 0 the array is not read, so v may then be null; requireSparse relies on this for a
// matrix without entries.
void requireFinite(const double* v, int64_t n, const char* name) {
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) fault("%s[%lld] is %g; the data must be finite.", name, static_cast<long long>(i), v[i]);
}

// A sparse matrix of the given size: column starts from 0, nondecreasing,
// row indices in range, finite values. A matrix of no rows or columns may
// leave its arrays NULL.
void requireSparse(const lmi_sparse& s, int64_t rows, int64_t cols, const char* name) {
  if (s.rows != rows || s.cols != cols)
    fault("%s is %lld x %lld; it must be %lld x %lld.", name, static_cast<long long>(s.rows),
          static_cast<long long>(s.cols), static_cast<long long>(rows), static_cast<long long>(cols));
  if (s.col_start == nullptr) {
    // sparseOf later puts an all-zero column table in place of the missing one.
    if (rows == 0 || cols == 0) return;
    fault("%s has no col_start.", name);
  }
  if (s.col_start[0] != 0) fault("%s.col_start[0] is %lld; it must be 0.", name, static_cast<long long>(s.col_start[0]));
  for (int64_t j = 0; j < cols; ++j)
    if (s.col_start[j + 1] < s.col_start[j])
      fault("%s.col_start decreases at column %lld.", name, static_cast<long long>(j));
  // The starts are known to begin at 0 and not to decrease, so nnz is not negative and every
  // column's range lies within the nnz entries. Reading it before those checks would give no such
  // bound.
  const int64_t nnz = s.col_start[cols];
  if (nnz > 0 && (s.row_index == nullptr || s.values == nullptr)) fault("%s has entries but no row_index or values.", name);
  for (int64_t t = 0; t < nnz; ++t)
    if (s.row_index[t] < 0 || s.row_index[t] >= rows)
      fault("%s.row_index[%lld] is %lld; rows are 0 to %lld.", name, static_cast<long long>(t),
            static_cast<long long>(s.row_index[t]), static_cast<long long>(rows - 1));
  requireFinite(s.values, nnz, name);
}

// Column j of a cone's F, read as an m x m matrix, must be symmetric: its
// entries (a, b, v), repeated ones summed, equal their mirror images.
void requireSymmetricColumns(const lmi_sparse& F, int32_t m, const char* name) {
  std::vector<std::pair<int64_t, double>> here, mirror;
  for (int64_t j = 0; j < F.cols; ++j) {
    here.clear();
    mirror.clear();
    for (int64_t t = F.col_start[j]; t < F.col_start[j + 1]; ++t) {
      const int64_t r = F.row_index[t], a = r % m, b = r / m;
      here.emplace_back(r, F.values[t]);
      // For m = 3, r = 5 is entry (2, 1), and its mirror (1, 2) has index 1 + 2 * 3 = 7.
      mirror.emplace_back(b + a * m, F.values[t]);
    }
    const auto sumRepeats = [](std::vector<std::pair<int64_t, double>>& v) {
      std::sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      std::size_t out = 0;
      for (std::size_t i = 0; i < v.size(); ++i) {
        // After sorting, repeats are neighbours, so comparing with the last kept entry is enough
        // to merge them. out never runs ahead of i, which makes the compaction in place possible.
        if (out > 0 && v[out - 1].first == v[i].first) {
          v[out - 1].second += v[i].second;
        } else {
          v[out++] = v[i];
        }
      }
      v.resize(out);
      // Entries that are zero or cancel to zero are dropped, so a stored zero in one triangle
      // needs no partner in the other.
      v.erase(std::remove_if(v.begin(), v.end(), [](const auto& x) { return x.second == 0; }), v.end());
    };
    sumRepeats(here);
    sumRepeats(mirror);
    // Runs to the end of the longer list, so an entry left without a counterpart also counts as a
    // difference.
    for (std::size_t i = 0; i < here.size() || i < mirror.size(); ++i) {
      const bool same = i < here.size() && i < mirror.size() && here[i].first == mirror[i].first &&
                        here[i].second == mirror[i].second;
      if (same) continue;
      const int64_t r = i < here.size() ? here[i].first : mirror[i].first;
      fault("%s, column %lld: the matrix is not symmetric at entry (%lld, %lld) (0-based); F's columns must be "
            "vec of symmetric matrices, both triangles.",
            name, static_cast<long long>(j), static_cast<long long>(r % m), static_cast<long long>(r / m));
    }
  }
}

// Used for G and A only. A cone's F must state its true size even when it has no entries.
bool isNone(const lmi_sparse& s) { return s.rows == 0 && s.cols == 0 && s.col_start == nullptr; }

// Throws at the first fault found. Sizes are checked before the arrays they measure, and pointers
// before they are read, so the order of the tests matters.
void checkProblem(const lmi_problem& P, const lmi_options& o) {
  if (P.V < 0) fault("V is %d; it must not be negative.", P.V);
  if (P.ncones < 0) fault("ncones is %d; it must not be negative.", P.ncones);
  if (P.ncones > 0 && P.cones == nullptr) fault("ncones is %d but cones is NULL.", P.ncones);
  if (P.c != nullptr) requireFinite(P.c, P.V, "c");
  if (P.x0 != nullptr) requireFinite(P.x0, P.V, "x0");
  char name[64];
  for (int32_t g = 0; g < P.ncones; ++g) {
    const lmi_cone& k = P.cones[g];
    if (k.m < 0) fault("cones[%d].m is %d; it must not be negative.", g, k.m);
    // The square is tested in double before the integer product is formed. m = 2000000000 gives
    // exactly 4e18 and still passes.
    if (static_cast<double>(k.m) * k.m > 4e18) fault("cones[%d].m is %d: too large.", g, k.m);
    const int64_t n2 = static_cast<int64_t>(k.m) * k.m;
    std::snprintf(name, sizeof name, "cones[%d].F", g);
    requireSparse(k.F, n2, P.V, name);
    // The symmetry check divides by m and reads col_start, so empty cones and matrices without a
    // column table must be left out.
    if (k.m > 0 && k.F.col_start != nullptr) requireSymmetricColumns(k.F, k.m, name);
    if (k.M0 != nullptr) {
      std::snprintf(name, sizeof name, "cones[%d].M0", g);
      requireFinite(k.M0, n2, name);
      // Visits each pair above the diagonal once and compares it with its mirror exactly, without
      // a tolerance.
      for (int32_t b = 0; b < k.m; ++b)
        for (int32_t a = 0; a < b; ++a)
          if (k.M0[a + static_cast<int64_t>(b) * k.m] != k.M0[b + static_cast<int64_t>(a) * k.m])
            fault("cones[%d].M0 is not symmetric at (%d, %d) (0-based).", g, a, b);
    }
    if (!std::isfinite(k.logdet) || k.logdet < 0)
      fault("cones[%d].logdet is %g; it must be 0 (none) or a positive weight.", g, k.logdet);
  }
  // lmi_solve narrows both row counts to int32_t, which is only correct within this range.
  if (P.G.rows < 0 || P.G.rows > INT32_MAX) fault("G has %lld rows.", static_cast<long long>(P.G.rows));
  if (P.A.rows < 0 || P.A.rows > INT32_MAX) fault("A has %lld rows.", static_cast<long long>(P.A.rows));
  // A zeroed G or A (no rows, no columns, no arrays) stands for none.
  if (!isNone(P.G)) requireSparse(P.G, P.G.rows, P.V, "G");
  if (!isNone(P.A)) requireSparse(P.A, P.A.rows, P.V, "A");
  if (P.G.rows > 0 && P.h == nullptr) fault("G has %lld rows but h is NULL.", static_cast<long long>(P.G.rows));
  if (P.A.rows > 0 && P.b == nullptr) fault("A has %lld rows but b is NULL.", static_cast<long long>(P.A.rows));
  if (P.G.rows > 0) requireFinite(P.h, P.G.rows, "h");
  if (P.A.rows > 0) requireFinite(P.b, P.A.rows, "b");
  // The comparisons are written negated so that a NaN fails them too: NaN > 0 is false, and the
  // fault is raised.
  if (!(o.tol > 0) || !(o.tol < 1)) fault("options.tol is %g; it must be in (0, 1).", o.tol);
  if (!(o.tol_inaccurate >= o.tol) || !(o.tol_inaccurate < 1))
    fault("options.tol_inaccurate is %g; it must be at least tol (%g) and below 1.", o.tol_inaccurate, o.tol);
  // The upper limit also keeps maxiter + 1, used for the size of the history, from overflowing.
  if (o.maxiter < 0 || o.maxiter > 1000000) fault("options.maxiter is %d; it must be 0 to 1000000.", o.maxiter);
  if (o.threads < 0 || o.threads > 4096) fault("options.threads is %d; it must be 0 to 4096.", o.threads);
  if (o.form != LMI_FORM_AUTO && o.form != LMI_FORM_GIVEN && o.form != LMI_FORM_DUAL)
    fault("options.form is %d; it must be LMI_FORM_AUTO (0), LMI_FORM_GIVEN (1) or LMI_FORM_DUAL (2).", o.form);
}

// Wraps the caller's arrays without copying them, so they must stay valid during the solve.
// Without a column table, the V + 1 zeros make every column read as empty.
lmisolve::SparseMatrix sparseOf(const lmi_sparse& s, const int64_t* zeros, int32_t V) {
  lmisolve::SparseMatrix out;
  out.rows = s.rows;
  out.cols = V;
  out.colStart = s.col_start != nullptr ? s.col_start : zeros;
  out.rowIndex = s.row_index;
  out.values = s.values;
  return out;
}

// Zeroed memory for the result, to be released with free. At least one element is requested, so a
// null return can only mean that memory ran out.
template <class T>
T* allocateArray(std::size_t n) {
  T* p = static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T)));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

extern "C" {

void lmi_default_options(lmi_options* o) {
  if (o == nullptr) return;
  o->tol = 1e-8;
  o->tol_inaccurate = 1e-6;
  o->maxiter = 100;
  o->verbose = 1;
  o->threads = 0;
  o->form = LMI_FORM_AUTO;
  o->print = nullptr;
  o->print_context = nullptr;
}

// The switch has no default case, so a compiler can warn when a new status is not handled. Values
// outside the enumeration fall through to "unknown".
const char* lmi_status_name(lmi_status status) {
  switch (status) {
    case LMI_SOLVED: return "solved";
    case LMI_INFEASIBLE: return "infeasible";
    case LMI_UNBOUNDED: return "unbounded";
    case LMI_STALLED: return "stalled";
    case LMI_SOLVED_INACCURATE: return "solved_inaccurate";
  }
  return "unknown";
}

// Also works on a half-built result, as left by a failed allocation: S or Z may be null, and
// entries not yet allocated are null because the pointer arrays start zeroed.
void lmi_free_result(lmi_result* r) {
  if (r == nullptr) return;
  for (int32_t g = 0; g < r->ncones; ++g) {
    if (r->S != nullptr) std::free(r->S[g]);
    if (r->Z != nullptr) std::free(r->Z[g]);
  }
  std::free(r->S);
  std::free(r->Z);
  std::free(r->x);
  std::free(r->y);
  std::free(r->w);
  std::free(r->history);
  // Clears the pointers and counts, so a second call finds nothing to free.
  std::memset(r, 0, sizeof *r);
}

// Returns 0 once the iteration has run, whatever status it ended with, and -1 for bad input or
// lack of memory. In the -1 case the result holds a message and no arrays.
int lmi_solve(const lmi_problem* problem, const lmi_options* options, lmi_result* result) {
  if (result == nullptr) return -1;
  // Drops the pointers of an earlier solve without freeing them; a result that is reused must go
  // through lmi_free_result first.
  std::memset(result, 0, sizeof *result);
  result->status = LMI_STALLED;
  lmi_options o;
  lmi_default_options(&o);
  // The caller's options replace the defaults as a whole. They should be started with
  // lmi_default_options, since a merely zeroed struct has tol = 0 and is refused.
  if (options != nullptr) o = *options;
  try {
    if (problem == nullptr) fault("the problem is NULL.");
    const lmi_problem& P = *problem;
    checkProblem(P, o);
    const int32_t V = P.V, p = static_cast<int32_t>(P.G.rows), q = static_cast<int32_t>(P.A.rows);
    // The problem passed to the solver points into these vectors, so they must live in this scope
    // until the solve returns.
    std::vector<int64_t> zeros(static_cast<std::size_t>(V) + 1, 0);
    std::vector<double> zeroCost(static_cast<std::size_t>(V), 0.0);
    std::vector<lmisolve::Cone> cones(static_cast<std::size_t>(P.ncones));
    std::vector<std::vector<double>> zeroM0(static_cast<std::size_t>(P.ncones));
    // The log-det weights per cone, handed over only when one is positive.
    std::vector<double> logdet(static_cast<std::size_t>(P.ncones), 0.0);
    bool anyLogdet = false;
    for (int32_t g = 0; g < P.ncones; ++g) {
      const lmi_cone& k = P.cones[g];
      cones[g].m = k.m;
      logdet[g] = k.logdet;
      anyLogdet = anyLogdet || k.logdet > 0;
      if (k.M0 != nullptr) {
        cones[g].M0 = k.M0;
      } else {
        // A missing M0 becomes an explicit zero matrix of the cone's order, so the cone given to
        // the solver has a matrix in either case.
        zeroM0[g].assign(static_cast<std::size_t>(k.m) * k.m, 0.0);
        cones[g].M0 = zeroM0[g].data();
      }
      cones[g].sparseF = sparseOf(k.F, zeros.data(), V);
    }
    lmisolve::Problem Q;
    Q.V = V;
    Q.p = p;
    Q.q = q;
    Q.cones = P.ncones;
    Q.cone = cones.data();
    Q.G = sparseOf(P.G, zeros.data(), V);
    Q.A = sparseOf(P.A, zeros.data(), V);
    Q.h = P.h;
    Q.b = P.b;
    // A missing cost means a zero objective, whereas a missing x0 is passed on as null.
    Q.c = P.c != nullptr ? P.c : zeroCost.data();
    Q.x0 = P.x0;
    Q.logdet = anyLogdet ? logdet.data() : nullptr;
    Q.tol = o.tol;
    Q.tolInaccurate = o.tol_inaccurate;
    Q.maxiter = o.maxiter;
    Q.threads = o.threads;
    Q.form = o.form;
    Q.verbose = o.verbose != 0;

    lmi_result& r = *result;
    r.V = V;
    r.p = p;
    r.q = q;
    // Set before S and Z are allocated, so that the cleanup after a failure knows how many entries
    // to look at.
    r.ncones = P.ncones;
    r.x = allocateArray<double>(static_cast<std::size_t>(V));
    r.y = allocateArray<double>(static_cast<std::size_t>(q));
    r.w = allocateArray<double>(static_cast<std::size_t>(p));
    r.S = allocateArray<double*>(static_cast<std::size_t>(P.ncones));
    r.Z = allocateArray<double*>(static_cast<std::size_t>(P.ncones));
    for (int32_t g = 0; g < P.ncones; ++g) {
      const std::size_t n2 = static_cast<std::size_t>(P.cones[g].m) * P.cones[g].m;
      r.S[g] = allocateArray<double>(n2);
      r.Z[g] = allocateArray<double>(n2);
    }
    // One column of kHistoryRows values for each count from 0 to maxiter.
    r.history = allocateArray<double>(static_cast<std::size_t>(lmisolve::kHistoryRows) * (o.maxiter + 1));

    lmisolve::Result R;
    // The solver writes straight into the result's arrays. They come from calloc and not from the
    // host, so they survive when the host frees its blocks.
    R.x = r.x;
    R.y = r.y;
    R.w = r.w;
    R.S = r.S;
    R.Z = r.Z;
    R.history = r.history;
    // Declared inside the try block, so an exception from the solve destroys it and releases the
    // blocks still in its list.
    MallocHost host(o);
    lmisolve::solve(Q, host, R);
    r.status = static_cast<lmi_status>(R.status);
    std::snprintf(r.message, sizeof r.message, "%s", R.message);
    r.iterations = R.iterations;
    r.primal = R.primal;
    r.dual = R.dual;
    r.gap = R.gap;
    r.pinf = R.pinf;
    r.dinf = R.dinf;
    // Counted from the construction of the host, so checking and converting the problem are not
    // included.
    r.seconds = host.seconds();
    r.qr_iterations = R.qrIterations;
    r.shifted_iterations = R.shiftedIterations;
    return 0;
  } catch (const Fault& f) {
    // Freeing zeroes the whole result, so status and message have to be written afterwards.
    lmi_free_result(result);
    result->status = LMI_STALLED;
    std::snprintf(result->message, sizeof result->message, "%s", f.text);
    return -1;
  } catch (const std::bad_alloc&) {
    // Also reached when one of the vectors above cannot get its memory, not only when the host or
    // allocateArray fails.
    lmi_free_result(result);
    result->status = LMI_STALLED;
    std::snprintf(result->message, sizeof result->message, "out of memory");
    return -1;
  }
}

}  // extern "C"
