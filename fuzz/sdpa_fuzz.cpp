// libFuzzer entry for the SDPA reader (solver/sdpa.h) and, behind it, the
// C interface of the solver (solver/lmisolve.h). The bytes are a file's
// text. Each input is read through a counting SdpaMemory; a refused file
// must give a message that names the file and a line of it (or says the
// file is empty or ends early), an accepted one must hold together: every
// entry inside its block, on the line of the file it says, with the
// numbers written there; then its conversion must hold the same entries in
// consistent compressed columns, and small problems are solved with
// lmi_solve, which must accept the conversion and return a valid status.
// The reading and the conversion of an accepted file are repeated with one
// allocation failing (which one follows from the bytes): both must then
// report the memory and give back everything they took.
//
// Any violation prints what was wrong and aborts, so that libFuzzer keeps
// the input; the sanitizers catch the rest (and leaks of lmi_solve, which
// allocates with calloc). With SDPA_FUZZ_SHOW set, each input's outcome
// (the message, or the problem's size and the solve's status) goes to
// standard error: fuzz_sdpa -runs=0 FILE... says what each file does.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "solver/lmisolve.h"
#include "solver/sdpa.h"

namespace {

const char kName[] = "fuzz.dat-s";

[[noreturn]] __attribute__((format(printf, 1, 2))) void violated(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "sdpa fuzz: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::abort();
}

// malloc that knows what is live: a release of memory it did not hand out,
// or a second release, aborts. New memory is filled with a pattern so
// that a reader relying on zeroed memory reads garbage. It can be told to
// fail the n-th allocation from now on.
class CountingMemory final : public SdpaMemory {
 public:
  void* allocate(std::size_t bytes) override {
    const long call = calls_++;
    if (failAt_ >= 0 && call == failAt_) return nullptr;
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (p == nullptr) violated("malloc of %zu bytes failed", bytes);
    std::memset(p, 0xA5, bytes > 0 ? bytes : 1);
    live_[p] = bytes;
    return p;
  }
  void release(void* p) override {
    if (p == nullptr) return;
    if (live_.erase(p) != 1) violated("release of %p, which is not live (released twice, or never allocated)", p);
    std::free(p);
  }
  void failAt(long n) {
    failAt_ = n;
    calls_ = 0;
  }
  long calls() const { return calls_; }
  std::size_t live() const { return live_.size(); }

 private:
  std::unordered_map<void*, std::size_t> live_;
  long failAt_ = -1, calls_ = 0;
};

uint64_t hashOf(const uint8_t* data, std::size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (std::size_t a = 0; a < size; ++a) h = (h ^ data[a]) * 1099511628211ull;
  return h;
}

bool show() {
  static const bool on = std::getenv("SDPA_FUZZ_SHOW") != nullptr;
  return on;
}

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The file's lines as the reader counts them: split at LF, a CR before
// the LF (or at the very end) dropped.
std::vector<std::string> linesOf(const uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t a = 0; a < size; ++a) {
    const char ch = static_cast<char>(data[a]);
    if (ch == '\r' && (a + 1 == size || data[a + 1] == '\n')) continue;
    if (ch == '\n')
      lines.emplace_back();
    else
      lines.back() += ch;
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// A refusal: the message is terminated, names the file, and then a line
// of it that exists, or one of the forms about the whole file.
void checkRefusal(const char* error, std::size_t errorSize, const std::vector<std::string>& lines) {
  if (std::memchr(error, '\0', errorSize) == nullptr) violated("the message is not terminated");
  if (error[0] == '\0') violated("a refused file with an empty message");
  if (!startsWith(error, kName)) violated("the message does not start with the file's name: %s", error);
  const char* rest = error + std::strlen(kName);
  const long long count = static_cast<long long>(lines.size());
  long long line = 0, last = 0;
  if (std::sscanf(rest, " lines %lld to %lld: ", &line, &last) == 2) {
    if (!(1 <= line && line < last && last <= count))
      violated("lines %lld to %lld of a file of %lld lines: %s", line, last, count, error);
  } else if (startsWith(rest, " line ") && std::sscanf(rest, " line %lld: ", &line) == 1) {
    if (!(1 <= line && line <= count)) violated("line %lld of a file of %lld lines: %s", line, count, error);
  } else if (startsWith(rest, " ends after line ") && std::sscanf(rest, " ends after line %lld; expected ", &line) == 1) {
    if (!(1 <= line && line <= count)) violated("ends after line %lld of a file of %lld lines: %s", line, count, error);
  } else if (!startsWith(rest, " is empty; expected the number of variables") &&
             !startsWith(rest, ": not enough memory for ")) {
    violated("the message names no line: %s", error);
  }
}

// The blank-separated tokens of an entry line.
std::vector<std::string> tokensOf(const std::string& line) {
  std::vector<std::string> t;
  std::size_t a = 0;
  while (a < line.size()) {
    while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
    if (a == line.size()) break;
    const std::size_t b = line.find_first_of(" \t", a);
    t.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
    a = b == std::string::npos ? line.size() : b;
  }
  return t;
}

// An accepted file: the counts, every entry inside its block and equal to
// what its line of the file says, no entry twice, the documented bounds.
void checkFile(const SdpaProblem& f, const std::vector<std::string>& lines) {
  if (f.k < 0 || f.nblocks < 1 || f.nentries < 0) violated("k %d, nblocks %d, nentries %lld", f.k, f.nblocks,
                                                           static_cast<long long>(f.nentries));
  if (f.memory == nullptr) violated("an accepted file without its memory");
  double dense = 0;
  for (int32_t b = 0; b < f.nblocks; ++b) {
    if (f.sizes[b] == 0) violated("block %d has size 0", b + 1);
    if (f.sizes[b] > 0) dense += static_cast<double>(f.sizes[b]) * static_cast<double>(f.sizes[b]);
  }
  if (dense > 134217728.0) violated("the non-diagonal blocks hold %g dense entries", dense);
  for (int32_t a = 0; a < f.k; ++a)
    if (!(std::fabs(f.c[a]) <= 1e150)) violated("cost %d is %g", a + 1, f.c[a]);
  std::vector<std::vector<int64_t>> touched(static_cast<std::size_t>(f.nblocks));
  std::unordered_map<std::string, int64_t> seen;
  for (int64_t e = 0; e < f.nentries; ++e) {
    const long long el = static_cast<long long>(e);
    if (f.matno[e] < 0 || f.matno[e] > f.k) violated("entry %lld: matno %d of %d", el, f.matno[e], f.k);
    if (f.block[e] < 1 || f.block[e] > f.nblocks) violated("entry %lld: block %d of %d", el, f.block[e], f.nblocks);
    const int64_t size = f.sizes[f.block[e] - 1], m = size < 0 ? -size : size;
    if (!(1 <= f.i[e] && f.i[e] <= f.j[e] && f.j[e] <= m))
      violated("entry %lld: (%lld, %lld) in a block of order %lld", el, static_cast<long long>(f.i[e]),
               static_cast<long long>(f.j[e]), static_cast<long long>(m));
    if (size < 0 && f.i[e] != f.j[e]) violated("entry %lld: off the diagonal of a diagonal block", el);
    if (!(std::fabs(f.value[e]) <= 1e150)) violated("entry %lld: value %g", el, f.value[e]);
    if (f.line[e] < 5 || f.line[e] > static_cast<int64_t>(lines.size()) || (e > 0 && f.line[e] <= f.line[e - 1]))
      violated("entry %lld: on line %lld (the one before on %lld, the file has %zu)", el,
               static_cast<long long>(f.line[e]), e > 0 ? static_cast<long long>(f.line[e - 1]) : 0LL, lines.size());
    // The numbers on that line, read again.
    const std::vector<std::string> t = tokensOf(lines[static_cast<std::size_t>(f.line[e] - 1)]);
    if (t.size() != 5) violated("entry %lld: line %lld has %zu numbers", el, static_cast<long long>(f.line[e]), t.size());
    double v[5];
    for (int a = 0; a < 5; ++a) v[a] = std::strtod(t[a].c_str(), nullptr);
    const double lo = std::fmin(v[2], v[3]), hi = std::fmax(v[2], v[3]);
    if (v[0] != f.matno[e] || v[1] != f.block[e] || lo != static_cast<double>(f.i[e]) ||
        hi != static_cast<double>(f.j[e]) || !(v[4] == f.value[e]))
      violated("entry %lld: line %lld says %s %s %s %s %s; read %d %d %lld %lld %.17g", el,
               static_cast<long long>(f.line[e]), t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(),
               t[4].c_str(), f.matno[e], f.block[e], static_cast<long long>(f.i[e]),
               static_cast<long long>(f.j[e]), f.value[e]);
    const std::string key = std::to_string(f.matno[e]) + " " + std::to_string(f.block[e]) + " " +
                            std::to_string(f.i[e]) + " " + std::to_string(f.j[e]);
    if (!seen.emplace(key, e).second) violated("entry %lld repeats entry %lld (%s)", el,
                                               static_cast<long long>(seen[key]), key.c_str());
    touched[static_cast<std::size_t>(f.block[e] - 1)].push_back(f.i[e]);
    touched[static_cast<std::size_t>(f.block[e] - 1)].push_back(f.j[e]);
  }
  double empty = 0;
  for (int32_t b = 0; b < f.nblocks; ++b) {
    std::vector<int64_t>& r = touched[static_cast<std::size_t>(b)];
    std::sort(r.begin(), r.end());
    const double rows = static_cast<double>(std::unique(r.begin(), r.end()) - r.begin());
    empty += std::fabs(static_cast<double>(f.sizes[b])) - rows;
  }
  if (empty > static_cast<double>(f.nentries))
    violated("%g rows without entries, more than the %lld entries", empty, static_cast<long long>(f.nentries));
}

// A compressed matrix of rows x cols: column starts from 0, nondecreasing;
// rows inside, strictly increasing in a column; no zero value.
void checkColumns(const lmi_sparse& s, int64_t rows, int64_t cols, const char* name) {
  if (s.rows != rows || s.cols != cols)
    violated("%s is %lld x %lld, not %lld x %lld", name, static_cast<long long>(s.rows),
             static_cast<long long>(s.cols), static_cast<long long>(rows), static_cast<long long>(cols));
  if (s.col_start == nullptr) violated("%s has no column starts", name);
  if (s.col_start[0] != 0) violated("%s starts at %lld", name, static_cast<long long>(s.col_start[0]));
  for (int64_t j = 0; j < cols; ++j) {
    if (s.col_start[j + 1] < s.col_start[j]) violated("%s: column %lld starts before the one before", name,
                                                      static_cast<long long>(j + 1));
    for (int64_t t = s.col_start[j]; t < s.col_start[j + 1]; ++t) {
      if (s.row_index[t] < 0 || s.row_index[t] >= rows)
        violated("%s: row %lld of %lld", name, static_cast<long long>(s.row_index[t]), static_cast<long long>(rows));
      if (t > s.col_start[j] && s.row_index[t] <= s.row_index[t - 1])
        violated("%s: column %lld's rows are not increasing", name, static_cast<long long>(j));
      if (s.values[t] == 0 || !std::isfinite(s.values[t])) violated("%s holds the value %g", name, s.values[t]);
    }
  }
}

// The value of (row, col) in a checked compressed matrix, 0 if absent.
double entryOf(const lmi_sparse& s, int64_t row, int64_t col) {
  const int64_t* a = s.row_index + s.col_start[col];
  const int64_t* b = s.row_index + s.col_start[col + 1];
  const int64_t* p = std::lower_bound(a, b, row);
  return p != b && *p == row ? s.values[p - s.row_index] : 0;
}

// The conversion: the placement table, the shapes, and every entry of the
// file where the mapping puts it, with nothing else beside them.
void checkLmi(const SdpaProblem& f, const SdpaLmi& s) {
  const lmi_problem& P = s.problem;
  if (s.nblocks != f.nblocks || P.V != f.k) violated("nblocks %d, V %d", s.nblocks, P.V);
  int64_t cones = 0, rows = 0;
  for (int32_t b = 0; b < f.nblocks; ++b) {
    if (s.sizes[b] != f.sizes[b]) violated("block %d: size %lld", b + 1, static_cast<long long>(s.sizes[b]));
    const int64_t want = f.sizes[b] > 0 ? cones++ : rows;
    if (f.sizes[b] < 0) rows -= f.sizes[b];
    if (s.place[b] != want)
      violated("block %d: place %lld, not %lld", b + 1, static_cast<long long>(s.place[b]), static_cast<long long>(want));
  }
  if (P.ncones != cones) violated("%d cones, not %lld", P.ncones, static_cast<long long>(cones));
  if (P.G.rows != rows) violated("G has %lld rows, the diagonal blocks %lld", static_cast<long long>(P.G.rows),
                                 static_cast<long long>(rows));
  for (int32_t a = 0; a < f.k; ++a)
    if (P.c[a] != f.c[a]) violated("c[%d] is %g, the file's %g", a, P.c[a], f.c[a]);
  if (P.A.rows != 0 || P.b != nullptr || P.x0 != nullptr) violated("equalities or a start");
  for (int32_t a = 0; a <= f.k; ++a)
    if (P.A.col_start[a] != 0) violated("A has entries");
  checkColumns(P.G, rows, f.k, "G");
  for (int64_t r = 0; r < rows; ++r)
    if (!std::isfinite(P.h[r])) violated("h[%lld] is %g", static_cast<long long>(r), P.h[r]);
  std::vector<int64_t> nnz(static_cast<std::size_t>(cones), 0), nm0(static_cast<std::size_t>(cones), 0);
  for (int32_t g = 0; g < P.ncones; ++g) {
    const lmi_cone& K = P.cones[g];
    char name[32];
    std::snprintf(name, sizeof name, "cone %d's F", g);
    checkColumns(K.F, static_cast<int64_t>(K.m) * K.m, f.k, name);
  }
  int64_t gnz = 0;
  for (int64_t e = 0; e < f.nentries; ++e) {
    const int32_t b = f.block[e] - 1;
    const int64_t i = f.i[e] - 1, j = f.j[e] - 1;
    const double v = f.value[e];
    const long long el = static_cast<long long>(e);
    if (f.sizes[b] > 0) {
      const int64_t g = s.place[b], m = f.sizes[b];
      const lmi_cone& K = P.cones[g];
      if (K.m != m) violated("cone %lld has order %d, its block %lld", static_cast<long long>(g), K.m,
                             static_cast<long long>(m));
      if (f.matno[e] == 0) {
        if (K.M0[i + j * m] != -v || K.M0[j + i * m] != -v) violated("entry %lld: M0 is not -F_0", el);
        if (v != 0) nm0[static_cast<std::size_t>(g)] += i == j ? 1 : 2;
      } else {
        const int64_t col = f.matno[e] - 1;
        if (entryOf(K.F, i + j * m, col) != v || entryOf(K.F, j + i * m, col) != v)
          violated("entry %lld: F of cone %lld is not F_%d", el, static_cast<long long>(g), f.matno[e]);
        if (v != 0) nnz[static_cast<std::size_t>(g)] += i == j ? 1 : 2;
      }
    } else {
      const int64_t row = s.place[b] + i;
      if (f.matno[e] == 0) {
        if (P.h[row] != -v) violated("entry %lld: h[%lld] is %g, not -%g", el, static_cast<long long>(row), P.h[row], v);
      } else {
        if (entryOf(P.G, row, f.matno[e] - 1) != -v) violated("entry %lld: G is not -F_%d", el, f.matno[e]);
        if (v != 0) ++gnz;
      }
    }
  }
  if (P.G.col_start[f.k] != gnz) violated("G has %lld entries, the file %lld", static_cast<long long>(P.G.col_start[f.k]),
                                          static_cast<long long>(gnz));
  int64_t hnz = 0;
  for (int64_t r = 0; r < rows; ++r) hnz += P.h[r] != 0;
  int64_t fileH = 0;
  for (int64_t e = 0; e < f.nentries; ++e)
    fileH += f.sizes[f.block[e] - 1] < 0 && f.matno[e] == 0 && f.value[e] != 0;
  if (hnz != fileH) violated("h has %lld nonzeros, the file %lld", static_cast<long long>(hnz),
                             static_cast<long long>(fileH));
  for (int32_t g = 0; g < P.ncones; ++g) {
    const lmi_cone& K = P.cones[g];
    if (K.F.col_start[f.k] != nnz[static_cast<std::size_t>(g)])
      violated("cone %d's F has %lld entries, the file %lld", g, static_cast<long long>(K.F.col_start[f.k]),
               static_cast<long long>(nnz[static_cast<std::size_t>(g)]));
    int64_t m0 = 0;
    for (int64_t a = 0; a < static_cast<int64_t>(K.m) * K.m; ++a) m0 += K.M0[a] != 0;
    if (m0 != nm0[static_cast<std::size_t>(g)]) violated("cone %d's M0 has %lld nonzeros, the file %lld", g,
                                                         static_cast<long long>(m0),
                                                         static_cast<long long>(nm0[static_cast<std::size_t>(g)]));
  }
}

// A small problem, solved in at most 20 iterations and quietly: the C
// interface must accept what the conversion made, return a valid status
// and a result of the problem's shape.
void solveSmall(const SdpaProblem& f, const SdpaLmi& s) {
  if (f.k > 20 || s.problem.G.rows > 40) return;
  int64_t order = 0;
  for (int32_t b = 0; b < f.nblocks; ++b) {
    if (f.sizes[b] > 10 || f.sizes[b] < -10) return;
    if (f.sizes[b] > 0) order += f.sizes[b];
  }
  if (order > 40) return;
  lmi_options o;
  lmi_default_options(&o);
  o.maxiter = 20;
  o.verbose = 0;
  o.threads = 1;
  lmi_result R;
  const int status = lmi_solve(&s.problem, &o, &R);
  if (std::memchr(R.message, '\0', sizeof R.message) == nullptr) violated("lmi_solve's message is not terminated");
  if (status != 0) {
    if (status != -1) violated("lmi_solve returned %d", status);
    violated("lmi_solve refused the conversion of an accepted file: %s", R.message);
  }
  if (R.status < LMI_SOLVED || R.status > LMI_SOLVED_INACCURATE) violated("status %d", static_cast<int>(R.status));
  if (R.V != f.k || R.p != s.problem.G.rows || R.q != 0 || R.ncones != s.problem.ncones)
    violated("a result of V %d, p %d, q %d, %d cones", R.V, R.p, R.q, R.ncones);
  if (R.iterations < 0 || R.iterations > o.maxiter) violated("%d iterations", R.iterations);
  if (show()) std::fprintf(stderr, "sdpa fuzz: %s after %d iterations\n", lmi_status_name(R.status), R.iterations);
  if (R.x == nullptr || R.history == nullptr) violated("a result without x or history");
  lmi_free_result(&R);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::vector<std::string> lines = linesOf(data, size);
  const uint64_t hash = hashOf(data, size);
  char error[1024];
  CountingMemory memory;
  SdpaProblem f;
  if (sdpa_read_text(text, size, kName, memory, &f, error, sizeof error) != 0) {
    if (show()) std::fprintf(stderr, "sdpa fuzz: refused: %s\n", error);
    checkRefusal(error, sizeof error, lines);
    if (memory.live() != 0) violated("%zu arrays left after the refusal: %s", memory.live(), error);
    if (f.memory != nullptr || f.nentries != 0 || f.sizes != nullptr) violated("a refused file's struct is not zeroed");
    return 0;
  }
  const long readCalls = memory.calls();
  if (show())
    std::fprintf(stderr, "sdpa fuzz: read: %d variables, %d blocks, %lld entries\n", f.k, f.nblocks,
                 static_cast<long long>(f.nentries));
  checkFile(f, lines);

  // The same reading with one allocation failing.
  {
    CountingMemory failing;
    failing.failAt(static_cast<long>(hash % static_cast<uint64_t>(readCalls)));
    SdpaProblem g;
    char e[1024];
    if (sdpa_read_text(text, size, kName, failing, &g, e, sizeof e) == 0)
      violated("the reading succeeded though allocation %ld of %ld failed", static_cast<long>(hash % readCalls), readCalls);
    if (!startsWith(e, kName) || !startsWith(e + std::strlen(kName), ": not enough memory for "))
      violated("a failed allocation reported as: %s", e);
    if (failing.live() != 0) violated("%zu arrays left after a failed allocation", failing.live());
  }

  const std::size_t fileArrays = memory.live();
  memory.failAt(-1);
  SdpaLmi s;
  if (sdpa_to_lmi(&f, memory, &s, error, sizeof error) != 0) {
    // Only memory refuses a file the reader accepted, and the small inputs
    // here need little of it.
    violated("the conversion refused an accepted file: %s", error);
  }
  const long lmiCalls = memory.calls();
  checkLmi(f, s);
  solveSmall(f, s);
  sdpa_release_lmi(&s);
  if (memory.live() != fileArrays) violated("%zu arrays left by the conversion", memory.live() - fileArrays);
  if (s.memory != nullptr || s.problem.ncones != 0) violated("a released conversion is not zeroed");

  // The same conversion with one allocation failing.
  {
    const long at = static_cast<long>((hash >> 32) % static_cast<uint64_t>(lmiCalls));
    memory.failAt(at);
    SdpaLmi t;
    if (sdpa_to_lmi(&f, memory, &t, error, sizeof error) == 0)
      violated("the conversion succeeded though allocation %ld of %ld failed", at, lmiCalls);
    if (!startsWith(error, "not enough memory for ")) violated("a failed allocation reported as: %s", error);
    if (memory.live() != fileArrays) violated("%zu arrays left after a failed allocation", memory.live() - fileArrays);
    if (t.memory != nullptr || t.problem.ncones != 0 || t.cones != nullptr) violated("a failed conversion is not zeroed");
    memory.failAt(-1);
  }

  sdpa_release(&f);
  if (memory.live() != 0) violated("%zu arrays left after the release", memory.live());
  return 0;
}
