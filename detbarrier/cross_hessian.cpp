#include "detbarrier/cross_hessian.h"

#include "detbarrier/kind_rows_internal.h"

namespace barrier {

using detail::addCrossHessian;
using detail::RectWalker;
using detail::ScalarWalker;
using detail::SkewWalker;
using detail::SymWalker;

void symSkewHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSym,
                    const int32_t* symOrder, const int32_t* symPlusCount, const int32_t* symMinusCount,
                    const int32_t* symCrossCount, int32_t nSkew, const int32_t* skewOrder,
                    const int32_t* skewTermCount, int32_t symOffset, int32_t skewOffset,
                    int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian,
                  SymWalker(nSym, symOrder, symPlusCount, symMinusCount, symCrossCount, symOffset),
                  SkewWalker(nSkew, skewOrder, skewTermCount, skewOffset), columnBegin, columnEnd);
}

void symRectHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSym,
                    const int32_t* symOrder, const int32_t* symPlusCount, const int32_t* symMinusCount,
                    const int32_t* symCrossCount, int32_t nRect, const int32_t* rectDims,
                    const int32_t* rectTermCount, int32_t symOffset, int32_t rectOffset,
                    int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian,
                  SymWalker(nSym, symOrder, symPlusCount, symMinusCount, symCrossCount, symOffset),
                  RectWalker(nRect, rectDims, rectTermCount, rectOffset), columnBegin, columnEnd);
}

void symScalarHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSym,
                      const int32_t* symOrder, const int32_t* symPlusCount, const int32_t* symMinusCount,
                      const int32_t* symCrossCount, int32_t nScalar, const int32_t* scalarPlusCount,
                      const int32_t* scalarMinusCount, int32_t symOffset, int32_t scalarOffset,
                    int32_t columnBegin, int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian,
                  SymWalker(nSym, symOrder, symPlusCount, symMinusCount, symCrossCount, symOffset),
                  ScalarWalker(nScalar, scalarPlusCount, scalarMinusCount, scalarOffset), columnBegin, columnEnd);
}

void skewRectHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSkew,
                     const int32_t* skewOrder, const int32_t* skewTermCount, int32_t nRect,
                     const int32_t* rectDims, const int32_t* rectTermCount, int32_t skewOffset,
                     int32_t rectOffset, int32_t columnBegin,
                     int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SkewWalker(nSkew, skewOrder, skewTermCount, skewOffset),
                  RectWalker(nRect, rectDims, rectTermCount, rectOffset), columnBegin, columnEnd);
}

void skewScalarHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSkew,
                       const int32_t* skewOrder, const int32_t* skewTermCount, int32_t nScalar,
                       const int32_t* scalarPlusCount, const int32_t* scalarMinusCount, int32_t skewOffset,
                       int32_t scalarOffset, int32_t columnBegin,
                     int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, SkewWalker(nSkew, skewOrder, skewTermCount, skewOffset),
                  ScalarWalker(nScalar, scalarPlusCount, scalarMinusCount, scalarOffset), columnBegin, columnEnd);
}

void rectScalarHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nRect,
                       const int32_t* rectDims, const int32_t* rectTermCount, int32_t nScalar,
                       const int32_t* scalarPlusCount, const int32_t* scalarMinusCount, int32_t rectOffset,
                       int32_t scalarOffset, int32_t columnBegin,
                     int32_t columnEnd) {
  addCrossHessian(gram, ldGram, hessian, ldHessian, RectWalker(nRect, rectDims, rectTermCount, rectOffset),
                  ScalarWalker(nScalar, scalarPlusCount, scalarMinusCount, scalarOffset), columnBegin, columnEnd);
}

}  // namespace barrier
