// The hosts of the iteration (CoreHost, ipm_base.h): the Newton matrices of
// the cones from the kernels' tables, and the wrappers the drivers put
// around it for a subset of the variables and for the margin problem.
#ifndef SOLVER_IPM_HOSTS_H
#define SOLVER_IPM_HOSTS_H

#include <cstddef>
#include <new>

#include "parallel/threads.h"
#include "detbarrier/newton_matrix.h"
#include "solver/cone_forms.h"
#include "solver/ipm_base.h"
#include "solver/ipm_cones.h"

namespace lmisolve {
namespace ipm {

// The Newton matrices from the kernels' tables of every cone: the tables
// the cone carries, or those derived from its coefficients (cone_forms.h),
// derived once, when the host is made.
class KernelHost final : public CoreHost {
 public:
  KernelHost(Host& host, const Problem& P) : host_(host), cones_(P.cones) {
    threads_ = P.threads > 0 ? P.threads : barrier::configuredThreads();
    const std::size_t n = static_cast<std::size_t>(cones_ > 0 ? cones_ : 1);
    form_ = static_cast<const barrier::KernelCone**>(host_.allocate(sizeof(void*) * n));
    own_ = static_cast<barrier::KernelCone*>(host_.allocate(sizeof(barrier::KernelCone) * n));
    blocks_ = static_cast<void**>(host_.allocate(sizeof(void*) * 2 * n));
    std::size_t scratch = 0;
    for (int g = 0; g < cones_; ++g) {
      const Cone& c = P.cone[g];
      form_[g] = nullptr;
      blocks_[2 * g] = blocks_[2 * g + 1] = nullptr;
      if (c.kernel != nullptr) {
        form_[g] = c.kernel;
      } else if (prefersSparseNewton(c, P.V)) {
        continue;  // the iteration forms its Newton matrix
      } else {
        new (own_ + g) barrier::KernelCone();
        if (!scalarForm(c, P.V, host_, own_[g], blocks_ + 2 * g)) {
          failed_ = true;
          return;
        }
        form_[g] = own_ + g;
      }
      const std::size_t need = barrier::newtonScratchLength(*form_[g]);
      scratch = need > scratch ? need : scratch;
    }
    scratch_ = static_cast<double*>(host_.allocate(sizeof(double) * (scratch > 0 ? scratch : 1)));
  }
  KernelHost(const KernelHost&) = delete;
  KernelHost& operator=(const KernelHost&) = delete;
  // Whether a coefficient's eigenvalue decomposition failed.
  bool failed() const { return failed_; }
  // Hands back what it took; called before the caller's memory goes.
  void releaseAll() {
    for (int g = 0; g < 2 * cones_; ++g)
      if (blocks_[g] != nullptr) host_.release(blocks_[g]);
    if (scratch_ != nullptr) host_.release(scratch_);
    host_.release(blocks_);
    host_.release(own_);
    host_.release(form_);
  }
  void* allocate(std::size_t bytes) override { return host_.allocate(bytes); }
  void release(void* p) override { host_.release(p); }
  void print(const char* line) override { host_.print(line); }
  double seconds() override { return host_.seconds(); }
  void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) override {
    barrier::addNewtonMatrix(*form_[g], Ri, scratch_, H, ldH, threads_);
  }
  bool hasNewtonMatrix(int g) const override { return form_[g] != nullptr; }

 private:
  Host& host_;
  int cones_;
  int threads_ = 1;
  bool failed_ = false;
  const barrier::KernelCone** form_ = nullptr;
  barrier::KernelCone* own_ = nullptr;
  void** blocks_ = nullptr;
  double* scratch_ = nullptr;
};

// A host that hands everything but the Newton matrices to another.
class ForwardingHost : public CoreHost {
 public:
  void* allocate(std::size_t bytes) override { return inner_.allocate(bytes); }
  void release(void* p) override { inner_.release(p); }
  void print(const char* line) override { inner_.print(line); }
  double seconds() override { return inner_.seconds(); }
  bool hasNewtonMatrix(int g) const override { return inner_.hasNewtonMatrix(g); }

 protected:
  explicit ForwardingHost(CoreHost& inner) : inner_(inner) {}
  CoreHost& inner_;
};

// The host of a problem whose variables are a subset of the host's own:
// each Newton matrix is the host's, cut to the kept rows and columns.
class SubsetHost final : public ForwardingHost {
 public:
  SubsetHost(CoreHost& inner, int V, const bool* keep, int kept) : ForwardingHost(inner), V_(V), kept_(kept) {
    index_ = static_cast<int*>(inner_.allocate(sizeof(int) * static_cast<std::size_t>(kept > 0 ? kept : 1)));
    int at = 0;
    for (int j = 0; j < V; ++j)
      if (keep[j]) index_[at++] = j;
  }
  SubsetHost(const SubsetHost&) = delete;
  SubsetHost& operator=(const SubsetHost&) = delete;
  // Hands back what it took; called before the caller's arena goes.
  void releaseAll() {
    if (full_ != nullptr) inner_.release(full_);
    inner_.release(index_);
  }
  void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) override {
    const std::size_t VV = static_cast<std::size_t>(V_) * V_;
    if (full_ == nullptr) full_ = static_cast<double*>(inner_.allocate(sizeof(double) * (VV > 0 ? VV : 1)));
    zero(static_cast<int>(VV), full_);
    inner_.addNewtonMatrix(g, Ri, full_, V_);
    for (int j = 0; j < kept_; ++j)
      for (int i = 0; i <= j; ++i)
        H[i + static_cast<std::size_t>(j) * ldH] += full_[index_[i] + static_cast<std::size_t>(index_[j]) * V_];
  }

 private:
  int V_, kept_;
  int* index_ = nullptr;
  double* full_ = nullptr;
};

// The host of the margin problem: the Newton matrix of the host's own
// variables, bordered by that of t, whose coefficient is -I in every cone:
// H_it = -<A_i, (Ri'Ri)^2>, H_tt = ||Ri'Ri||_F^2.
class MarginHost final : public ForwardingHost {
 public:
  MarginHost(CoreHost& inner, const Problem& given) : ForwardingHost(inner), P_(given) {
    int maxm = 1;
    for (int g = 0; g < given.cones; ++g) maxm = given.cone[g].m > maxm ? given.cone[g].m : maxm;
    W_ = static_cast<double*>(inner_.allocate(sizeof(double) * 2 * static_cast<std::size_t>(maxm) * maxm));
  }
  MarginHost(const MarginHost&) = delete;
  MarginHost& operator=(const MarginHost&) = delete;
  void releaseAll() { inner_.release(W_); }
  void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) override {
    const int V = P_.V, m = P_.cone[g].m;
    inner_.addNewtonMatrix(g, Ri, H, ldH);
    // T = Ri'Ri, W = T T
    double* T = W_ + static_cast<std::size_t>(m) * m;
    gemm('T', 'N', m, m, m, 1.0, Ri, m, Ri, m, 0.0, T, m);
    gemm('N', 'N', m, m, m, 1.0, T, m, T, m, 0.0, W_, m);
    double* col = H + static_cast<std::size_t>(V) * ldH;
    const Cone& c = P_.cone[g];
    const std::size_t n2 = static_cast<std::size_t>(m) * m;
    for (int i = 0; i < V; ++i) {
      double s = 0;
      if (c.denseF != nullptr) {
        s = dot(static_cast<int>(n2), c.denseF + n2 * i, W_);
      } else if (n2 > 0) {
        for (int64_t t = c.sparseF.colStart[i]; t < c.sparseF.colStart[i + 1]; ++t)
          s += c.sparseF.values[t] * W_[c.sparseF.rowIndex[t]];
      }
      col[i] -= s;
    }
    col[V] += sumsq(static_cast<int>(n2), T);
  }

 private:
  const Problem& P_;
  double* W_ = nullptr;
};


}  // namespace ipm
}  // namespace lmisolve

#endif
