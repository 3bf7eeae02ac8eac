#include "detbarrier/cross_hessian.h"

#include "detbarrier/hessian_tiles.h"

namespace barrier {

using detail::addCrossHessian;
using detail::RectWalker;
using detail::ScalarWalker;
using detail::SkewWalker;
using detail::SymWalker;

void symSkewHessian(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                    double* hessian, int32_t ldHessian, int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SymWalker(layout, counts), SkewWalker(layout, counts), columnBegin,
                  columnEnd);
}

void symRectHessian(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                    double* hessian, int32_t ldHessian, int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SymWalker(layout, counts), RectWalker(layout, counts), columnBegin,
                  columnEnd);
}

void symScalarHessian(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                      double* hessian, int32_t ldHessian, int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SymWalker(layout, counts), ScalarWalker(layout, counts), columnBegin,
                  columnEnd);
}

void skewRectHessian(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SkewWalker(layout, counts), RectWalker(layout, counts), columnBegin,
                  columnEnd);
}

void skewScalarHessian(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                       double* hessian, int32_t ldHessian, int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SkewWalker(layout, counts), ScalarWalker(layout, counts), columnBegin,
                  columnEnd);
}

void rectScalarHessian(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                       double* hessian, int32_t ldHessian, int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, RectWalker(layout, counts), ScalarWalker(layout, counts), columnBegin,
                  columnEnd);
}

}  // namespace barrier
