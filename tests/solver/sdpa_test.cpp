// The SDPA reader (solver/sdpa.h): malformed files and the message each
// gets (the cases of tests/octave/sdpa.tst, whose reader says the same),
// what the grammar accepts, the SDPLIB problems of tests/data/sdplib
// against an independent dense reading, the conversion to lmi_problem, and
// the memory: nothing is left behind by an error, and a failing allocator
// is reported, not followed.
#include "solver/sdpa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// malloc that counts what is live, and can be told to fail the n-th
// allocation from now on.
class CountingMemory final : public SdpaMemory {
 public:
  // Calls are counted only while a failure is armed, because the test on failAt_ comes first and
  // stops calls_++ from running. After failFrom(2) the calls see 0 and 1 and succeed, the third
  // sees 2 and gets null, and so does each later one until failFrom is called again.
  void* allocate(std::size_t bytes) override {
    if (failAt_ >= 0 && calls_++ >= failAt_) return nullptr;
    void* p = std::malloc(bytes);
    if (p != nullptr) live_.insert(p);
    return p;
  }
  // A null pointer is accepted and ignored. Erasing from the set returns 1 for a live block, so a
  // second release of the same pointer, or one this object never gave out, returns 0 and fails the
  // running test.
  void release(void* p) override {
    if (p == nullptr) return;
    EXPECT_EQ(live_.erase(p), 1u) << "released memory it did not allocate";
    std::free(p);
  }
  // Lets n allocations succeed and refuses those after them, so 0 refuses the first. The count
  // restarts here, which makes n relative to this call and not to the object's creation.
  void failFrom(long n) {
    failAt_ = n;
    calls_ = 0;
  }
  std::size_t live() const { return live_.size(); }

 private:
  std::set<void*> live_;
  // A negative failAt_ means no failure is armed, so a fresh object behaves as a plain counting
  // malloc.
  long failAt_ = -1, calls_ = 0;
};

// The message for the text, or "" when it reads; nothing may stay
// allocated after an error.
std::string messageOf(const std::string& text, const char* name = "bad.dat-s") {
  // A fresh allocator for each text, so the live count below belongs to this one read alone.
  CountingMemory memory;
  SdpaProblem f;
  char error[1024];
  // The length is passed on its own and does not come from a terminator, which is what lets the
  // case with an embedded NUL reach the reader whole.
  const int status = sdpa_read_text(text.data(), text.size(), name, memory, &f, error, sizeof error);
  // A text that reads is released here and gives "". Since no expected message is empty, a
  // malformed file that is wrongly accepted then fails the caller's comparison.
  if (status == 0) {
    sdpa_release(&f);
    EXPECT_EQ(memory.live(), 0u);
    return "";
  }
  EXPECT_EQ(status, -1);
  // On this path f is not released by the test, so the count is zero only if the reader itself
  // gave back what it had allocated before it met the error.
  EXPECT_EQ(memory.live(), 0u) << "memory left after: " << error;
  return error;
}

// A read file, released at the end of the scope.
struct Read {
  // The braces give the members defined values before the read, since the destructor hands f to
  // sdpa_release even when the read has failed.
  SdpaProblem f{};
  std::string error;
  explicit Read(const std::string& text, const char* name = "ok.dat-s") {
    char e[1024];
    // error stays empty when the read succeeds. The tests therefore assert that it is "" before
    // they look at the arrays of f.
    if (sdpa_read_text(text.data(), text.size(), name, sdpa_malloc_memory(), &f, e, sizeof e) != 0) error = e;
  }
  ~Read() { sdpa_release(&f); }
};

// The converted form of a read problem, released at the end of the scope. It keeps no reference to
// the SdpaProblem it was made from.
struct Lmi {
  SdpaLmi s{};
  explicit Lmi(const SdpaProblem& f) {
    char e[512];
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and GoogleTest
    // does not allow that in a constructor. A failed conversion is therefore recorded, and the
    // test goes on.
    EXPECT_EQ(sdpa_to_lmi(&f, sdpa_malloc_memory(), &s, e, sizeof e), 0) << e;
  }
  ~Lmi() { sdpa_release_lmi(&s); }
};

const std::string kHead = "2\n1\n2\n1 1\n";
// Written out in digits, with no exponent, so it has the form of an integer and is judged by its
// size. It is a finite double, but its square is not, which the block size case relies on.
const std::string kBig = "1" + std::string(308, '0');  // 1e308

std::string value(const std::string& v) { return kHead + "0 1 1 1 1\n1 1 1 2 " + v + "\n"; }

struct BadCase {
  std::string text;
  std::string message;  // the start of the message
};

// Every refusal: the message names the file and the line, what was found
// and what was expected.
TEST(SdpaReader, RefusesMalformedFilesNamingTheLine) {
  // The size limits can be checked by hand. Order 100000 means 10^10 entries of 8 bytes, or 80 GB,
  // against a limit of 2^27 entries, or 1.07 GB. In the diagonal block of 30000000 the two entries
  // touch rows 1 and 2, leaving 29999998 empty rows against 2 entries. With sizes 3 and -2 the
  // entries touch the first row of each block, so 2 + 1 = 3 rows are empty, again more than 2. A
  // file without entries is refused even for a single row, 1 being more than 0.
  const std::vector<BadCase> cases = {
      {"", "bad.dat-s is empty; expected the number of variables"},
      {"\n  \n\t\n", "bad.dat-s is empty; expected the number of variables"},
      {"\"only\n* comments\n", "bad.dat-s ends after line 2; expected the number of variables"},
      {"2\n1\n", "bad.dat-s ends after line 2; expected the block structure"},
      {"\"c\n2\n1\n2\n", "bad.dat-s ends after line 4; expected the costs"},
      {kHead + "0 1 1 1 1\n1 1 1",
       "bad.dat-s line 6: the entry has 3 of its 5 numbers (matno blkno i j value); the file is truncated"},
      {kHead + "0 1 1 1 1 7\n1 1 1 1 1\n", "bad.dat-s line 5: 6 numbers; an entry has 5 (matno blkno i j value)"},
      {kHead + "0 1 1 1\n1 1 1 1 1\n", "bad.dat-s line 5: 4 numbers; an entry has 5"},
      {"2\n2\n2\n1 1\n", "bad.dat-s line 3: 1 block sizes; line 2 says 2 blocks"},
      {"2\n1\n2\n1 1 1\n", "bad.dat-s line 4: 3 costs; line 1 says 2 variables"},
      {"3\n1\n2\n1 1\n0 1 1 1 1\n", "bad.dat-s lines 4 to 5: 7 costs; line 1 says 3 variables"},
      {"x\n1\n2\n1 1\n", "bad.dat-s line 1: expected the number of variables"},
      {"2\n1\n0\n1 1\n", "bad.dat-s line 3: block size 1 is 0; it must be a nonzero integer"},
      {kHead + "0 1 1 1 1\n1 1 3 1 1\n", "bad.dat-s line 6: i = 3 is outside block 1 (order 2)"},
      {kHead + "1 1 1 5 1\n", "bad.dat-s line 5: j = 5 is outside block 1 (order 2)"},
      {kHead + "3 1 1 1 1\n", "bad.dat-s line 5: matno 3 is out of range; the file has F_0 to F_2"},
      {kHead + "-1 1 1 1 1\n", "bad.dat-s line 5: matno -1 is out of range; the file has F_0 to F_2"},
      {kHead + "1 2 1 1 1\n", "bad.dat-s line 5: blkno 2 is out of range; the file has 1 blocks"},
      {"1\n1\n-2\n1\n1 1 1 2 1\n", "bad.dat-s line 5: entry (1,2) is off the diagonal of block 1, a diagonal block"},
      {kHead + "1 1 1 1 1.5x\n", "bad.dat-s line 5: '1.5x' is not a number"},
      {kHead + "1 1 1 1 abc\n", "bad.dat-s line 5: 'abc' is not a number"},
      {kHead + "1 1 1 1 NaN\n", "bad.dat-s line 5: 'NaN' is not a number"},
      {kHead + "1 1.5 1 1 1\n", "bad.dat-s line 5: matno, blkno, i and j must be integers"},
      {kHead + "1 1 1 2 1\n2 1 1 1 1\n1 1 2 1 3\n",
       "bad.dat-s line 7: repeats the entry (1,2) of block 1 of F_1 given on line 5"},
      // Of several repeated entries, the first in (matno, blkno, i, j) order.
      {kHead + "2 1 1 1 1\n2 1 1 1 1\n1 1 2 2 1\n1 1 2 2 1\n1 1 2 2 1\n",
       "bad.dat-s line 8: repeats the entry (2,2) of block 1 of F_1 given on line 7"},
      {"2\n1\n2\n1 oops\n0 1 1 1 1\n", "bad.dat-s line 4: cost 2, 'oops', is not a number"},
      {"2\n1\n2\n1 1e+\n0 1 1 1 1\n", "bad.dat-s line 4: cost 2, '1e+', is not a number"},
      {"2\n1\n2\n--1 1\n0 1 1 1 1\n", "bad.dat-s line 4: cost 1, '--1', is not a number"},
      {"2\n1\n2\n1 1e5000\n0 1 1 1 1\n", "bad.dat-s line 4: cost 2, 1e5000, is larger than 1e+150 in magnitude"},
      {"2\n1\n2\n1 -2e150\n0 1 1 1 1\n", "bad.dat-s line 4: cost 2, -2e150, is larger than 1e+150"},
      {"3\n1\n2\n1\n2 x\n0 1 1 1 1\n", "bad.dat-s line 5: cost 3, 'x', is not a number"},
      {"2\n1\n2\n1 1 = c\n0 1 1 1 1\n", "bad.dat-s line 4: cost 3, '=', is not a number"},
      {value("--1"), "bad.dat-s line 6: '--1' is not a number"},
      {value("++1"), "bad.dat-s line 6: '++1' is not a number"},
      {value("+-1"), "bad.dat-s line 6: '+-1' is not a number"},
      {value("1e--5"), "bad.dat-s line 6: '1e--5' is not a number"},
      {value("1e"), "bad.dat-s line 6: '1e' is not a number"},
      {value("1e+"), "bad.dat-s line 6: '1e+' is not a number"},
      {value("+"), "bad.dat-s line 6: '+' is not a number"},
      {value("."), "bad.dat-s line 6: '.' is not a number"},
      {value(".e5"), "bad.dat-s line 6: '.e5' is not a number"},
      {value("E5"), "bad.dat-s line 6: 'E5' is not a number"},
      {value("1.2.3"), "bad.dat-s line 6: '1.2.3' is not a number"},
      {value("1e5e5"), "bad.dat-s line 6: '1e5e5' is not a number"},
      {value("1e5.3"), "bad.dat-s line 6: '1e5.3' is not a number"},
      {value("1+2"), "bad.dat-s line 6: '1+2' is not a number"},
      {value("0x1A"), "bad.dat-s line 6: '0x1A' is not a number"},
      {value("1d5"), "bad.dat-s line 6: '1d5' is not a number"},
      {value("-Inf"), "bad.dat-s line 6: '-Inf' is not a number"},
      {value("1,5"), "bad.dat-s line 6: '1,5' is not a number"},
      {value("1e5000"), "bad.dat-s line 6: the value 1e5000 is larger than 1e+150 in magnitude"},
      {value("1e308"), "bad.dat-s line 6: the value 1e308 is larger than 1e+150"},
      {value("-1.5e151"), "bad.dat-s line 6: the value -1.5e151 is larger than 1e+150"},
      {kHead + "0 1 1 1 1\n1 1.0 1 2 1\n", "bad.dat-s line 6: matno, blkno, i and j must be integers; blkno is '1.0'"},
      {kHead + "1 1 1e0 2 1\n", "bad.dat-s line 5: matno, blkno, i and j must be integers; i is '1e0'"},
      {kHead + "1 1 1 -1 1\n", "bad.dat-s line 5: j = -1 is outside block 1 (order 2)"},
      {kHead + "1 1 1 99999999999999999999 1\n", "bad.dat-s line 5: j = 1e+20 is outside block 1 (order 2)"},
      {kHead + "0 1 1 " + kBig + " 1\n", "bad.dat-s line 5: j = 1e+308 is outside block 1 (order 2)"},
      {kHead + "0 1 1 1\v1\n", "bad.dat-s line 5: a vertical tab (character 11) in column 8"},
      {kHead + "0\t1 1 1 1\f\n", "bad.dat-s line 5: a form feed (character 12) in column 10"},
      {"2\n1\f\n2\n1 1\n", "bad.dat-s line 2: a form feed (character 12) in column 2"},
      {"2\n1\n2\r1 1\n0 1 1 1 1\n",
       "bad.dat-s line 3: a carriage return not followed by a line feed (character 13) in column 2; numbers are "
       "separated by blanks and tabs (in the header also by commas and brackets) and lines end in LF or CR LF"},
      {std::string("\"c\0\n", 4) + kHead, "bad.dat-s line 1: a NUL character (character 0) in column 3"},
      {"2\n1\n2\n1 1\x7f\n", "bad.dat-s line 4: a DEL character (character 127) in column 4"},
      {"2\n1\n2\n1 1\x01\n", "bad.dat-s line 4: a control character (character 1) in column 4"},
      {"--1\n1\n2\n1 1\n", "bad.dat-s line 1: expected the number of variables, a non-negative integer; got '--1'"},
      {"2.0 = mDIM\n1\n2\n1 1\n", "bad.dat-s line 1: expected the number of variables, a non-negative integer; got '2.0'"},
      {"2 3 = mDIM\n1\n2\n1 1\n", "bad.dat-s line 1: 2 numbers; expected one, the number of variables"},
      {"2\n0\n2\n1 1\n", "bad.dat-s line 2: expected the number of blocks, a positive integer; got '0'"},
      {"2\n1\n1e5\n1 1\n", "bad.dat-s line 3: block size 1 is 1e5; it must be a nonzero integer"},
      {"2\n2\n2 --1\n1 1\n", "bad.dat-s line 3: block size 2 is --1; it must be a nonzero integer"},
      {"2\n1\n100000\n1 1\n0 1 1 1 1\n",
       "bad.dat-s line 3: the non-diagonal blocks need 80 GB for one dense copy (8 bytes for each of the m^2 entries "
       "of a block of order m; block 1 has order 100000), and reading takes several copies; at most 2^27 entries "
       "(1.07 GB) are read"},
      {"2\n1\n1000000000\n1 1\n", "bad.dat-s line 3: the non-diagonal blocks need 8e+09 GB for one dense copy"},
      {"2\n1\n" + kBig + "\n1 1\n", "bad.dat-s line 3: the non-diagonal blocks need more than 1e+299 GB"},
      {"1\n1\n-30000000\n1\n0 1 1 1 -1\n1 1 2 2 1\n",
       "bad.dat-s line 3: 29999998 rows of the blocks hold no entry (block 1: 29999998 of its 30000000), more than "
       "the 2 entries of the file; a row without entries is zero in every F_i, and at most as many such rows as "
       "entries are read"},
      {"1\n1\n-" + kBig + "\n1\n0 1 1 1 -1\n", "bad.dat-s line 3: 1e+308 rows of the blocks hold no entry"},
      {"1\n2\n3 -2\n1\n0 1 1 1 1\n1 2 1 1 1\n",
       "bad.dat-s line 3: 3 rows of the blocks hold no entry (block 1: 2 of its 3), more than the 2 entries"},
      {"1\n1\n1\n1\n", "bad.dat-s line 3: 1 rows of the blocks hold no entry (block 1: 1 of its 1), more than the 0 entries"},
      // Of a bad number and a line of the wrong length, the earlier line is
      // reported.
      {kHead + "0 1 1 1\n1 1 1 2 x\n", "bad.dat-s line 5: 4 numbers; an entry has 5"},
      {kHead + "0 1 1 1 x\n1 1 1 2\n", "bad.dat-s line 5: 'x' is not a number"},
      {kHead + "1.5e0 -2\nx\n", "bad.dat-s line 5: 2 numbers; an entry has 5"},
  };
  for (const BadCase& c : cases) {
    const std::string got = messageOf(c.text);
    // Cutting the message to the expected length lets a case give only the part it cares about. A
    // message shorter than expected still fails, since substr then returns all of it.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << "for the file\n" << c.text;
  }
}

TEST(SdpaReader, FilesThatCannotBeRead) {
  CountingMemory memory;
  SdpaProblem f;
  char error[512];
  // The blank in the name checks that the path is used and reported as one piece.
  const std::string missing = testing::TempDir() + "no such file.dat-s";
  EXPECT_EQ(sdpa_read_file(missing.c_str(), memory, &f, error, sizeof error), -1);
  EXPECT_EQ(std::string(error), "cannot open " + missing + ": No such file or directory");
  // Opening a folder for reading can succeed on POSIX systems, with the failure showing only at
  // the first read, so this case is separate from the missing file and has its own message.
  const std::string folder = testing::TempDir();
  EXPECT_EQ(sdpa_read_file(folder.c_str(), memory, &f, error, sizeof error), -1);
  EXPECT_EQ(std::string(error), folder + " is a folder; expected an SDPA file");
  EXPECT_EQ(memory.live(), 0u);
  // A short buffer holds the start of the message, terminated.
  char tiny[12];
  EXPECT_EQ(sdpa_read_text("x", 1, "bad.dat-s", memory, &f, tiny, sizeof tiny), -1);
  // Twelve bytes hold eleven characters and the terminator: nine for the name, one blank and the
  // first letter of what follows.
  EXPECT_EQ(std::string(tiny), "bad.dat-s e");
}

// Header syntax the format allows (comments, text after the numbers,
// commas and brackets, costs over several lines), diagonal blocks, entries
// below the diagonal read as their mirror, blank lines anywhere.
TEST(SdpaReader, ReadsTheHeaderSyntaxAndTheEntries) {
  const std::string text =
      "\"a comment\n* another\n2 = mDIM\n2=nBLOCK\n{2, -3}\n(1.0e+00, -2)\n"
      "0 1 1 1 1.0\n0 1 1 2 0.5\n1 1 2 1 2e-1\n\n2 1 2 2 -3\n"
      "0 2 3 3 4\n1 2 1 1 1.5\n2 2 3 3 -1\n  \n";
  Read r(text);
  ASSERT_EQ(r.error, "");
  const SdpaProblem& f = r.f;
  ASSERT_EQ(f.k, 2);
  ASSERT_EQ(f.nblocks, 2);
  EXPECT_EQ(f.sizes[0], 2);
  // The sign is kept in sizes: a negative size marks a diagonal block, and its order is the
  // absolute value.
  EXPECT_EQ(f.sizes[1], -3);
  EXPECT_EQ(f.c[0], 1.0);
  EXPECT_EQ(f.c[1], -2.0);
  ASSERT_EQ(f.nentries, 7);
  // The entry "1 1 2 1 2e-1" on line 9 is (1,2).
  EXPECT_EQ(f.matno[2], 1);
  EXPECT_EQ(f.i[2], 1);
  EXPECT_EQ(f.j[2], 2);
  // Exact equality is right here: 2e-1 and 0.2 are the same decimal number, so both must round to
  // the same double.
  EXPECT_EQ(f.value[2], 0.2);
  EXPECT_EQ(f.line[2], 9);
  EXPECT_EQ(f.line[3], 11);

  // The costs over several lines, with blank lines between: the same.
  std::string wrapped = text;
  // One line becomes three, with a blank one in the middle. The reader has to go on collecting
  // costs until it has both, and only then take the next line as an entry.
  wrapped.replace(wrapped.find("(1.0e+00, -2)"), 13, "1.0e+00\n\n-2");
  Read w(wrapped);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.f.c[1], -2.0);
  EXPECT_EQ(w.f.nentries, 7);
  EXPECT_EQ(w.f.line[0], f.line[0] + 2);

  Lmi l(f);
  const lmi_problem& P = l.s.problem;
  ASSERT_EQ(P.ncones, 1);
  ASSERT_EQ(P.V, 2);
  const lmi_cone& K = P.cones[0];
  ASSERT_EQ(K.m, 2);
  const double M0[4] = {-1, -0.5, -0.5, 0};  // -F_0, both triangles
  for (int a = 0; a < 4; ++a) EXPECT_EQ(K.M0[a], M0[a]) << a;
  // F_1 = [0 .2; .2 0], F_2 = [0 0; 0 -3]: vec positions 1, 2 and 3.
  ASSERT_EQ(K.F.rows, 4);
  ASSERT_EQ(K.F.cols, 2);
  // Compressed columns, one for each variable: column a occupies positions Fp[a] to Fp[a+1] - 1.
  // The matrix is stacked column by column, so (2,1) is at 1, (1,2) at 2 and (2,2) at 3. The
  // single entry 0.2 of the file therefore appears twice, while the diagonal -3 appears once.
  const int64_t Fp[3] = {0, 2, 3}, Fi[3] = {1, 2, 3};
  const double Fv[3] = {0.2, 0.2, -3};
  for (int a = 0; a < 3; ++a) EXPECT_EQ(K.F.col_start[a], Fp[a]);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(K.F.row_index[a], Fi[a]);
    EXPECT_EQ(K.F.values[a], Fv[a]);
  }
  // The diagonal block: -1.5 x1 <= 0, 0 <= 0, x2 <= -4.
  ASSERT_EQ(P.G.rows, 3);
  // The rows say h - G x >= 0 for x_1 F_1 + x_2 F_2 - F_0, so both G and h carry the opposite sign
  // of the file's values. Row 0 turns 1.5 into -1.5, and row 2 turns -1 into 1 and 4 into -4. Row
  // 1 has no entry and stays zero, but still counts as a row.
  const int64_t Gp[3] = {0, 1, 2}, Gi[2] = {0, 2};
  const double Gv[2] = {-1.5, 1}, h[3] = {0, 0, -4};
  for (int a = 0; a < 3; ++a) EXPECT_EQ(P.G.col_start[a], Gp[a]);
  for (int a = 0; a < 2; ++a) {
    EXPECT_EQ(P.G.row_index[a], Gi[a]);
    EXPECT_EQ(P.G.values[a], Gv[a]);
  }
  for (int a = 0; a < 3; ++a) EXPECT_EQ(P.h[a], h[a]);
  EXPECT_EQ(P.A.rows, 0);
  // The column starts must be there even with no rows, since the last of them is read here.
  EXPECT_EQ(P.A.col_start[P.V], 0);
  EXPECT_EQ(l.s.place[0], 0);  // cone 0
  EXPECT_EQ(l.s.place[1], 0);  // row 0
}

// Every token the grammar allows reads as the nearest double; CR LF line
// ends, a final CR, no final line end, tabs and trailing blanks change
// nothing.
TEST(SdpaReader, ReadsEveryNumberOfTheGrammarExactly) {
  // Each token is used both as a cost and as an entry's value, which have separate messages when
  // they are refused. 1e150 is exactly the largest magnitude accepted. 1e-400 is too small for a
  // double and reads as 0, unlike 1e5000, which is refused. 123456789012345678 lies above 2^53, so
  // it has to be rounded.
  const std::vector<std::pair<std::string, double>> tokens = {
      {"1", 1},         {"+3", 3},        {"-0", 0},           {"1.", 1},         {".5", 0.5},
      {"+.5", 0.5},     {"-1.e1", -10},   {"2E-3", 2e-3},      {"1.0e+00", 1},    {"007", 7},
      {"1e150", 1e150}, {"-1e-320", -1e-320}, {"4.9e-324", 4.9e-324}, {"1e-400", 0},
      {"0.1", 0.1},     {"123456789012345678", 123456789012345678.0},
      {"-2.2250738585072014e-308", -2.2250738585072014e-308}, {"9.999999999999999e149", 9.999999999999999e149}};
  const int n = static_cast<int>(tokens.size());
  std::ostringstream s;
  // One diagonal block with a row for each token. Entry a goes to F_(a+1) at (a+1, a+1), so no
  // position repeats and no row is left empty, either of which could have the file refused.
  s << n << " = mDIM\n1=nBLOCK\n{-" << n << "} bLOCKsTRUCT\n";
  for (int a = 0; a < n; ++a) s << (a ? ", " : "") << tokens[a].first;
  s << "\n";
  for (int a = 0; a < n; ++a) s << a + 1 << "\t1 " << a + 1 << " " << a + 1 << "\t" << tokens[a].first << " \n";
  const std::string text = s.str();
  std::string crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // The third variant drops only the last line feed and so ends in a bare carriage return. That is
  // accepted at the end of the text, although the same character in the middle of a file is
  // refused.
  const std::vector<std::string> variants = {text, crlf, crlf.substr(0, crlf.size() - 1),
                                             text.substr(0, text.size() - 1)};
  for (const std::string& t : variants) {
    Read r(t);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.f.k, n);
    ASSERT_EQ(r.f.nentries, n);
    for (int a = 0; a < n; ++a) {
      // Compared without a tolerance: the reader must return the same double as the compiler does
      // for the literal.
      EXPECT_EQ(r.f.c[a], tokens[a].second) << tokens[a].first;
      EXPECT_EQ(r.f.value[a], tokens[a].second) << tokens[a].first;
      // -0 equals 0 under ==, so the comparison above cannot see a lost sign. The sign bit can.
      EXPECT_EQ(std::signbit(r.f.c[a]), tokens[a].first[0] == '-') << tokens[a].first;
    }
  }
}

// An independent reading of a well-formed file: every block of every F_i
// dense, both triangles.
struct Dense {
  // F holds F_0 at index 0, so the matrix of variable i, counted from 0, is at i + 1. Diagonal
  // blocks are stored as full squares too, which lets one formula serve both kinds.
  int k = 0;
  std::vector<int> sizes;
  std::vector<double> c;
  std::vector<std::vector<std::vector<double>>> F;  // F[block][matno] m x m
};

// Does no checking of its own. It expects the four header items on one line each, so costs spread
// over several lines would be misread. It shares no code with the reader under test, so a mistake
// in one is not repeated in the other.
Dense denseRead(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    // Only lines before the first kept one can be comments; after that, each nonblank line is
    // data.
    if (lines.empty() && (line[at] == '"' || line[at] == '*')) continue;
    lines.push_back(line);
  }
  auto clean = [](std::string s) {
    for (char& ch : s)
      if (ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}') ch = ' ';
    return s;
  };
  Dense d;
  // Extraction stops after the integer, so text that follows the number on the line is ignored.
  std::istringstream(clean(lines[0])) >> d.k;
  int nb = 0;
  std::istringstream(clean(lines[1])) >> nb;
  std::istringstream sizes(clean(lines[2]));
  d.sizes.resize(nb);
  for (int& s : d.sizes) sizes >> s;
  std::istringstream costs(clean(lines[3]));
  d.c.resize(d.k);
  for (double& v : d.c) costs >> v;
  d.F.resize(nb);
  for (int b = 0; b < nb; ++b) {
    const int m = std::abs(d.sizes[b]);
    d.F[b].assign(d.k + 1, std::vector<double>(static_cast<std::size_t>(m) * m, 0.0));
  }
  for (std::size_t r = 4; r < lines.size(); ++r) {
    std::istringstream e(lines[r]);
    int mat, blk, i, j;
    double v;
    e >> mat >> blk >> i >> j >> v;
    const int m = std::abs(d.sizes[blk - 1]);
    // Both triangles are written whichever one the file gives. On the diagonal the two assignments
    // hit the same element, so nothing is doubled.
    d.F[blk - 1][mat][(i - 1) + (j - 1) * m] = v;
    d.F[blk - 1][mat][(j - 1) + (i - 1) * m] = v;
  }
  return d;
}

// The SDPLIB problems of the tests: sizes as published, and M(x) =
// M0 + sum x_i F_i of every cone and h - G x at a random point against the
// dense sum x_1 F_1 + ... + x_k F_k - F_0 of the independent reading.
TEST(SdpaReader, ReadsTheSdplibProblems) {
  struct Expect {
    const char* name;
    int k;
    std::vector<int> sizes;
  };
  const std::vector<Expect> problems = {{"control1", 21, {10, 5}},
                                        {"hinf1", 13, {4, 4, 6}},
                                        {"truss1", 6, {2, 2, 2, 2, 2, 2, 1}},
                                        {"theta1", 104, {50}}};
  // The fixed seed repeats the same points from run to run. One generator serves the whole list,
  // so reordering or adding problems changes the points of those that follow.
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  for (const Expect& e : problems) {
    const std::string path = std::string(SDPLIB_DIR) + "/" + e.name + ".dat-s";
    SdpaProblem f;
    char error[512];
    ASSERT_EQ(sdpa_read_file(path.c_str(), sdpa_malloc_memory(), &f, error, sizeof error), 0) << error;
    const Dense d = denseRead(path);
    EXPECT_EQ(f.k, e.k);
    ASSERT_EQ(f.nblocks, static_cast<int>(e.sizes.size()));
    for (int b = 0; b < f.nblocks; ++b) EXPECT_EQ(f.sizes[b], e.sizes[b]) << e.name;
    for (int a = 0; a < f.k; ++a) EXPECT_EQ(f.c[a], d.c[a]) << e.name;
    {
      // The inner scope ends the conversion's life before f is released below.
      Lmi l(f);
      const lmi_problem& P = l.s.problem;
      std::vector<double> x(f.k);
      for (double& v : x) v = normal(random);
      for (int b = 0; b < f.nblocks; ++b) {
        const int m = std::abs(d.sizes[b]);
        std::vector<double> want(static_cast<std::size_t>(m) * m), got(want.size());
        // Starts at 1 and not 0, so that the tolerance does not vanish for a block whose entries
        // are all zero or tiny.
        double scale = 1;
        for (std::size_t a = 0; a < want.size(); ++a) {
          want[a] = -d.F[b][0][a];
          for (int i = 0; i < f.k; ++i) want[a] += x[i] * d.F[b][i + 1][a];
          scale = std::max(scale, std::fabs(want[a]));
        }
        if (d.sizes[b] > 0) {
          // For a positive size, place gives the index of the cone; for a negative one, the first
          // of the block's rows in G and h.
          const lmi_cone& K = P.cones[l.s.place[b]];
          ASSERT_EQ(K.m, m);
          for (std::size_t a = 0; a < got.size(); ++a) got[a] = K.M0[a];
          for (int i = 0; i < f.k; ++i)
            for (int64_t q = K.F.col_start[i]; q < K.F.col_start[i + 1]; ++q) {
              // Row indices must rise strictly within a column, which also rules out duplicates.
              // The first entry of a column is skipped because the one before it belongs to
              // another column.
              if (q > K.F.col_start[i]) {
                EXPECT_LT(K.F.row_index[q - 1], K.F.row_index[q]);
              }
              got[K.F.row_index[q]] += x[i] * K.F.values[q];
            }
        } else {
          // The rows of the block: h - G x, on the diagonal.
          const int64_t r0 = l.s.place[b];
          // Only the diagonal is filled. The other elements of got stay zero and must match the
          // zeros of the dense block.
          for (int r = 0; r < m; ++r) got[r + r * m] = P.h[r0 + r];
          for (int i = 0; i < f.k; ++i)
            for (int64_t q = P.G.col_start[i]; q < P.G.col_start[i + 1]; ++q) {
              // G holds the rows of all diagonal blocks together, so an index is first made
              // relative to this block, and entries outside 0 to m - 1 belong to others.
              const int64_t r = P.G.row_index[q] - r0;
              if (r >= 0 && r < m) got[r + r * m] -= x[i] * P.G.values[q];
            }
        }
        // The allowance grows with the size of the numbers and with the k terms of the sum: for k
        // = 104 and scale 1 it is 1.04e-12.
        for (std::size_t a = 0; a < want.size(); ++a)
          EXPECT_NEAR(got[a], want[a], 1e-14 * scale * f.k) << e.name << " block " << b + 1 << " entry " << a;
      }
    }
    sdpa_release(&f);
  }
}

// Diagonal and non-diagonal blocks interleaved: the cones in file order,
// the diagonal rows block after block; zero values kept in the entries but
// left out of F and G; empty columns.
TEST(SdpaConversion, PlacesConesAndRowsInFileOrder) {
  const std::string text =
      "3\n4\n-2 2 -1 1\n1 2 3\n"
      "1 1 2 2 4\n1 1 1 1 0\n0 3 1 1 7\n2 3 1 1 -5\n"
      "1 2 1 2 1\n1 2 1 1 0\n2 4 1 1 2\n0 2 2 2 3\n";
  Read r(text);
  ASSERT_EQ(r.error, "");
  // All eight entries are counted, including the two whose value is 0. The conversion below is
  // where those two disappear.
  EXPECT_EQ(r.f.nentries, 8);
  Lmi l(r.f);
  const SdpaLmi& s = l.s;
  const lmi_problem& P = s.problem;
  // Cones and rows are numbered separately. Block 1 takes rows 0 and 1, block 2 is cone 0, block 3
  // takes row 2 and block 4 is cone 1. A block of size 1 is a cone and one of size -1 is a row.
  const int64_t place[4] = {0, 0, 2, 1};
  for (int b = 0; b < 4; ++b) EXPECT_EQ(s.place[b], place[b]) << b;
  ASSERT_EQ(P.ncones, 2);
  struct Cone {
    int m;
    std::vector<double> M0;
    std::vector<int64_t> Fp, Fi;
    std::vector<double> Fv;
  };
  // In cone 0 the entry 3 of F_0 at (2,2) becomes -3 in M0, and the 1 of F_1 at (1,2) fills
  // positions 1 and 2. Cone 1 has only the 2 of F_2, so its first column is empty. The third
  // variable has no entries, so the last two column starts are equal in both.
  const Cone want[2] = {{2, {0, 0, 0, -3}, {0, 2, 2, 2}, {1, 2}, {1, 1}}, {1, {0}, {0, 0, 1, 1}, {0}, {2}}};
  for (int g = 0; g < 2; ++g) {
    const lmi_cone& K = P.cones[g];
    ASSERT_EQ(K.m, want[g].m);
    EXPECT_EQ(K.F.rows, want[g].m * want[g].m);
    EXPECT_EQ(K.F.cols, 3);
    EXPECT_EQ(std::vector<double>(K.M0, K.M0 + K.m * K.m), want[g].M0) << g;
    EXPECT_EQ(std::vector<int64_t>(K.F.col_start, K.F.col_start + 4), want[g].Fp) << g;
    EXPECT_EQ(std::vector<int64_t>(K.F.row_index, K.F.row_index + K.F.col_start[3]), want[g].Fi) << g;
    EXPECT_EQ(std::vector<double>(K.F.values, K.F.values + K.F.col_start[3]), want[g].Fv) << g;
  }
  ASSERT_EQ(P.G.rows, 3);
  // The 4 of F_1 in row 2 of block 1 gives -4 in row 1, and the -5 of F_2 in block 3 gives 5 in
  // row 2. The third column is empty, hence the repeated 2.
  EXPECT_EQ(std::vector<int64_t>(P.G.col_start, P.G.col_start + 4), (std::vector<int64_t>{0, 1, 2, 2}));
  EXPECT_EQ(std::vector<int64_t>(P.G.row_index, P.G.row_index + 2), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(std::vector<double>(P.G.values, P.G.values + 2), (std::vector<double>{-4, 5}));
  EXPECT_EQ(std::vector<double>(P.h, P.h + 3), (std::vector<double>{0, 0, -7}));
  EXPECT_EQ(std::vector<double>(P.c, P.c + 3), (std::vector<double>{1, 2, 3}));
}

// Every allocation made to fail in turn: the reader and the conversion
// report it and leave nothing allocated.
TEST(SdpaMemoryUse, AFailingAllocatorIsReportedAndNothingLeaks) {
  std::ifstream in(std::string(SDPLIB_DIR) + "/truss1.dat-s");
  // The extra parentheses round the first iterator are needed: without them the line would declare
  // a function named text.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int failures = 0;
  // No upper bound is needed: each round lets one more allocation through, and the first round in
  // which both steps succeed leaves the loop.
  for (long n = 0;; ++n) {
    CountingMemory memory;
    memory.failFrom(n);
    SdpaProblem f;
    char error[512];
    if (sdpa_read_text(text.data(), text.size(), "truss1.dat-s", memory, &f, error, sizeof error) != 0) {
      EXPECT_NE(std::string(error).find("truss1.dat-s: not enough memory for"), std::string::npos) << error;
      EXPECT_EQ(memory.live(), 0u) << "allocation " << n;
      ++failures;
      continue;
    }
    SdpaLmi s;
    // Uses the same allocator without arming it again, so its count runs on from the reader. Once
    // n is past the reader's allocations, the failures fall in the conversion.
    const int converted = sdpa_to_lmi(&f, memory, &s, error, sizeof error);
    // Released before the result is checked, on both paths. After a failed conversion the live
    // count then shows only what the conversion left, and after a good one s has to be releasable
    // without f.
    sdpa_release(&f);
    if (converted != 0) {
      EXPECT_NE(std::string(error).find("not enough memory for"), std::string::npos) << error;
      EXPECT_EQ(memory.live(), 0u) << "allocation " << n;
      ++failures;
      continue;
    }
    sdpa_release_lmi(&s);
    EXPECT_EQ(memory.live(), 0u);
    break;
  }
  // Each round but the last adds one failure, so this is the number of allocations a full run
  // makes. The bound keeps the test from passing when hardly any allocation goes through the given
  // allocator.
  EXPECT_GT(failures, 10);
}

}  // namespace
