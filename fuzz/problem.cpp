/*
 * Turns fuzz bytes into gateway calls and judges what the calls return. decodeCall splits the
 * bytes into a short header and a body: the body drives the builder of the chosen gateway, which
 * makes inputs whose sizes agree, and the header then selects up to three perturbations that may
 * break that agreement. checkCall runs the call, tests the result against a memory budget and the
 * rules in resultProblem, and where the slot count differs from the gateway's full count repeats
 * the call with all outputs and compares. The order of the reader calls is in effect a file
 * format, since moving or adding one changes what saved inputs decode to.
 */
#include "fuzz/problem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <utility>

#include "detbarrier/inputs.h"

namespace fuzzcall {

using mexhost::Array;
using mexhost::ArrayClass;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ordinary and extreme doubles: the edges of int32 truncation, sizes whose
// squares or products overflow 32 bits, non-finite values, fractions that
// truncate toward zero.
const double kSpecial[] = {
    0.0,     -0.0,        1.0,           -1.0,          0.5,         -0.5,       0.9,         -0.9,
    2.7,     -0.3,        kNaN,          kInf,          -kInf,       1e-300,     DBL_MIN / 4, 1e300,
    -1e300,  DBL_MAX,     2147483647.0,  2147483648.0,  -2147483648.0, -2147483649.0, 4294967296.0, 4294967297.0,
    3e9,     -3e9,        9007199254740992.0, 46341.0,  65536.0,     65537.0,    1e6,         4611686018427387904.0,
    1e20,    -1e20,       4.0,           8.0,           1e-12,       1.0 / 3.0,  -kNaN,       123456789.0};

// perturb relies on the same length when it indexes the table with a % 40.
static_assert(sizeof kSpecial / sizeof kSpecial[0] == 40, "ByteReader::value maps 40 bytes to the table");

// Element cap per array, so that one call stays fast.
constexpr std::size_t kMaxElements = 1 << 14;

// Stand-ins for a count or size entry x: one step off, sign and class edges
// of int32, values that overflow 32-bit products.
double replacementFor(double x, int choice) {
  // Some choices stay close to x and others ignore it. For x = 3, choice 14 gives 3.5, which
  // truncates back to 3, while choice 20 gives 6.
  switch (choice % 24) {
    case 0: return x + 1;
    case 1: return x - 1;
    case 2: return x + 2;
    case 3: return x - 2;
    case 4: return 0;
    case 5: return -1;
    case 6: return kNaN;
    case 7: return kInf;
    case 8: return -kInf;
    case 9: return 2147483648.0;
    case 10: return -2147483649.0;
    case 11: return 2147483647.0;
    case 12: return 3e9;
    case 13: return 0.9;
    case 14: return x + 0.5;
    case 15: return -0.3;
    case 16: return 1e300;
    // The square of 46341 is 2147488281, just above the int32 maximum of 2147483647; the square of
    // 65536 is 2^32, which wraps to 0 in 32 bits.
    case 17: return 46341.0;
    case 18: return 65536.0;
    case 19: return 1073741824.0;
    case 20: return 2 * x;
    case 21: return -x;
    case 22: return x + 7;
    default: return 1e-300;
  }
}

// The chosen pattern decides how much input is consumed: zeros draw no value, the per-element
// pattern draws one for each entry, and the rest draw a single one. Everything decoded later
// shifts accordingly.
Array filled(std::size_t rows, std::size_t cols, ByteReader& r) {
  Array a(rows, cols);
  const std::size_t n = a.size();
  switch (r.below(5)) {
    case 0: break;  // zeros
    case 1: {
      const double v = r.value();
      std::fill(a.re.begin(), a.re.end(), v);
      break;
    }
    case 2:
      for (std::size_t k = 0; k < n; ++k) a.re[k] = r.value();
      break;
    // The off-diagonal part is not symmetric. For 2 x 2 and v = 1 the diagonal is 3, a(0, 1) is
    // 0.25 and a(1, 0) is 0.125, so it matters which triangle a gateway reads.
    case 3: {  // a dominant diagonal: positive definite when square
      const double v = r.value();
      for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < rows; ++i) a(i, j) = i == j ? v + double(rows) : 0.125 * double(i + 2 * j);
      break;
    }
    // The ramp v, 2v, 3v, ... runs in column-major order. As a matrix it has rank at most 2 apart
    // from rounding, so square ones of order 3 and up are singular or nearly so.
    default: {
      const double v = r.value();
      for (std::size_t k = 0; k < n; ++k) a.re[k] = v * double(k + 1);
      break;
    }
  }
  return a;
}

Array vectorOf(const std::vector<double>& v, bool asRow) {
  return asRow ? Array::row(v) : Array::column(v);
}

Array filledVector(std::size_t n, bool asRow, ByteReader& r) {
  Array a = filled(n, 1, r);
  // A single column and a single row store their elements in the same order, so exchanging the
  // dimensions is enough.
  if (asRow) std::swap(a.rows, a.cols);
  return a;
}

// counts must hold rows * cols entries, already in column-major order, because they are passed on
// as they stand.
Array countTable(const std::vector<int>& counts, std::size_t rows, std::size_t cols) {
  std::vector<double> v(counts.begin(), counts.end());
  return Array(rows, cols, std::move(v));
}

// The descriptor [nSym nSkew nRect nScalar, orders, rect rows, rect cols],
// maybe with one element past its end (never read).
Array descriptor(int nSym, int nSkew, int nRect, int nScalar, const std::vector<int>& symOrder,
                 const std::vector<int>& skewOrder, const std::vector<int>& rectRows,
                 const std::vector<int>& rectCols, uint8_t flags) {
  // One symmetric block of order 2 and one 1 x 3 rectangular block give 1 0 1 0 2 1 3. Bit 0 of
  // flags makes the vector a row, bit 1 appends the extra element.
  std::vector<double> d = {double(nSym), double(nSkew), double(nRect), double(nScalar)};
  for (int t : symOrder) d.push_back(t);
  for (int t : skewOrder) d.push_back(t);
  for (int t : rectRows) d.push_back(t);
  for (int t : rectCols) d.push_back(t);
  if (flags & 2) d.push_back(-5.0);
  return vectorOf(d, flags & 1);
}

// Independent entries of a block of order t: for t = 3 a symmetric block has 6, and a skew one has
// 3 because its diagonal is zero.
int symLength(int t) { return t * (t + 1) / 2; }
int skewLength(int t) { return t * (t - 1) / 2; }

std::vector<int> smallValues(int count, int below, ByteReader& r) {
  std::vector<int> v(static_cast<std::size_t>(count));
  for (int& x : v) x = r.below(below);
  return v;
}

std::vector<Array> scalboxProblem(ByteReader& r) {
  const uint8_t flags = r.byte();
  const int nSym = r.below(3), nSkew = r.below(3), nRect = r.below(3), nScalar = r.below(5);
  const auto symOrder = smallValues(nSym, 5, r);
  const auto skewOrder = smallValues(nSkew, 5, r);
  const auto rectRows = smallValues(nRect, 4, r);
  const auto rectCols = smallValues(nRect, 4, r);
  // V is the length of the decision vector that the descriptor implies. One scalar, a symmetric
  // block of order 2 and a 2 x 3 rectangular block give 1 + 3 + 6 = 10.
  int V = nScalar;
  for (int t : symOrder) V += symLength(t);
  for (int t : skewOrder) V += skewLength(t);
  for (int i = 0; i < nRect; ++i) V += rectRows[i] * rectCols[i];
  // d may exceed V by up to two, so the last vector and the square matrix can be larger than the
  // layout needs while still agreeing with each other.
  const std::size_t d = std::size_t(V + r.below(3));
  const bool rows = flags & 4;
  std::vector<Array> in;
  in.push_back(descriptor(nSym, nSkew, nRect, nScalar, symOrder, skewOrder, rectRows, rectCols, flags));
  // Bit 3 of flags makes this vector two elements longer than V.
  in.push_back(filledVector(std::size_t(V) + ((flags & 8) ? 2 : 0), rows, r));
  in.push_back(filledVector(std::size_t(nScalar), rows, r));
  in.push_back(filledVector(std::size_t(nScalar), rows, r));
  in.push_back(filledVector(d, rows, r));
  in.push_back(filled(d, d, r));
  return in;
}

std::vector<Array> hermProblem(ByteReader& r) {
  const uint8_t flags = r.byte();
  // At least one symmetric and one skew block are made, because s and q below must each select an
  // existing one.
  const int nSym = 1 + r.below(3), nSkew = 1 + r.below(3), nRect = r.below(2), nScalar = r.below(3);
  auto symOrder = smallValues(nSym, 5, r);
  auto skewOrder = smallValues(nSkew, 5, r);
  const auto rectRows = smallValues(nRect, 3, r);
  const auto rectCols = smallValues(nRect, 3, r);
  const int s = 1 + r.below(nSym), q = 1 + r.below(nSkew);
  // In three draws out of four the selected skew block takes the order of the selected symmetric
  // block, so the pair fits together; otherwise the orders may differ. This has to come before V
  // is summed, since it changes a skew order.
  if (r.below(4) != 0) skewOrder[std::size_t(q - 1)] = symOrder[std::size_t(s - 1)];
  int V = nScalar;
  for (int t : symOrder) V += symLength(t);
  for (int t : skewOrder) V += skewLength(t);
  for (int i = 0; i < nRect; ++i) V += rectRows[i] * rectCols[i];
  const std::size_t f = std::size_t(V + r.below(3));
  const std::size_t n = std::size_t(symOrder[std::size_t(s - 1)]);
  // With one row more than n, the two matrices have a leading dimension that differs from their
  // order.
  const std::size_t ld = n + std::size_t(r.below(2));
  const bool rows = flags & 4;
  std::vector<Array> in;
  in.push_back(descriptor(nSym, nSkew, nRect, nScalar, symOrder, skewOrder, rectRows, rectCols, flags));
  in.push_back(filledVector(std::size_t(V), rows, r));
  // Bit 3 of flags makes the block number fractional: block 2 is passed as 2.7, which truncates to
  // 2.
  in.push_back(Array::scalar(s + ((flags & 8) ? 0.7 : 0.0)));
  in.push_back(Array::scalar(q));
  in.push_back(filled(ld, n, r));
  in.push_back(filled(ld, n, r));
  in.push_back(filledVector(f, rows, r));
  in.push_back(filled(f, f, r));
  return in;
}

std::vector<Array> detbarrierProblem(ByteReader& r) {
  const uint8_t flags = r.byte();
  const int nSym = r.below(3), nSkew = r.below(3), nRect = r.below(3), nScalar = r.below(3);
  const auto symOrder = smallValues(nSym, 4, r);
  const auto skewOrder = smallValues(nSkew, 4, r);
  const auto rectRows = smallValues(nRect, 4, r);
  const auto rectCols = smallValues(nRect, 4, r);
  // The order m and the count tables are drawn before any coefficient array, as they determine all
  // the array sizes below. An order of 0 is possible and leaves those arrays without elements.
  const std::size_t m = std::size_t(r.below(5));
  const auto symTerms = smallValues(3 * nSym, 3, r);  // column-major nSym x 3
  const auto skewTerms = smallValues(nSkew, 3, r);
  const auto rectTerms = smallValues(nRect, 3, r);
  const auto scalarTerms = smallValues(2 * nScalar, 3, r);  // nScalar x 2

  std::size_t plusRows = 0, minusRows = 0, crossRows = 0, skewRows = 0, rectLeftRows = 0, rectRightRows = 0;
  std::size_t symLen = 0, skewLen = 0, rectLen = 0, nPlus = 0, nMinus = 0;
  for (int i = 0; i < nSym; ++i) {
    const std::size_t t = std::size_t(symOrder[i]);
    // Each term of a block of order t takes t rows, so order 3 with 2 plus terms adds 6. The three
    // counts of block i sit nSym entries apart in symTerms.
    plusRows += t * std::size_t(symTerms[i]);
    minusRows += t * std::size_t(symTerms[nSym + i]);
    crossRows += t * std::size_t(symTerms[2 * nSym + i]);
    symLen += std::size_t(symLength(symOrder[i]));
  }
  for (int i = 0; i < nSkew; ++i) {
    skewRows += std::size_t(skewOrder[i]) * std::size_t(skewTerms[i]);
    skewLen += std::size_t(skewLength(skewOrder[i]));
  }
  for (int i = 0; i < nRect; ++i) {
    rectLeftRows += std::size_t(rectRows[i]) * std::size_t(rectTerms[i]);
    rectRightRows += std::size_t(rectCols[i]) * std::size_t(rectTerms[i]);
    rectLen += std::size_t(rectRows[i]) * std::size_t(rectCols[i]);
  }
  for (int i = 0; i < nScalar; ++i) {
    nPlus += std::size_t(scalarTerms[i]);
    nMinus += std::size_t(scalarTerms[nScalar + i]);
  }
  const bool rows = flags & 4;

  // Filled in input order: the reader's bytes are consumed in this order, so
  // that the saved corpus keeps decoding to the same calls.
  using namespace barrier;
  // Given its full size at once: the references plus, minus and factors taken below would dangle
  // if the vector had to grow.
  std::vector<Array> in(kDetInputCount);
  in[kLayout] = descriptor(nSym, nSkew, nRect, nScalar, symOrder, skewOrder, rectRows, rectCols, flags);
  in[kSymTerms] = countTable(symTerms, std::size_t(nSym), 3);
  in[kSymPlus] = filled(plusRows, m, r);
  in[kSymMinus] = filled(minusRows, m, r);
  in[kSymCrossLeft] = filled(crossRows, m, r);
  in[kSymCrossRight] = filled(crossRows, m, r);
  in[kSymValues] = filledVector(symLen, rows, r);
  in[kSkewTerms] = countTable(skewTerms, std::size_t(nSkew), 1);
  in[kSkewLeft] = filled(skewRows, m, r);
  in[kSkewRight] = filled(skewRows, m, r);
  in[kSkewValues] = filledVector(skewLen, rows, r);
  in[kRectTerms] = countTable(rectTerms, std::size_t(nRect), 1);
  in[kRectLeft] = filled(rectLeftRows, m, r);
  in[kRectRight] = filled(rectRightRows, m, r);
  in[kRectValues] = filledVector(rectLen, rows, r);
  in[kScalarTerms] = countTable(scalarTerms, std::size_t(nScalar), 2);
  const Array& plus = in[kScalarPlus] = filled(m, nPlus, r);
  const Array& minus = in[kScalarMinus] = filled(m, nMinus, r);
  in[kScalarValues] = filledVector(std::size_t(nScalar), rows, r);
  // The plus columns followed by the minus columns. Storage is column-major, so the minus part
  // starts plus.size() elements in: for m = 2 and one plus column, at element 2. factorsT is the
  // exact transpose, so the two inputs agree until a perturbation touches one of them.
  Array& factors = in[kScalarFactors] = Array(m, nPlus + nMinus);
  std::copy(plus.re.begin(), plus.re.end(), factors.re.begin());
  std::copy(minus.re.begin(), minus.re.end(), factors.re.begin() + std::ptrdiff_t(plus.size()));
  Array& factorsT = in[kScalarFactorsT] = Array(factors.cols, m);
  for (std::size_t j = 0; j < factors.cols; ++j)
    for (std::size_t i = 0; i < m; ++i) factorsT(j, i) = factors(i, j);
  in[kConstTerm] = filled(m, m, r);
  // Normally 0 or 1; bit 3 of flags lets it be any decoded double, including NaN and infinities.
  const double valueOnly = (flags & 8) ? r.value() : double(r.below(2));
  in[kMode] = Array::row({valueOnly, double(r.below(2))});
  return in;
}

// The array with new dimensions: the common leading part keeps its values,
// new entries are 1.
Array reshaped(const Array& a, std::size_t rows, std::size_t cols) {
  Array b(rows, cols);
  std::fill(b.re.begin(), b.re.end(), 1.0);
  // The size test also avoids stepping through billions of empty columns when the array is 0 x h
  // with a huge h.
  if (b.size() > 0 && a.size() > 0) {
    for (std::size_t j = 0; j < std::min(cols, a.cols); ++j)
      for (std::size_t i = 0; i < std::min(rows, a.rows); ++i) b(i, j) = a(i, j);
  }
  b.cls = a.cls;
  b.sparse = a.sparse;
  b.complex = a.complex;
  // Imaginary parts are not carried over but reset, which keeps im as long as the new re.
  if (b.complex) b.im.assign(b.size(), 0.5);
  return b;
}

std::size_t stepped(std::size_t n, int a) {
  static const int kDelta[4] = {-1, 1, -2, 2};
  const int d = kDelta[a % 4];
  // Steps stop at the ends of the range instead of wrapping: 1 with step -2 gives 0, and a size
  // too close to the maximum for a step up is returned unchanged.
  if (d < 0) return n < std::size_t(-d) ? 0 : n - std::size_t(-d);
  return n > ~std::size_t(0) - std::size_t(d) ? n : n + std::size_t(d);
}

bool fits(std::size_t rows, std::size_t cols) {
  // Both dimensions are bounded first, so their product is at most 2^28 and cannot wrap even in a
  // 32-bit size_t.
  return rows <= kMaxElements && cols <= kMaxElements && rows * cols <= kMaxElements;
}

void perturb(std::vector<Array>& in, int inputCount, uint8_t kind, uint8_t target, uint8_t a, uint8_t b) {
  // An earlier perturbation of kind 11 can leave the list empty, and target % 0 would be
  // undefined.
  if (in.empty()) return;
  Array& x = in[target % in.size()];
  switch (kind % 16) {
    // Five of the sixteen kinds replace an element, which makes this the most frequent change.
    // Perturbations act on the list as the previous ones left it, so target may pick a different
    // input than it would have at first.
    case 0: case 1: case 2: case 3: case 4:  // one element replaced
      if (x.size() > 0) {
        double& v = x.re[b % x.size()];
        v = replacementFor(v, a);
      }
      break;
    case 5: case 7:
      if (fits(stepped(x.rows, a), x.cols)) x = reshaped(x, stepped(x.rows, a), x.cols);
      break;
    case 6:
      if (fits(x.rows, stepped(x.cols, a))) x = reshaped(x, x.rows, stepped(x.cols, a));
      break;
    case 8:  // emptied: 0 x 0, rows x 0 or 0 x cols
      switch (a % 3) {
        case 0: x = reshaped(x, 0, 0); break;
        case 1: x = reshaped(x, x.rows, 0); break;
        default: x = reshaped(x, 0, x.cols); break;
      }
      break;
    case 9: {  // transposed
      // reshaped supplies the swapped dimensions and carries the class, sparse and complex marks
      // over; the values it fills in are then overwritten.
      Array t = reshaped(x, x.cols, x.rows);
      // Without the test on x.rows, a 0 x h array from kind 12 would run the outer loop over all h
      // empty columns.
      for (std::size_t j = 0; j < x.cols && x.rows > 0; ++j)
        for (std::size_t i = 0; i < x.rows; ++i) t(j, i) = x(i, j);
      x = std::move(t);
      break;
    }
    case 10:
      switch (a % 6) {
        case 0: x.cls = ArrayClass::Int32; break;
        case 1: x.cls = ArrayClass::Logical; break;
        case 2: x.cls = ArrayClass::Char; break;
        case 3: x.cls = ArrayClass::Cell; break;
        case 4: x.complex = true; x.im.assign(x.size(), 0.5); break;
        default: x.sparse = true; break;
      }
      break;
    case 11:  // fewer inputs, or extra ones
      // An odd a appends one to three inputs, first the scalar 42 and then 0 x 0 arrays. An even a
      // resizes the list to target % inputCount entries, which is below the number the gateway
      // takes.
      if (a & 1) {
        for (int k = 0; k <= b % 3; ++k) in.push_back(k == 0 ? Array::scalar(42) : Array(0, 0));
      } else {
        in.resize(std::size_t(target % inputCount));
      }
      break;
    case 12: {  // huge dimensions, no elements
      // The other dimension is 0, so the array claims a huge size without needing any storage.
      const std::size_t h = hugeDimension(a);
      Array e = (b & 1) ? Array(0, h) : Array(h, 0);
      e.cls = x.cls;
      e.sparse = x.sparse;
      e.complex = x.complex;
      x = std::move(e);
      break;
    }
    case 13:
      // When both indices name the same input, the call stays as it was.
      std::swap(x, in[a % in.size()]);
      break;
    case 14:
      x = Array::scalar(kSpecial[a % 40]);
      break;
    default:  // grown
      if (fits(2 * x.rows + 1, x.cols + (b & 1))) x = reshaped(x, 2 * x.rows + 1, x.cols + (b & 1));
      break;
  }
}

// Only the start of the message is compared, so a gateway message that mentions a host function
// further on is not taken for a host failure.
bool isHostInternal(const std::string& message) {
  static const char* const kPrefixes[] = {"mxGetPr:", "mxGetM:", "mxGetN:", "mxCreateDoubleMatrix:", "mxCalloc:",
                                          "mxFree:", "mxDestroyArray:", "mexCallMATLAB:", "/:", "\\:", "':",
                                          "*:", "inv:", "the call ended with", "output slot "};
  for (const char* p : kPrefixes) {
    if (message.compare(0, std::strlen(p), p) == 0) return true;
  }
  return false;
}

// Comparing bytes lets identical NaNs count as equal and tells 0.0 from -0.0, where == would do
// the opposite. The empty case is handled apart, so memcmp is not given the data pointer of an
// empty array.
bool sameBits(const Array& a, const Array& b) {
  return a.rows == b.rows && a.cols == b.cols && a.re.size() == b.re.size() &&
         (a.re.empty() || std::memcmp(a.re.data(), b.re.data(), a.re.size() * sizeof(double)) == 0);
}

// The violations of a single call's result, "" when none.
std::string resultProblem(Gateway g, const mexhost::CallResult& r, std::size_t budget) {
  const std::string prefix = std::string(gatewayName(g)) + ": ";
  if (r.wroteBeyondSlots) return "an output was stored past the " + std::to_string(r.slots) + " provided slots";
  if (r.peakBytes > budget)
    return "the call held " + std::to_string(r.peakBytes) + " bytes at once; its inputs justify at most " +
           std::to_string(budget);
  if (r.failed) {
    // A failure is acceptable only if it carries the gateway's name and some text after it; the
    // bare prefix is rejected too.
    if (r.error.compare(0, prefix.size(), prefix) != 0 || r.error.size() == prefix.size())
      return "the error does not read \"" + prefix + "<message>\": " + r.error;
    if (isHostInternal(r.error.substr(prefix.size())))
      return "the call reached a host operation it should have prevented: " + r.error;
    return "";
  }
  const int outs = gatewayOutputs(g);
  for (int k = 0; k < r.slots; ++k) {
    const bool expected = k < outs;
    // Outputs 3 and 4 of detbarrier may stay unfilled, and the test after the loop then requires
    // that both or neither are set. Slots beyond the gateway's own outputs must stay empty.
    const bool optional = g == Gateway::Detbarrier && k >= 2 && k < outs;
    if (!optional && r.filled[std::size_t(k)] != expected)
      return "slot " + std::to_string(k + 1) + (expected ? " was not filled" : " was filled");
    if (r.filled[std::size_t(k)]) {
      const Array& o = r.outputs[std::size_t(k)];
      if (o.cls != ArrayClass::Double || o.complex || o.sparse)
        return "output " + std::to_string(k + 1) + " is not a real full double array";
    }
  }
  if (g == Gateway::Detbarrier && r.slots >= 4 && r.filled[2] != r.filled[3])
    return "detbarrier filled one of the gradient and the Hessian without the other";
  return "";
}

}  // namespace

double ByteReader::value() {
  const uint8_t b = byte();
  // Small bytes give eighths from -12.5 to 12.375, with byte 100 as 0 and byte 108 as 1. Bytes 200
  // to 239 select from kSpecial, and from 240 on the next eight bytes are the bits of an arbitrary
  // double.
  if (b < 200) return (double(b) - 100.0) / 8.0;
  if (b < 240) return kSpecial[b - 200];
  uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= uint64_t(byte()) << (8 * k);  // little-endian, as struct.pack("<d")
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

const char* gatewayName(Gateway g) {
  switch (g) {
    case Gateway::Scalbox: return "scalbox";
    case Gateway::Hermceil: return "hermceil";
    case Gateway::Hermfloor: return "hermfloor";
    case Gateway::Detbarrier: return "detbarrier";
  }
  return "";
}

// These numbers must match what the problem builders produce, since perturb uses them to shorten
// an input list.
int gatewayInputs(Gateway g) {
  switch (g) {
    case Gateway::Scalbox: return 6;
    case Gateway::Detbarrier: return barrier::kDetInputCount;
    default: return 8;
  }
}

int gatewayOutputs(Gateway g) { return g == Gateway::Scalbox ? 5 : 4; }

// On an unknown name *g is not written, so callers must test the result before using it.
bool gatewayFromName(const std::string& name, Gateway* g) {
  for (Gateway c : {Gateway::Scalbox, Gateway::Hermceil, Gateway::Hermfloor, Gateway::Detbarrier}) {
    if (name == gatewayName(c)) {
      *g = c;
      return true;
    }
  }
  return false;
}

Call decodeCall(Gateway g, const uint8_t* data, std::size_t size) {
  // The header has its own reader, so the number of bytes a problem consumes cannot shift the
  // perturbations. Inputs of 14 bytes or fewer leave the body empty.
  ByteReader header(data, std::min<std::size_t>(size, 14));
  ByteReader body(size > 14 ? data + 14 : data, size > 14 ? size - 14 : 0);
  Call call;
  // Up to 7 slots are requested, more than any gateway has outputs, so calls with surplus slots
  // occur as well.
  call.nOut = header.below(8);
  const int perturbations = header.below(4);
  switch (g) {
    case Gateway::Scalbox: call.inputs = scalboxProblem(body); break;
    case Gateway::Detbarrier: call.inputs = detbarrierProblem(body); break;
    default: call.inputs = hermProblem(body); break;
  }
  for (int k = 0; k < 3; ++k) {
    // The four declarators are evaluated from left to right, which fixes the role of each byte. As
    // arguments of one function call, the reads would have no specified order.
    const uint8_t kind = header.byte(), target = header.byte(), a = header.byte(), b = header.byte();
    if (k < perturbations) perturb(call.inputs, gatewayInputs(g), kind, target, a, b);
  }
  // The host reads the values where they are, so no spare capacity may hide
  // a read past the last element from AddressSanitizer.
  for (Array& x : call.inputs) {
    x.re = mexhost::Values(x.re.begin(), x.re.end());
    x.im = mexhost::Values(x.im.begin(), x.im.end());
  }
  return call;
}

std::size_t hugeDimension(unsigned k) {
  static const unsigned long long kHuge[6] = {2147483648ULL, 2147483647ULL, 4294967296ULL, 4294967297ULL,
                                              9223372036854775808ULL, ~0ULL};
  const unsigned long long h = kHuge[k % 6];
  // Where size_t has 32 bits, larger entries become SIZE_MAX; a plain conversion would turn
  // 4294967297 into 1.
  return h < SIZE_MAX ? static_cast<std::size_t>(h) : SIZE_MAX;
}

// Every output and work array of the four deliverables is at most quadratic
// in the sizes its inputs spell out (the largest, the Hessian and the Gram
// matrices, have rows and columns bounded by input lengths). Computed in
// 64 bits, where it fits below e = 2^28, and capped at SIZE_MAX: in a 32-bit
// size_t, 256 e^2 would wrap from e = 4096 on.
std::size_t memoryBudget(std::size_t elements) {
  const unsigned long long e = elements;
  if (e >= (1ULL << 28)) return SIZE_MAX;
  // For 100 elements this is 1048576 + 2560000 = 3608576 bytes. The constant part leaves room for
  // calls with few or no elements.
  const unsigned long long budget = (1ULL << 20) + 256 * e * e;
  return budget < SIZE_MAX ? static_cast<std::size_t>(budget) : SIZE_MAX;
}

std::string checkCall(const mexhost::Deliverable& d, Gateway g, const Call& call) {
  std::size_t elements = 0;
  // Elements are counted, not dimensions, so a 0 x h array adds nothing to the budget however
  // large h is.
  for (const Array& a : call.inputs) elements += a.size();
  const std::size_t budget = memoryBudget(elements);
  const mexhost::CallResult first = d.call(call.nOut, call.inputs);
  std::string problem = resultProblem(g, first, budget);
  if (!problem.empty()) return problem;

  const int all = gatewayOutputs(g);
  // The first call already used the full number of slots, so there is nothing to compare it with.
  if (first.slots == all) return "";
  const mexhost::CallResult full = d.call(all, call.inputs);
  problem = resultProblem(g, full, budget);
  if (!problem.empty()) return "with " + std::to_string(all) + " outputs: " + problem;
  // Slots beyond the gateway's outputs must affect neither success nor the error text.
  if (first.slots > all && (first.failed != full.failed || first.error != full.error))
    return "surplus output slots changed the outcome: \"" + first.error + "\" against \"" + full.error + "\"";
  // The reverse is accepted: with fewer slots a call may succeed although the full one fails, as
  // less is asked of it.
  if (first.failed && !full.failed)
    return "the call failed with " + std::to_string(first.slots) + " slots but not with all: " + first.error;
  if (full.failed) return "";
  // Outputs present in both calls must agree bit for bit: for detbarrier called with 2 slots,
  // outputs 1 and 2 are compared with those of the 4-slot call.
  for (int k = 0; k < std::min(first.slots, all); ++k) {
    const std::size_t i = std::size_t(k);
    if (first.filled[i] != full.filled[i] || (first.filled[i] && !sameBits(first.outputs[i], full.outputs[i])))
      return "output " + std::to_string(k + 1) + " differs between " + std::to_string(first.slots) + " and " +
             std::to_string(all) + " slots";
  }
  return "";
}

std::string describeCall(const Call& call) {
  std::ostringstream s;
  // Seventeen significant digits identify a double uniquely, so printed finite values can be
  // copied into a reproducer without loss.
  s.precision(17);
  s << "nOut = " << call.nOut << ", " << call.inputs.size() << " inputs\n";
  // Indexed by the numeric value of the class, so the names must follow the order of the
  // ArrayClass enumerators.
  static const char* const kClass[] = {"double", "int32", "logical", "char", "cell"};
  for (std::size_t k = 0; k < call.inputs.size(); ++k) {
    const Array& a = call.inputs[k];
    s << "  in " << k + 1 << ": " << a.rows << " x " << a.cols << " " << kClass[int(a.cls)]
      << (a.complex ? " complex" : "") << (a.sparse ? " sparse" : "");
    // Up to 64 elements are listed in storage order, column by column. Larger arrays show just
    // their first element, and empty ones only their dimensions.
    if (a.size() > 0 && a.size() <= 64) {
      s << " [";
      for (std::size_t i = 0; i < a.size(); ++i) s << (i ? " " : "") << a.re[i];
      s << "]";
    } else if (a.size() > 64) {
      s << " [" << a.re[0] << " ... ]";
    }
    s << "\n";
  }
  return s.str();
}

}  // namespace fuzzcall
