// The SDPA reader (solver/sdpa.h). It follows octave/lmi_read_sdpa.m rule
// for rule and message for message: the checks run in the same order, and
// where that reader reports the first offence of a kind over the whole
// file (a bad number, a line of the wrong length, an index out of range),
// so does this one, so that a file gets the same message from both.
//
// The reader allocates only through the caller's SdpaMemory and keeps
// nothing with a destructor on its stack: a host that ends the call inside
// allocate leaves no C++ object behind.
#include "solver/sdpa.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class MallocMemory final : public SdpaMemory {
 public:
  void* allocate(std::size_t bytes) override { return std::malloc(bytes > 0 ? bytes : 1); }
  void release(void* p) override { std::free(p); }
};

// The largest magnitude of a cost or an entry: the product of any two
// numbers read stays finite.
constexpr double kBiggest = 1e150;
// The dense entries of the non-diagonal blocks together.
constexpr double kDenseLimit = 134217728.0;  // 2^27

// ---------------------------------------------------------------------------
// Messages

struct Report {
  char* text;
  std::size_t size;
};

__attribute__((format(printf, 2, 3))) int fail(const Report& r, const char* format, ...) {
  if (r.size > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(r.text, r.size, format, args);
    va_end(args);
  }
  return -1;
}

// A number as Octave's %d writes it, so that the messages match
// lmi_read_sdpa's: a whole number up to 2^63 as an integer (saturated at the
// int64 range), anything else (1e20, Inf) as %g.
struct Text {
  char s[48];
};

Text whole(double v) {
  Text t;
  if (std::isnan(v)) {
    std::snprintf(t.s, sizeof t.s, "NaN");
  } else if (std::isinf(v)) {
    std::snprintf(t.s, sizeof t.s, v > 0 ? "Inf" : "-Inf");
  } else if (v == std::trunc(v) && v <= 9223372036854775807.0) {
    long long n = v >= 9223372036854775807.0 ? LLONG_MAX : v <= -9223372036854775807.0 ? LLONG_MIN
                                                                                      : static_cast<long long>(v);
    std::snprintf(t.s, sizeof t.s, "%lld", n);
  } else {
    std::snprintf(t.s, sizeof t.s, "%g", v);
  }
  return t;
}

// A count of bytes: 80 GB, 1.07 GB, more than 1e+299 GB.
Text bytes(double n) {
  Text t;
  if (n < 1e9)
    std::snprintf(t.s, sizeof t.s, "%.3g MB", n / 1e6);
  else if (std::isfinite(n))
    std::snprintf(t.s, sizeof t.s, "%.3g GB", n / 1e9);
  else
    std::snprintf(t.s, sizeof t.s, "more than 1e+299 GB");
  return t;
}

// ---------------------------------------------------------------------------
// Memory: every array the reader takes is listed, so that a failure
// releases them all; on success the result's arrays stay and the scratch
// has been given back.

struct Pool {
  SdpaMemory* memory;
  void* items[40];
  int count;
};

void* take(Pool& pool, std::size_t count, std::size_t size) {
  if (pool.count == static_cast<int>(sizeof pool.items / sizeof pool.items[0])) return nullptr;
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  std::size_t n = count * size;
  void* p = pool.memory->allocate(n > 0 ? n : 1);
  if (p != nullptr) pool.items[pool.count++] = p;
  return p;
}

template <class T>
T* takeOf(Pool& pool, long long count) {
  if (count < 0) return nullptr;
  return static_cast<T*>(take(pool, static_cast<std::size_t>(count), sizeof(T)));
}

void giveBack(Pool& pool, void* p) {
  for (int a = 0; a < pool.count; ++a) {
    if (pool.items[a] == p) {
      pool.memory->release(p);
      pool.items[a] = pool.items[--pool.count];
      return;
    }
  }
}

void releaseAll(Pool& pool) {
  for (int a = 0; a < pool.count; ++a) pool.memory->release(pool.items[a]);
  pool.count = 0;
}

int outOfMemory(const Report& r, const char* name, const char* what, long long count, std::size_t size) {
  return fail(r, "%s: not enough memory for %s (%lld entries of %zu bytes)", name, what, count, size);
}

// ---------------------------------------------------------------------------
// Characters and tokens

// 0 a separator (blank, tab, LF), 1 a digit, 2 a sign, 3 the point, 4 the
// exponent (e or E), 5 anything else in a token, 6 a control character
// (refused wherever it is).
struct ClassTable {
  unsigned char c[256];
  ClassTable() {
    for (int a = 0; a < 256; ++a) c[a] = 5;
    for (int a = 0; a < 32; ++a) c[a] = 6;
    c[127] = 6;
    c[static_cast<unsigned char>(' ')] = 0;
    c[static_cast<unsigned char>('\t')] = 0;
    c[static_cast<unsigned char>('\n')] = 0;
    for (int a = '0'; a <= '9'; ++a) c[a] = 1;
    c[static_cast<unsigned char>('+')] = 2;
    c[static_cast<unsigned char>('-')] = 2;
    c[static_cast<unsigned char>('.')] = 3;
    c[static_cast<unsigned char>('e')] = 4;
    c[static_cast<unsigned char>('E')] = 4;
  }
};

const ClassTable& classes() {
  static const ClassTable table;
  return table;
}

inline bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// A separator of the header's numbers: blanks, tabs, commas and brackets.
inline bool isHeadSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}';
}

struct Span {
  const char* a;
  const char* b;  // one past the end
  int length() const { return static_cast<int>(std::min<std::ptrdiff_t>(b - a, INT_MAX)); }
};

inline bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A real number of the grammar: an optional sign, digits with an optional
// point and fraction or a point and digits, an optional exponent (e or E,
// an optional sign, at least one digit). integral: no point, no exponent.
bool isReal(Span t, bool* integral) {
  const char* p = t.a;
  const char* e = t.b;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const char* d = p;
  while (p < e && isDigit(*p)) ++p;
  long long digits = p - d;
  bool point = false, exponent = false;
  if (p < e && *p == '.') {
    point = true;
    ++p;
    d = p;
    while (p < e && isDigit(*p)) ++p;
    digits += p - d;
  }
  if (digits == 0) return false;
  if (p < e && (*p == 'e' || *p == 'E')) {
    exponent = true;
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    d = p;
    while (p < e && isDigit(*p)) ++p;
    if (p == d) return false;
  }
  if (integral != nullptr) *integral = !point && !exponent;
  return p == e;
}

bool isInteger(Span t) {
  const char* p = t.a;
  if (p < t.b && (*p == '+' || *p == '-')) ++p;
  if (p == t.b) return false;
  for (; p < t.b; ++p)
    if (!isDigit(*p)) return false;
  return true;
}

// The value of a token of the grammar (the text behind it is a separator,
// so that strtod stops at its end). Plain integers of up to 15 digits are
// read exactly without strtod.
double valueOf(Span t) {
  const char* p = t.a;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (t.b - p <= 15) {
    long long v = 0;
    const char* q = p;
    for (; q < t.b && isDigit(*q); ++q) v = 10 * v + (*q - '0');
    if (q == t.b) {
      double d = static_cast<double>(v);
      return negative ? -d : d;
    }
  }
  return std::strtod(t.a, nullptr);
}

// ---------------------------------------------------------------------------
// The reading

struct Line {
  const char* a;  // first character
  const char* b;  // the LF
};

// The header's numbers on one line: tokens separated by blanks, tabs,
// commas and brackets. With text, the line's text starts at '=' or at the
// first token that does not start like a number.
struct HeadTokens {
  const char* p;
  const char* end;
  bool text;
};

HeadTokens headTokens(Span s, bool text) {
  HeadTokens h{s.a, s.b, text};
  if (text) {
    const void* eq = std::memchr(s.a, '=', static_cast<std::size_t>(s.b - s.a));
    if (eq != nullptr) h.end = static_cast<const char*>(eq);
  }
  return h;
}

bool nextHeadToken(HeadTokens& h, Span* t) {
  while (h.p < h.end && isHeadSeparator(*h.p)) ++h.p;
  if (h.p == h.end) return false;
  const char* a = h.p;
  while (h.p < h.end && !isHeadSeparator(*h.p)) ++h.p;
  if (h.text && !(isDigit(*a) || *a == '+' || *a == '-' || *a == '.')) {
    h.p = h.end;
    return false;
  }
  *t = Span{a, h.p};
  return true;
}

// Tokens of the cost lines: header separators and LF.
inline bool isCostSeparator(char ch) { return ch == '\n' || isHeadSeparator(ch); }

struct Reader {
  const char* name;
  Report report;
  Pool* pool;
  const char* text;  // the file with its line ends made LF, ending in LF
  const char* end;
};

// k or nBlocks: one integer, at least lo, then any text.
int headCount(Reader& r, Span s, long long ln, const char* what, double lo, double* v) {
  HeadTokens h = headTokens(s, true);
  Span first{nullptr, nullptr}, t;
  long long n = 0;
  while (nextHeadToken(h, &t)) {
    if (n == 0) first = t;
    ++n;
  }
  if (n > 1) return fail(r.report, "%s line %lld: %lld numbers; expected one, %s", r.name, ln, n, what);
  if (n == 0) return fail(r.report, "%s line %lld: expected %s", r.name, ln, what);
  *v = isInteger(first) ? valueOf(first) : 0;
  if (!isInteger(first) || *v < lo)
    return fail(r.report, "%s line %lld: expected %s; got '%.*s'", r.name, ln, what, first.length(), first.a);
  return 0;
}

int controlCharacter(Reader& r, const char* q) {
  long long line = 1;
  const char* start = r.text;
  for (const char* p = r.text; p < q; ++p) {
    if (*p == '\n') {
      ++line;
      start = p + 1;
    }
  }
  const int code = static_cast<unsigned char>(*q);
  const char* what = "a control character";
  switch (code) {
    case 0: what = "a NUL character"; break;
    case 8: what = "a backspace"; break;
    case 11: what = "a vertical tab"; break;
    case 12: what = "a form feed"; break;
    case 13: what = "a carriage return not followed by a line feed"; break;
    case 127: what = "a DEL character"; break;
    default: break;
  }
  return fail(r.report,
              "%s line %lld: %s (character %d) in column %lld; numbers are separated by blanks and tabs "
              "(in the header also by commas and brackets) and lines end in LF or CR LF",
              r.name, line, what, code, static_cast<long long>(q - start + 1));
}

struct EntryKey {
  int32_t matno, block;
  double i, j;
  int64_t at;  // the entry's place in the file
};

inline bool keyLess(const EntryKey& x, const EntryKey& y) {
  if (x.matno != y.matno) return x.matno < y.matno;
  if (x.block != y.block) return x.block < y.block;
  if (x.i != y.i) return x.i < y.i;
  if (x.j != y.j) return x.j < y.j;
  return x.at < y.at;
}

inline bool sameEntry(const EntryKey& x, const EntryKey& y) {
  return x.matno == y.matno && x.block == y.block && x.i == y.i && x.j == y.j;
}

struct RowKey {
  int32_t block;
  double row;
};

// What the phases of the reading hand on to each other. Plain data only:
// the arrays are the pool's, released by readBuffer on a failure.
struct Scan {
  // The four header lines: their text without the blanks around it, the
  // whole line, and the line number.
  Span head[4];
  Line headLine[4];
  long long at[4];
  double k;   // variables, as read
  double nb;  // blocks, as read; then equal to nblocks
  long long nblocks;
  double* order;    // nblocks: the order of each block
  bool* diagonal;   // nblocks: a diagonal block (negative size)
  const char* costEnd;  // the LF of the last cost line
  long long lastc;      // the line number of the last cost line
  long long ncosts;
  const char* body;     // the first character after the cost lines
  long long nentries;
  double* E;        // 5 nentries: matno, blkno, i, j, value of each entry
  int64_t* lineOf;  // nentries: the line of each entry
};

// Field f (0 matno, 1 blkno, 2 i, 3 j, 4 value) of entry e.
inline double field(const Scan& s, long long e, int f) { return s.E[5 * e + f]; }

// A control character anywhere is refused before anything else, as
// lmi_read_sdpa does: the later checks, and the tokens their messages
// quote, then see only printable text, blanks, tabs and LF.
int refuseControlCharacters(Reader& r) {
  const unsigned char* cls = classes().c;
  for (const char* p = r.text; p < r.end; ++p)
    if (cls[static_cast<unsigned char>(*p)] == 6) return controlCharacter(r, p);
  return 0;
}

// The header: the first four lines that are neither blank nor, before
// the first of them, comments. A file that ends before the fourth is
// refused with what was expected next.
int findHeaderLines(Reader& r, Scan& s) {
  static const char* const what[4] = {"the number of variables", "the number of blocks", "the block structure",
                                      "the costs"};
  const char* const end = r.end;
  int h = 0;
  long long ln = 0, last = 0;
  const char* p = r.text;
  while (h < 4 && p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    ++ln;
    const char* a = p;
    const char* b = lf;
    while (a < b && isBlank(*a)) ++a;
    while (b > a && isBlank(b[-1])) --b;
    const Line whole{p, lf};
    p = lf + 1;
    if (a == b) continue;
    last = ln;
    if (h == 0 && (*a == '"' || *a == '*')) continue;
    s.head[h] = Span{a, b};
    s.headLine[h] = whole;
    s.at[h] = ln;
    ++h;
  }
  if (h < 4) {
    if (last == 0) return fail(r.report, "%s is empty; expected %s", r.name, what[h]);
    return fail(r.report, "%s ends after line %lld; expected %s", r.name, last, what[h]);
  }
  return 0;
}

// The header's first three lines: the variables, the blocks, and one
// size for each block. The sizes' count is checked before the arrays for
// them are taken, so that their length is that of one line of the file.
int readBlockStructure(Reader& r, Scan& s) {
  if (headCount(r, s.head[0], s.at[0], "the number of variables, a non-negative integer", 0, &s.k) != 0) return -1;
  if (headCount(r, s.head[1], s.at[1], "the number of blocks, a positive integer", 1, &s.nb) != 0) return -1;
  {
    HeadTokens ht = headTokens(s.head[2], true);
    Span t;
    long long n = 0;
    while (nextHeadToken(ht, &t)) ++n;
    if (static_cast<double>(n) != s.nb)
      return fail(r.report, "%s line %lld: %lld block sizes; line %lld says %s blocks", r.name, s.at[2], n, s.at[1],
                  whole(s.nb).s);
  }
  // nb is now the count of tokens on one line of the file.
  s.nblocks = static_cast<long long>(s.nb);
  s.order = takeOf<double>(*r.pool, s.nblocks);
  s.diagonal = takeOf<bool>(*r.pool, s.nblocks);
  if (s.order == nullptr || s.diagonal == nullptr)
    return outOfMemory(r.report, r.name, "the block sizes", s.nblocks, 9);
  HeadTokens ht = headTokens(s.head[2], true);
  Span t;
  long long b = 0;
  while (nextHeadToken(ht, &t)) {
    double v = isInteger(t) ? valueOf(t) : 0;
    if (!isInteger(t) || v == 0)
      return fail(r.report, "%s line %lld: block size %lld is %.*s; it must be a nonzero integer", r.name, s.at[2],
                  b + 1, t.length(), t.a);
    s.order[b] = std::fabs(v);
    s.diagonal[b] = v < 0;
    ++b;
  }
  return 0;
}

// Where the costs end: the cost line and, for a long cost vector, as many
// of the next lines as it takes to hold k numbers; short of k, the last
// line with a number on it (so that the count's message names the lines
// the costs were looked for on).
void findCostLines(Reader& r, Scan& s) {
  const char* const end = r.end;
  const Line cost = s.headLine[3];
  s.costEnd = cost.b;
  s.lastc = s.at[3];
  long long have = 0;
  for (const char* q = cost.a; q < cost.b;) {
    while (q < cost.b && isHeadSeparator(*q)) ++q;
    if (q == cost.b) break;
    ++have;
    while (q < cost.b && !isHeadSeparator(*q)) ++q;
  }
  if (!(static_cast<double>(have) < s.k && cost.b + 1 < end)) return;
  long long cum = have, line = s.at[3];
  long long lastFull = -1;
  const char* lastFullEnd = nullptr;
  for (const char* q = cost.b + 1; q < end;) {
    const char* lf = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
    ++line;
    long long n = 0;
    while (q < lf) {
      while (q < lf && isHeadSeparator(*q)) ++q;
      if (q == lf) break;
      ++n;
      while (q < lf && !isHeadSeparator(*q)) ++q;
    }
    q = lf + 1;
    cum += n;
    if (n > 0) {
      lastFull = line;
      lastFullEnd = lf;
    }
    if (static_cast<double>(cum) >= s.k) {
      s.lastc = line;
      s.costEnd = lf;
      return;
    }
  }
  if (lastFull >= 0) {
    s.lastc = lastFull;
    s.costEnd = lastFullEnd;
  }
}

// Every token of the cost lines: the first that is not a number, else
// the first too large, else the count against k.
int checkCosts(Reader& r, Scan& s) {
  long long line = s.at[3], badIndex = 0, badLine = 0, overIndex = 0, overLine = 0;
  Span bad{nullptr, nullptr}, over{nullptr, nullptr};
  s.ncosts = 0;
  for (const char* q = s.headLine[3].a; q < s.costEnd;) {
    if (*q == '\n') {
      ++line;
      ++q;
      continue;
    }
    if (isHeadSeparator(*q)) {
      ++q;
      continue;
    }
    const char* a = q;
    while (q < s.costEnd && !isCostSeparator(*q)) ++q;
    Span t{a, q};
    ++s.ncosts;
    if (!isReal(t, nullptr)) {
      if (bad.a == nullptr) {
        bad = t;
        badIndex = s.ncosts;
        badLine = line;
      }
    } else if (over.a == nullptr && !(std::fabs(valueOf(t)) <= kBiggest)) {
      over = t;
      overIndex = s.ncosts;
      overLine = line;
    }
  }
  if (bad.a != nullptr)
    return fail(r.report, "%s line %lld: cost %lld, '%.*s', is not a number", r.name, badLine, badIndex,
                bad.length(), bad.a);
  if (over.a != nullptr)
    return fail(r.report, "%s line %lld: cost %lld, %.*s, is larger than %g in magnitude", r.name, overLine,
                overIndex, over.length(), over.a, kBiggest);
  if (static_cast<double>(s.ncosts) != s.k) {
    if (s.lastc == s.at[3])
      return fail(r.report, "%s line %lld: %lld costs; line %lld says %s variables", r.name, s.at[3], s.ncosts,
                  s.at[0], whole(s.k).s);
    return fail(r.report, "%s lines %lld to %lld: %lld costs; line %lld says %s variables", r.name, s.at[3],
                s.lastc, s.ncosts, s.at[0], whole(s.k).s);
  }
  return 0;
}

// The sizes, before the entries are read: the counts must fit the
// result's 32-bit fields, and the non-diagonal blocks, stored dense in
// several copies, must fit the dense limit, so that a small file cannot
// ask for more memory than the reading can take.
int checkSizes(Reader& r, const Scan& s) {
  if (s.ncosts > INT32_MAX)
    return fail(r.report, "%s line %lld: %lld variables; at most %d are read", r.name, s.at[0], s.ncosts, INT32_MAX);
  if (s.nblocks > INT32_MAX)
    return fail(r.report, "%s line %lld: %lld blocks; at most %d are read", r.name, s.at[1], s.nblocks, INT32_MAX);
  double dense = 0, mmax = 0;
  long long bmax = 0;
  for (long long b = 0; b < s.nblocks; ++b) {
    if (s.diagonal[b]) continue;
    dense += s.order[b] * s.order[b];
    if (s.order[b] > mmax) {
      mmax = s.order[b];
      bmax = b + 1;
    }
  }
  if (dense > kDenseLimit)
    return fail(r.report,
                "%s line %lld: the non-diagonal blocks need %s for one dense copy (8 bytes for each of the m^2 "
                "entries of a block of order m; block %lld has order %s), and reading takes several copies; "
                "at most 2^27 entries (%s) are read",
                r.name, s.at[2], bytes(8 * dense).s, bmax, whole(mmax).s, bytes(8 * kDenseLimit).s);
  return 0;
}

// The entry lines, a first pass that takes no memory: every token a
// number, five a line, the integers without point or exponent; each the
// first offence of its kind, reported in that order (a bad number only
// if no line of the wrong length comes before it). Counts the entries.
int checkEntryLines(Reader& r, Scan& s) {
  const unsigned char* cls = classes().c;
  s.body = s.costEnd + 1;
  s.nentries = 0;
  long long line = s.lastc, lastFull = 0;
  long long badLine = 0, countLine = 0, countOf = 0, intLine = 0;
  int intField = 0;
  Span bad{nullptr, nullptr}, nonInteger{nullptr, nullptr};
  for (const char* q = s.body; q < r.end;) {
    ++line;
    int n = 0;
    for (;;) {
      while (isBlank(*q)) ++q;
      if (*q == '\n') break;
      const char* a = q;
      while (cls[static_cast<unsigned char>(*q)] != 0) ++q;
      Span t{a, q};
      bool integral = true;
      if (!isReal(t, &integral)) {
        if (bad.a == nullptr) {
          bad = t;
          badLine = line;
        }
      } else if (!integral && n < 4 && nonInteger.a == nullptr) {
        nonInteger = t;
        intLine = line;
        intField = n;
      }
      ++n;
    }
    ++q;
    if (n != 0) {
      lastFull = line;
      if (n == 5)
        ++s.nentries;
      else if (countLine == 0) {
        countLine = line;
        countOf = n;
      }
    }
  }
  if (bad.a != nullptr && (countLine == 0 || badLine <= countLine))
    return fail(r.report, "%s line %lld: '%.*s' is not a number", r.name, badLine, bad.length(), bad.a);
  if (countLine != 0) {
    if (countOf < 5 && countLine == lastFull)
      return fail(r.report,
                  "%s line %lld: the entry has %lld of its 5 numbers (matno blkno i j value); the file is truncated",
                  r.name, countLine, countOf);
    return fail(r.report, "%s line %lld: %lld numbers; an entry has 5 (matno blkno i j value)", r.name, countLine,
                countOf);
  }
  if (nonInteger.a != nullptr) {
    static const char* const fields[4] = {"matno", "blkno", "i", "j"};
    return fail(r.report, "%s line %lld: matno, blkno, i and j must be integers; %s is '%.*s'", r.name, intLine,
                fields[intField], nonInteger.length(), nonInteger.a);
  }
  return 0;
}

// The second pass reads the numbers of the entries, now known to be
// well formed, with the line of each; a value too large is refused here.
int readEntries(Reader& r, Scan& s) {
  const unsigned char* cls = classes().c;
  s.E = takeOf<double>(*r.pool, 5 * s.nentries);
  s.lineOf = takeOf<int64_t>(*r.pool, s.nentries);
  if (s.E == nullptr || s.lineOf == nullptr) return outOfMemory(r.report, r.name, "the entries", s.nentries, 48);
  long long line = s.lastc, e = 0;
  for (const char* q = s.body; q < r.end;) {
    ++line;
    int n = 0;
    for (;;) {
      while (isBlank(*q)) ++q;
      if (*q == '\n') break;
      const char* a = q;
      while (cls[static_cast<unsigned char>(*q)] != 0) ++q;
      s.E[5 * e + n] = valueOf(Span{a, q});
      if (n == 4 && !(std::fabs(s.E[5 * e + 4]) <= kBiggest))
        return fail(r.report, "%s line %lld: the value %.*s is larger than %g in magnitude", r.name, line,
                    static_cast<int>(std::min<std::ptrdiff_t>(q - a, INT_MAX)), a, kBiggest);
      ++n;
    }
    ++q;
    if (n == 5) s.lineOf[e++] = line;
  }
  return 0;
}

// The indices of the entries, each check over the whole file before the
// next (matno, blkno, i, j, then the diagonal blocks), so that the first
// offence of a kind is the one reported. Then an entry below the diagonal
// becomes its mirror.
int checkIndices(Reader& r, Scan& s) {
  const long long nentries = s.nentries;
  for (long long e = 0; e < nentries; ++e)
    if (field(s, e, 0) < 0 || field(s, e, 0) > s.k)
      return fail(r.report, "%s line %lld: matno %s is out of range; the file has F_0 to F_%s", r.name,
                  static_cast<long long>(s.lineOf[e]), whole(field(s, e, 0)).s, whole(s.k).s);
  for (long long e = 0; e < nentries; ++e)
    if (field(s, e, 1) < 1 || field(s, e, 1) > s.nb)
      return fail(r.report, "%s line %lld: blkno %s is out of range; the file has %s blocks", r.name,
                  static_cast<long long>(s.lineOf[e]), whole(field(s, e, 1)).s, whole(s.nb).s);
  for (int f = 2; f <= 3; ++f) {
    for (long long e = 0; e < nentries; ++e) {
      const long long b = static_cast<long long>(field(s, e, 1)) - 1;
      if (field(s, e, f) < 1 || field(s, e, f) > s.order[b])
        return fail(r.report, "%s line %lld: %s = %s is outside block %lld (order %s)", r.name,
                    static_cast<long long>(s.lineOf[e]), f == 2 ? "i" : "j", whole(field(s, e, f)).s, b + 1,
                    whole(s.order[b]).s);
    }
  }
  for (long long e = 0; e < nentries; ++e) {
    const long long b = static_cast<long long>(field(s, e, 1)) - 1;
    if (s.diagonal[b] && field(s, e, 2) != field(s, e, 3))
      return fail(r.report, "%s line %lld: entry (%s,%s) is off the diagonal of block %lld, a diagonal block", r.name,
                  static_cast<long long>(s.lineOf[e]), whole(field(s, e, 2)).s, whole(field(s, e, 3)).s, b + 1);
  }
  for (long long e = 0; e < nentries; ++e) {
    if (s.E[5 * e + 2] > s.E[5 * e + 3]) std::swap(s.E[5 * e + 2], s.E[5 * e + 3]);
  }
  return 0;
}

// The same entry twice: of the entries given more than once, the first
// in the order (matno, blkno, i, j) is reported, at its second line.
int checkRepeats(Reader& r, Scan& s) {
  const long long nentries = s.nentries;
  EntryKey* keys = takeOf<EntryKey>(*r.pool, nentries);
  if (keys == nullptr) return outOfMemory(r.report, r.name, "the entries' order", nentries, sizeof(EntryKey));
  for (long long e = 0; e < nentries; ++e)
    keys[e] = EntryKey{static_cast<int32_t>(field(s, e, 0)), static_cast<int32_t>(field(s, e, 1)), field(s, e, 2),
                       field(s, e, 3), e};
  std::sort(keys, keys + nentries, keyLess);
  for (long long e = 0; e + 1 < nentries; ++e) {
    if (sameEntry(keys[e], keys[e + 1])) {
      const long long first = keys[e].at, second = keys[e + 1].at;
      return fail(r.report, "%s line %lld: repeats the entry (%s,%s) of block %d of F_%d given on line %lld", r.name,
                  static_cast<long long>(s.lineOf[second]), whole(field(s, second, 2)).s,
                  whole(field(s, second, 3)).s, keys[e].block, keys[e].matno, static_cast<long long>(s.lineOf[first]));
    }
  }
  giveBack(*r.pool, keys);
  return 0;
}

// A row that no entry touches is zero in every F_i: it costs memory and
// nothing in the file. Such rows may not outnumber the entries, which
// bounds every order by three times the entries.
int checkEmptyRows(Reader& r, Scan& s) {
  const long long nentries = s.nentries, nblocks = s.nblocks;
  RowKey* rows = takeOf<RowKey>(*r.pool, 2 * nentries);
  double* touched = takeOf<double>(*r.pool, nblocks);
  if (rows == nullptr || touched == nullptr)
    return outOfMemory(r.report, r.name, "the rows of the blocks", 2 * nentries, sizeof(RowKey));
  for (long long e = 0; e < nentries; ++e) {
    const int32_t b = static_cast<int32_t>(field(s, e, 1)) - 1;
    rows[2 * e] = RowKey{b, field(s, e, 2)};
    rows[2 * e + 1] = RowKey{b, field(s, e, 3)};
  }
  std::sort(rows, rows + 2 * nentries, [](const RowKey& x, const RowKey& y) {
    return x.block != y.block ? x.block < y.block : x.row < y.row;
  });
  for (long long b = 0; b < nblocks; ++b) touched[b] = 0;
  for (long long e = 0; e < 2 * nentries; ++e)
    if (e == 0 || rows[e].block != rows[e - 1].block || rows[e].row != rows[e - 1].row) touched[rows[e].block] += 1;
  double empty = 0, most = -1;
  long long bmost = 0;
  for (long long b = 0; b < nblocks; ++b) {
    const double none = s.order[b] - touched[b];
    empty += none;
    if (none > most) {
      most = none;
      bmost = b;
    }
  }
  if (empty > static_cast<double>(nentries))
    return fail(r.report,
                "%s line %lld: %s rows of the blocks hold no entry (block %lld: %s of its %s), more than the %lld "
                "entries of the file; a row without entries is zero in every F_i, and at most as many such rows "
                "as entries are read",
                r.name, s.at[2], whole(empty).s, bmost + 1, whole(most).s, whole(s.order[bmost]).s, nentries);
  giveBack(*r.pool, rows);
  giveBack(*r.pool, touched);
  return 0;
}

// The result: the checked numbers placed in the caller's arrays (the
// costs read again from their lines), the scratch given back. The lines
// of the entries become the result's line array.
int placeEntries(Reader& r, Scan& s, SdpaProblem* out) {
  const long long nentries = s.nentries, nblocks = s.nblocks;
  SdpaProblem f{};
  f.k = static_cast<int32_t>(s.ncosts);
  f.nblocks = static_cast<int32_t>(nblocks);
  f.nentries = nentries;
  f.sizes = takeOf<int64_t>(*r.pool, nblocks);
  f.c = takeOf<double>(*r.pool, s.ncosts);
  f.matno = takeOf<int32_t>(*r.pool, nentries);
  f.block = takeOf<int32_t>(*r.pool, nentries);
  f.i = takeOf<int64_t>(*r.pool, nentries);
  f.j = takeOf<int64_t>(*r.pool, nentries);
  f.value = takeOf<double>(*r.pool, nentries);
  if (f.sizes == nullptr || f.c == nullptr || f.matno == nullptr || f.block == nullptr || f.i == nullptr ||
      f.j == nullptr || f.value == nullptr)
    return outOfMemory(r.report, r.name, "the entries", nentries, 32);
  for (long long b = 0; b < nblocks; ++b) {
    const int64_t m = static_cast<int64_t>(s.order[b]);
    f.sizes[b] = s.diagonal[b] ? -m : m;
  }
  long long a = 0;
  for (const char* q = s.headLine[3].a; q < s.costEnd;) {
    if (isCostSeparator(*q)) {
      ++q;
      continue;
    }
    const char* t = q;
    while (q < s.costEnd && !isCostSeparator(*q)) ++q;
    f.c[a++] = valueOf(Span{t, q});
  }
  for (long long e = 0; e < nentries; ++e) {
    f.matno[e] = static_cast<int32_t>(field(s, e, 0));
    f.block[e] = static_cast<int32_t>(field(s, e, 1));
    f.i[e] = static_cast<int64_t>(field(s, e, 2));
    f.j[e] = static_cast<int64_t>(field(s, e, 3));
    f.value[e] = field(s, e, 4);
  }
  giveBack(*r.pool, s.E);
  giveBack(*r.pool, s.order);
  giveBack(*r.pool, s.diagonal);
  f.line = s.lineOf;
  f.memory = r.pool->memory;
  *out = f;
  return 0;
}

// The body of the reading: text holds the file (LF line ends, a final LF).
// The phases run in lmi_read_sdpa's order, each refusing the file with its
// message or handing on to the next; nothing is allocated until the sizes
// it depends on have been checked.
int parse(Reader& r, SdpaProblem* out) {
  Scan s{};
  if (refuseControlCharacters(r) != 0) return -1;
  if (findHeaderLines(r, s) != 0) return -1;
  if (readBlockStructure(r, s) != 0) return -1;
  findCostLines(r, s);
  if (checkCosts(r, s) != 0) return -1;
  if (checkSizes(r, s) != 0) return -1;
  if (checkEntryLines(r, s) != 0) return -1;
  if (readEntries(r, s) != 0) return -1;
  if (checkIndices(r, s) != 0) return -1;
  if (checkRepeats(r, s) != 0) return -1;
  if (checkEmptyRows(r, s) != 0) return -1;
  return placeEntries(r, s, out);
}

// Reads text[0, length) in place of a buffer of length + 1 bytes: the CR of
// every CR LF (and a CR at the very end) is removed, a final LF added.
int readBuffer(char* buffer, std::size_t length, const char* name, Pool& pool, SdpaProblem* out, const Report& report) {
  std::size_t n = 0;
  for (std::size_t a = 0; a < length; ++a) {
    if (buffer[a] == '\r' && (a + 1 == length || buffer[a + 1] == '\n')) continue;
    buffer[n++] = buffer[a];
  }
  if (n == 0 || buffer[n - 1] != '\n') buffer[n++] = '\n';
  Reader r{name, report, &pool, buffer, buffer + n};
  if (parse(r, out) != 0) {
    releaseAll(pool);
    return -1;
  }
  return 0;
}

}  // namespace

SdpaMemory& sdpa_malloc_memory() {
  static MallocMemory memory;
  return memory;
}

int sdpa_read_text(const char* text, std::size_t length, const char* name, SdpaMemory& memory, SdpaProblem* out,
                   char* error, std::size_t errorSize) {
  const Report report{error, errorSize};
  if (errorSize > 0) error[0] = '\0';
  *out = SdpaProblem{};
  Pool pool{&memory, {}, 0};
  char* buffer = static_cast<char*>(take(pool, length + 1, 1));
  if (buffer == nullptr) return outOfMemory(report, name, "the file's text", static_cast<long long>(length) + 1, 1);
  if (length > 0) std::memcpy(buffer, text, length);
  if (readBuffer(buffer, length, name, pool, out, report) != 0) return -1;
  giveBack(pool, buffer);
  return 0;
}

int sdpa_read_file(const char* path, SdpaMemory& memory, SdpaProblem* out, char* error, std::size_t errorSize) {
  const Report report{error, errorSize};
  if (errorSize > 0) error[0] = '\0';
  *out = SdpaProblem{};
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return fail(report, "%s is a folder; expected an SDPA file", path);
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return fail(report, "cannot open %s: %s", path, std::strerror(errno));
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;

  // The whole file in one buffer: its size if the file says it, else read
  // in growing pieces.
  Pool pool{&memory, {}, 0};
  std::size_t capacity = 1 << 16, length = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    long size = std::ftell(file);
    if (size >= 0) capacity = static_cast<std::size_t>(size) + 1;
    std::rewind(file);
  }
  char* buffer = static_cast<char*>(take(pool, capacity + 1, 1));
  for (;;) {
    if (buffer == nullptr) {
      std::fclose(file);
      releaseAll(pool);
      return outOfMemory(report, name, "the file's text", static_cast<long long>(capacity) + 1, 1);
    }
    length += std::fread(buffer + length, 1, capacity - length, file);
    if (length < capacity) break;
    char* larger = static_cast<char*>(take(pool, 2 * capacity + 1, 1));
    if (larger != nullptr) std::memcpy(larger, buffer, length);
    giveBack(pool, buffer);
    buffer = larger;
    capacity *= 2;
  }
  const bool failed = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  if (failed) {
    releaseAll(pool);
    return fail(report, "cannot read %s: %s", path, std::strerror(code));
  }
  if (readBuffer(buffer, length, name, pool, out, report) != 0) return -1;
  giveBack(pool, buffer);
  return 0;
}

void sdpa_release(SdpaProblem* f) {
  if (f == nullptr || f->memory == nullptr) {
    if (f != nullptr) *f = SdpaProblem{};
    return;
  }
  SdpaMemory* m = f->memory;
  m->release(f->sizes);
  m->release(f->c);
  m->release(f->matno);
  m->release(f->block);
  m->release(f->i);
  m->release(f->j);
  m->release(f->value);
  m->release(f->line);
  *f = SdpaProblem{};
}

// ---------------------------------------------------------------------------
// The conversion to the solver's problem

namespace {

struct Triplet {
  int64_t col, row;
  double v;
};

inline bool tripletLess(const Triplet& x, const Triplet& y) {
  return x.col != y.col ? x.col < y.col : x.row < y.row;
}

// Zeroed memory of count entries of size bytes, or null.
void* zeroed(SdpaMemory& memory, long long count, std::size_t size) {
  if (count < 0 || (size != 0 && static_cast<unsigned long long>(count) > SIZE_MAX / size)) return nullptr;
  std::size_t n = static_cast<std::size_t>(count) * size;
  void* p = memory.allocate(n > 0 ? n : 1);
  if (p != nullptr) std::memset(p, 0, n > 0 ? n : 1);
  return p;
}

template <class T>
T* zeroedOf(SdpaMemory& memory, long long count) {
  return static_cast<T*>(zeroed(memory, count, sizeof(T)));
}

// Sorted triplets (column, row, value) into compressed columns of cols
// columns; col_start is zeroed and has cols + 1 entries.
void compress(const Triplet* t, long long n, long long cols, int64_t* colStart, int64_t* rowIndex, double* values) {
  for (long long e = 0; e < n; ++e) {
    ++colStart[t[e].col + 1];
    rowIndex[e] = t[e].row;
    values[e] = t[e].v;
  }
  for (long long c = 0; c < cols; ++c) colStart[c + 1] += colStart[c];
}

// The scratch of the conversion: the entries of each cone together, and
// one triplet array long enough for any cone's or G's entries.
struct ConeOrder {
  long long* start;   // ncones + 1: where each cone's entries start in byCone
  long long* byCone;  // nentries: the non-diagonal blocks' entries, cone by cone
  long long most;     // the most entries of one cone
  long long gnz;      // the nonzero entries of F_1 to F_k in the diagonal blocks
  Triplet* t;
};

// The placement table: each block's cone, or its first row of G, with the
// counts of both; and the copies of the sizes and the costs.
int placeBlocks(const SdpaProblem& f, SdpaMemory& memory, SdpaLmi& s, const Report& report, long long* ncones,
                long long* p) {
  const long long nb = f.nblocks, k = f.k;
  s.nblocks = f.nblocks;
  s.place = zeroedOf<int64_t>(memory, nb);
  s.sizes = zeroedOf<int64_t>(memory, nb);
  s.c = zeroedOf<double>(memory, k);
  s.Ap = zeroedOf<int64_t>(memory, k + 1);
  if (s.place == nullptr || s.sizes == nullptr || s.c == nullptr || s.Ap == nullptr)
    return fail(report, "not enough memory for the problem's %lld blocks and %lld variables", nb, k);
  *ncones = 0;
  *p = 0;
  for (long long b = 0; b < nb; ++b) {
    s.sizes[b] = f.sizes[b];
    if (f.sizes[b] > 0) {
      s.place[b] = (*ncones)++;
    } else {
      s.place[b] = *p;
      *p -= f.sizes[b];
    }
  }
  if (k > 0) std::memcpy(s.c, f.c, sizeof(double) * static_cast<std::size_t>(k));
  return 0;
}

// The arrays of the cones (their pointers, zeroed, so that a failure part
// way releases what was made) and the column starts and right side of G.
int takeConeArrays(SdpaMemory& memory, SdpaLmi& s, const Report& report, long long k, long long ncones,
                   long long p) {
  s.cones = zeroedOf<lmi_cone>(memory, ncones);
  s.M0 = zeroedOf<double*>(memory, ncones);
  s.Fp = zeroedOf<int64_t*>(memory, ncones);
  s.Fi = zeroedOf<int64_t*>(memory, ncones);
  s.Fv = zeroedOf<double*>(memory, ncones);
  s.Gp = zeroedOf<int64_t>(memory, k + 1);
  s.h = zeroedOf<double>(memory, p);
  if (s.cones == nullptr || s.M0 == nullptr || s.Fp == nullptr || s.Fi == nullptr || s.Fv == nullptr ||
      s.Gp == nullptr || s.h == nullptr)
    return fail(report, "not enough memory for the problem's %lld cones and %lld rows", ncones, p);
  s.problem.ncones = static_cast<int32_t>(ncones);
  return 0;
}

// The entries of each cone together (a counting sort by cone), the count
// of the nonzero entries of the diagonal blocks, and the triplet array
// for the largest of them. On a failure nothing of w is left taken.
int orderByCone(const SdpaProblem& f, SdpaMemory& memory, const SdpaLmi& s, ConeOrder& w, const Report& report,
                long long ncones) {
  const long long n = f.nentries;
  w.start = zeroedOf<long long>(memory, ncones + 1);
  w.byCone = zeroedOf<long long>(memory, n);
  if (w.start == nullptr || w.byCone == nullptr) {
    memory.release(w.start);
    memory.release(w.byCone);
    return fail(report, "not enough memory for the order of the %lld entries", n);
  }
  w.gnz = 0;
  for (long long e = 0; e < n; ++e) {
    const long long b = f.block[e] - 1;
    if (f.sizes[b] > 0)
      ++w.start[s.place[b] + 1];
    else if (f.matno[e] > 0 && f.value[e] != 0)
      ++w.gnz;
  }
  w.most = 0;
  for (long long g = 0; g < ncones; ++g) {
    w.most = std::max(w.most, w.start[g + 1]);
    w.start[g + 1] += w.start[g];
  }
  long long* next = zeroedOf<long long>(memory, ncones);
  if (next == nullptr) {
    memory.release(w.start);
    memory.release(w.byCone);
    return fail(report, "not enough memory for the order of the %lld entries", n);
  }
  for (long long g = 0; g < ncones; ++g) next[g] = w.start[g];
  for (long long e = 0; e < n; ++e) {
    const long long b = f.block[e] - 1;
    if (f.sizes[b] > 0) w.byCone[next[s.place[b]]++] = e;
  }
  memory.release(next);
  w.t = zeroedOf<Triplet>(memory, std::max(2 * w.most, w.gnz));
  if (w.t == nullptr) {
    memory.release(w.start);
    memory.release(w.byCone);
    return fail(report, "not enough memory for the %lld entries of a block", std::max(2 * w.most, w.gnz));
  }
  return 0;
}

// Each non-diagonal block as its cone: M0 = -(F_0's block), dense, both
// triangles; column i of F = vec of F_i's block, both triangles, in
// compressed columns with sorted rows, zero values left out.
int fillCones(const SdpaProblem& f, SdpaMemory& memory, SdpaLmi& s, const ConeOrder& w, const Report& report) {
  const long long nb = f.nblocks, k = f.k;
  Triplet* const t = w.t;
  for (long long b = 0; b < nb; ++b) {
    if (f.sizes[b] < 0) continue;
    const long long g = s.place[b], m = f.sizes[b];
    s.M0[g] = zeroedOf<double>(memory, m * m);
    s.Fp[g] = zeroedOf<int64_t>(memory, k + 1);
    if (s.M0[g] == nullptr || s.Fp[g] == nullptr)
      return fail(report, "not enough memory for block %lld (order %lld)", b + 1, m);
    long long nt = 0;
    for (long long a = w.start[g]; a < w.start[g + 1]; ++a) {
      const long long e = w.byCone[a];
      const double v = f.value[e];
      if (v == 0) continue;
      const long long i = f.i[e] - 1, j = f.j[e] - 1;
      if (f.matno[e] == 0) {
        s.M0[g][i + j * m] = -v;
        s.M0[g][j + i * m] = -v;
      } else {
        t[nt++] = Triplet{f.matno[e] - 1, i + j * m, v};
        if (i != j) t[nt++] = Triplet{f.matno[e] - 1, j + i * m, v};
      }
    }
    std::sort(t, t + nt, tripletLess);
    s.Fi[g] = zeroedOf<int64_t>(memory, nt);
    s.Fv[g] = zeroedOf<double>(memory, nt);
    if (s.Fi[g] == nullptr || s.Fv[g] == nullptr)
      return fail(report, "not enough memory for block %lld (%lld entries)", b + 1, nt);
    compress(t, nt, k, s.Fp[g], s.Fi[g], s.Fv[g]);
    lmi_cone& cone = s.cones[g];
    cone.m = static_cast<int32_t>(m);
    cone.M0 = s.M0[g];
    cone.F = lmi_sparse{m * m, k, s.Fp[g], s.Fi[g], s.Fv[g]};
  }
  return 0;
}

// The diagonal blocks: rows of G x <= h, G(r, i) = -F_i(r, r),
// h(r) = -F_0(r, r), zero values left out of G.
int fillRowsOfG(const SdpaProblem& f, SdpaMemory& memory, SdpaLmi& s, const ConeOrder& w, const Report& report) {
  const long long n = f.nentries;
  Triplet* const t = w.t;
  long long nt = 0;
  for (long long e = 0; e < n; ++e) {
    const long long b = f.block[e] - 1;
    if (f.sizes[b] > 0 || f.value[e] == 0) continue;
    const long long row = s.place[b] + f.i[e] - 1;
    if (f.matno[e] == 0)
      s.h[row] = -f.value[e];
    else
      t[nt++] = Triplet{f.matno[e] - 1, row, -f.value[e]};
  }
  std::sort(t, t + nt, tripletLess);
  s.Gi = zeroedOf<int64_t>(memory, nt);
  s.Gv = zeroedOf<double>(memory, nt);
  if (s.Gi == nullptr || s.Gv == nullptr)
    return fail(report, "not enough memory for the %lld entries of the diagonal blocks", nt);
  compress(t, nt, f.k, s.Gp, s.Gi, s.Gv);
  return 0;
}

// The conversion: the placement table, the cones' arrays, the entries by
// cone, then the cones and the rows of G from them; the scratch is given
// back whatever happens, and on success the view is set. A failure leaves
// in s only what sdpa_release_lmi releases.
int convert(const SdpaProblem& f, SdpaMemory& memory, SdpaLmi& s, const Report& report) {
  const long long k = f.k;
  long long ncones = 0, p = 0;
  if (placeBlocks(f, memory, s, report, &ncones, &p) != 0) return -1;
  if (takeConeArrays(memory, s, report, k, ncones, p) != 0) return -1;
  ConeOrder w{};
  if (orderByCone(f, memory, s, w, report, ncones) != 0) return -1;
  int status = fillCones(f, memory, s, w, report);
  if (status == 0) status = fillRowsOfG(f, memory, s, w, report);
  memory.release(w.t);
  memory.release(w.start);
  memory.release(w.byCone);
  if (status != 0) return status;

  lmi_problem& P = s.problem;
  P.V = f.k;
  P.cones = s.cones;
  P.c = s.c;
  P.G = lmi_sparse{p, k, s.Gp, s.Gi, s.Gv};
  P.h = s.h;
  P.A = lmi_sparse{0, k, s.Ap, s.Ap, nullptr};
  P.b = nullptr;
  P.x0 = nullptr;
  return 0;
}

}  // namespace

int sdpa_to_lmi(const SdpaProblem* file, SdpaMemory& memory, SdpaLmi* out, char* error, std::size_t errorSize) {
  const Report report{error, errorSize};
  if (errorSize > 0) error[0] = '\0';
  *out = SdpaLmi{};
  out->memory = &memory;
  if (convert(*file, memory, *out, report) != 0) {
    sdpa_release_lmi(out);
    return -1;
  }
  return 0;
}

void sdpa_release_lmi(SdpaLmi* s) {
  if (s == nullptr) return;
  SdpaMemory* m = s->memory;
  if (m != nullptr) {
    for (long long g = 0; g < s->problem.ncones; ++g) {
      if (s->M0 != nullptr) m->release(s->M0[g]);
      if (s->Fp != nullptr) m->release(s->Fp[g]);
      if (s->Fi != nullptr) m->release(s->Fi[g]);
      if (s->Fv != nullptr) m->release(s->Fv[g]);
    }
    void* arrays[] = {s->cones, s->place, s->sizes, s->c, s->M0, s->Fp, s->Fi, s->Fv, s->Gp, s->Gi, s->Gv, s->h, s->Ap};
    for (void* a : arrays) m->release(a);
  }
  *s = SdpaLmi{};
}
