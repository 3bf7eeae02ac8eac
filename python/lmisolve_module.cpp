// _lmisolve: the compiled half of the Python package lmisolve.
//
//   call_kernel (name, nout, inputs)  runs one of the four kernels' MEX
//       gateways through the embedded host (the very files Octave loads,
//       built for that host and copied beside this module), on inputs the
//       Python side has already reduced to (class, rows, cols, values,
//       imaginary values, sparse); returns the filled outputs as
//       column-major NumPy arrays or raises ValueError with the gateway's
//       message
//   solve (problem, options)  lmi_solve of the C library on a problem the
//       Python side has reduced to contiguous arrays (sparse matrices as
//       compressed columns with 64-bit indices); returns the result as a dict
//   read_sdpa (path)  the SDPA reader of the C++ library, as the arrays
//       solve takes
//
// The checks that name the user's arguments live in the Python layer; the
// ones here only keep this code inside the arrays it was given.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mexhost/host.h"
#include "solver/lmisolve.h"
#include "solver/sdpa.h"

namespace py = pybind11;

namespace {

using F64 = py::array_t<double, py::array::c_style | py::array::forcecast>;
using I64 = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// ---------------------------------------------------------------------------
// The kernels

// The folder this module was loaded from: the deliverables are copied there.
std::string moduleFolder() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
    throw std::runtime_error("lmisolve: cannot find the folder of the compiled module");
  const std::string path = info.dli_fname;
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Each deliverable is loaded once, on its first call, and kept for the
// life of the process.
const mexhost::Deliverable& deliverable(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<mexhost::Deliverable>> loaded;
  std::lock_guard<std::mutex> guard(lock);
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    const std::string path = moduleFolder() + "/" + name + mexhost::deliverableSuffix();
    it = loaded.emplace(name, std::make_unique<mexhost::Deliverable>(path)).first;
  }
  return *it->second;
}

mexhost::ArrayClass arrayClass(const std::string& cls) {
  if (cls == "double") return mexhost::ArrayClass::Double;
  if (cls == "logical") return mexhost::ArrayClass::Logical;
  if (cls == "int32") return mexhost::ArrayClass::Int32;
  if (cls == "char") return mexhost::ArrayClass::Char;
  if (cls == "cell") return mexhost::ArrayClass::Cell;
  throw std::invalid_argument("lmisolve: unknown array class '" + cls + "'");
}

void copyValues(const F64& from, std::size_t count, mexhost::Values& to, const char* what) {
  if (static_cast<std::size_t>(from.size()) != count)
    throw std::invalid_argument(std::string("lmisolve: ") + what + " holds " + std::to_string(from.size()) +
                                " values for " + std::to_string(count) + " elements");
  to.assign(from.data(), from.data() + count);
}

// One input: (class, rows, cols, values column-major, imaginary values or
// None, sparse).
mexhost::Array toArray(const py::tuple& t) {
  if (t.size() != 6) throw std::invalid_argument("lmisolve: a kernel input is described by 6 entries");
  mexhost::Array a;
  a.cls = arrayClass(t[0].cast<std::string>());
  a.rows = t[1].cast<std::size_t>();
  a.cols = t[2].cast<std::size_t>();
  const std::size_t count = mexhost::elementCount(a.rows, a.cols);
  copyValues(t[3].cast<F64>(), count, a.re, "an input");
  if (!t[4].is_none()) {
    a.complex = true;
    copyValues(t[4].cast<F64>(), count, a.im, "an input's imaginary part");
  }
  a.sparse = t[5].cast<bool>();
  return a;
}

py::array toNumpy(const mexhost::Array& a) {
  py::array_t<double, py::array::f_style> out({a.rows, a.cols});
  if (a.size() > 0) std::memcpy(out.mutable_data(), a.re.data(), sizeof(double) * a.size());
  return out;
}

// Returns (outputs, printed); outputs holds one array per filled slot, in
// order, up to the first slot the gateway left empty.
py::tuple callKernel(const std::string& name, int nout, const py::list& inputs) {
  std::vector<mexhost::Array> in;
  in.reserve(inputs.size());
  for (const py::handle& h : inputs) in.push_back(toArray(h.cast<py::tuple>()));
  const mexhost::Deliverable& d = deliverable(name);
  mexhost::CallResult r;
  {
    py::gil_scoped_release unlocked;
    r = d.call(nout, in);
  }
  if (r.failed) throw py::value_error(r.error);
  py::list outs;
  for (std::size_t k = 0; k < r.outputs.size() && r.filled[k]; ++k) outs.append(toNumpy(r.outputs[k]));
  return py::make_tuple(py::tuple(outs), py::str(r.printed));
}

// ---------------------------------------------------------------------------
// The solver

// A compressed-column matrix kept alive for the duration of a solve.
struct Sparse {
  I64 colStart, rowIndex;
  F64 values;
  lmi_sparse view{};
};

Sparse toSparse(const py::tuple& t, const char* what) {
  if (t.size() != 5) throw std::invalid_argument(std::string("lmisolve: ") + what + " is described by 5 entries");
  Sparse s;
  s.view.rows = t[0].cast<int64_t>();
  s.view.cols = t[1].cast<int64_t>();
  s.colStart = t[2].cast<I64>();
  s.rowIndex = t[3].cast<I64>();
  s.values = t[4].cast<F64>();
  if (s.view.rows < 0 || s.view.cols < 0 || s.colStart.size() != s.view.cols + 1 ||
      s.rowIndex.size() != s.values.size() || s.colStart.data()[0] != 0 ||
      s.colStart.data()[s.view.cols] != s.rowIndex.size())
    throw std::invalid_argument(std::string("lmisolve: the compressed columns of ") + what + " are inconsistent");
  s.view.col_start = s.colStart.data();
  s.view.row_index = s.rowIndex.data();
  s.view.values = s.values.data();
  return s;
}

// A vector of exactly n entries, or none (null) when allowed and absent.
const double* vectorData(const py::object& o, F64& keep, int64_t n, const char* what, bool optional) {
  if (o.is_none()) {
    if (optional || n == 0) return nullptr;
    throw std::invalid_argument(std::string("lmisolve: ") + what + " is missing");
  }
  keep = o.cast<F64>();
  if (keep.size() != n)
    throw std::invalid_argument(std::string("lmisolve: ") + what + " has " + std::to_string(keep.size()) +
                                " entries; " + std::to_string(n) + " are needed");
  return keep.data();
}

struct PrintTarget {
  py::object write;
};

void printLine(const char* line, void* context) {
  py::gil_scoped_acquire locked;
  auto* target = static_cast<PrintTarget*>(context);
  try {
    target->write(py::str(line));
  } catch (py::error_already_set& e) {
    // A failing sys.stdout must not end the solve; Python reports it.
    e.discard_as_unraisable("lmisolve: printing a line of the iteration");
  }
}

py::array column(const double* p, int64_t n) {
  py::array_t<double> out(n);
  if (n > 0) std::memcpy(out.mutable_data(), p, sizeof(double) * static_cast<std::size_t>(n));
  return out;
}

py::array square(const double* p, int64_t m) {
  py::array_t<double, py::array::f_style> out({m, m});
  if (m > 0) std::memcpy(out.mutable_data(), p, sizeof(double) * static_cast<std::size_t>(m * m));
  return out;
}

// problem: dict with V, c (or None), cones [(m, M0 or None, F)], G, h, A, b,
// x0 (or None), logdet (one weight per cone, or None or absent for none);
// the sparse matrices as (rows, cols, col_start, row_index,
// values). options: dict with tol, tol_inaccurate, maxiter, verbose,
// threads, form (lmi_form), write (a callable taking one line, or None for C's stdout).
py::dict solve(const py::dict& problem, const py::dict& options) {
  lmi_problem P;
  std::memset(&P, 0, sizeof P);
  const int64_t V = problem["V"].cast<int64_t>();
  if (V < 0 || V > INT32_MAX) throw std::invalid_argument("lmisolve: V is out of range");
  P.V = static_cast<int32_t>(V);

  F64 c, h, b, x0;
  P.c = vectorData(problem["c"], c, V, "c", true);
  P.x0 = vectorData(problem["x0"], x0, V, "x0", true);

  const py::list coneList = problem["cones"].cast<py::list>();
  std::vector<Sparse> coneF;
  std::vector<F64> coneM0;
  std::vector<lmi_cone> cones;
  coneF.reserve(coneList.size());
  coneM0.reserve(coneList.size());
  cones.reserve(coneList.size());
  for (const py::handle& item : coneList) {
    const py::tuple t = item.cast<py::tuple>();
    if (t.size() != 3) throw std::invalid_argument("lmisolve: a cone is described by (m, M0, F)");
    lmi_cone k;
    std::memset(&k, 0, sizeof k);
    const int64_t m = t[0].cast<int64_t>();
    if (m < 0 || m > INT32_MAX) throw std::invalid_argument("lmisolve: a cone's order is out of range");
    k.m = static_cast<int32_t>(m);
    coneM0.emplace_back();
    k.M0 = vectorData(t[1], coneM0.back(), m * m, "a cone's M0", true);
    coneF.push_back(toSparse(t[2].cast<py::tuple>(), "a cone's F"));
    k.F = coneF.back().view;
    if (k.F.rows != m * m || k.F.cols != V) throw std::invalid_argument("lmisolve: a cone's F is not m^2 x V");
    cones.push_back(k);
  }
  if (problem.contains("logdet") && !problem["logdet"].is_none()) {
    const std::vector<double> weights = problem["logdet"].cast<std::vector<double>>();
    if (weights.size() != cones.size())
      throw std::invalid_argument("lmisolve: logdet has " + std::to_string(weights.size()) + " weights for " +
                                  std::to_string(cones.size()) + " cones");
    for (std::size_t g = 0; g < cones.size(); ++g) cones[g].logdet = weights[g];
  }
  P.ncones = static_cast<int32_t>(cones.size());
  P.cones = cones.empty() ? nullptr : cones.data();

  Sparse G = toSparse(problem["G"].cast<py::tuple>(), "G");
  Sparse A = toSparse(problem["A"].cast<py::tuple>(), "A");
  if (G.view.cols != V || A.view.cols != V) throw std::invalid_argument("lmisolve: G and A must have V columns");
  P.G = G.view;
  P.A = A.view;
  P.h = vectorData(problem["h"], h, G.view.rows, "h", false);
  P.b = vectorData(problem["b"], b, A.view.rows, "b", false);

  lmi_options o;
  lmi_default_options(&o);
  if (options.contains("tol")) o.tol = options["tol"].cast<double>();
  if (options.contains("tol_inaccurate")) o.tol_inaccurate = options["tol_inaccurate"].cast<double>();
  if (options.contains("maxiter")) o.maxiter = options["maxiter"].cast<int32_t>();
  if (options.contains("verbose")) o.verbose = options["verbose"].cast<int32_t>();
  if (options.contains("threads")) o.threads = options["threads"].cast<int32_t>();
  if (options.contains("form")) o.form = options["form"].cast<int32_t>();
  PrintTarget target;
  if (options.contains("write") && !options["write"].is_none()) {
    target.write = options["write"];
    o.print = printLine;
    o.print_context = &target;
  }

  lmi_result R;
  std::memset(&R, 0, sizeof R);
  int rc;
  {
    py::gil_scoped_release unlocked;
    rc = lmi_solve(&P, &o, &R);
  }
  if (rc != 0) throw py::value_error(std::string(R.message));

  // The result is copied into Python objects; the C arrays go in any case.
  struct Release {
    lmi_result* r;
    ~Release() { lmi_free_result(r); }
  } release{&R};

  py::dict out;
  out["status"] = py::str(lmi_status_name(R.status));
  out["message"] = py::str(R.message);
  out["iterations"] = R.iterations;
  out["x"] = column(R.x, R.V);
  out["y"] = column(R.y, R.q);
  out["w"] = column(R.w, R.p);
  py::list S, Z;
  for (int32_t g = 0; g < R.ncones; ++g) {
    S.append(square(R.S[g], cones[static_cast<std::size_t>(g)].m));
    Z.append(square(R.Z[g], cones[static_cast<std::size_t>(g)].m));
  }
  out["S"] = S;
  out["Z"] = Z;
  py::dict figures;
  figures["primal"] = R.primal;
  figures["dual"] = R.dual;
  figures["gap"] = R.gap;
  figures["pinf"] = R.pinf;
  figures["dinf"] = R.dinf;
  figures["seconds"] = R.seconds;
  out["figures"] = figures;
  const int64_t columns = static_cast<int64_t>(R.iterations) + 1;
  py::array_t<double, py::array::f_style> history({int64_t(8), columns});
  if (R.history != nullptr)
    std::memcpy(history.mutable_data(), R.history, sizeof(double) * static_cast<std::size_t>(8 * columns));
  else
    std::fill(history.mutable_data(), history.mutable_data() + 8 * columns, 0.0);
  out["history"] = history;
  return out;
}

// A matrix without entries may come without its column starts.
py::tuple sparseCopy(const lmi_sparse& s) {
  const int64_t nnz = s.col_start != nullptr ? s.col_start[s.cols] : 0;
  I64 p(s.cols + 1), i(nnz);
  F64 v(nnz);
  if (s.col_start != nullptr)
    std::memcpy(p.mutable_data(), s.col_start, sizeof(int64_t) * static_cast<std::size_t>(s.cols + 1));
  else
    std::fill(p.mutable_data(), p.mutable_data() + s.cols + 1, int64_t(0));
  if (nnz > 0) {
    std::memcpy(i.mutable_data(), s.row_index, sizeof(int64_t) * static_cast<std::size_t>(nnz));
    std::memcpy(v.mutable_data(), s.values, sizeof(double) * static_cast<std::size_t>(nnz));
  }
  return py::make_tuple(s.rows, s.cols, p, i, v);
}

// The file's problem as solve's arrays: c, cones [(m, M0, F)], G, h, A, b.
py::dict readSdpa(const std::string& path) {
  SdpaProblem file;
  SdpaLmi lmi;
  std::memset(&file, 0, sizeof file);
  std::memset(&lmi, 0, sizeof lmi);
  char error[1024] = {0};
  int rc;
  {
    py::gil_scoped_release unlocked;
    rc = sdpa_read_file(path.c_str(), sdpa_malloc_memory(), &file, error, sizeof error);
    if (rc == 0) {
      rc = sdpa_to_lmi(&file, sdpa_malloc_memory(), &lmi, error, sizeof error);
      sdpa_release(&file);
    }
  }
  if (rc != 0) throw py::value_error(std::string(error));
  struct Release {
    SdpaLmi* s;
    ~Release() { sdpa_release_lmi(s); }
  } release{&lmi};

  const lmi_problem& P = lmi.problem;
  py::dict out;
  out["c"] = column(P.c, P.V);
  py::list cones;
  for (int32_t g = 0; g < P.ncones; ++g) {
    const lmi_cone& k = P.cones[g];
    F64 M0(static_cast<py::ssize_t>(k.m) * k.m);
    if (k.M0 != nullptr)
      std::memcpy(M0.mutable_data(), k.M0, sizeof(double) * static_cast<std::size_t>(k.m) * k.m);
    else
      std::fill(M0.mutable_data(), M0.mutable_data() + M0.size(), 0.0);
    cones.append(py::make_tuple(k.m, M0, sparseCopy(k.F)));
  }
  out["cones"] = cones;
  out["G"] = sparseCopy(P.G);
  out["h"] = column(P.h, P.G.rows);
  out["A"] = sparseCopy(P.A);
  out["b"] = column(P.b, P.A.rows);
  return out;
}

}  // namespace

PYBIND11_MODULE(_lmisolve, m) {
  m.doc() = "The compiled half of lmisolve; use the functions of the package lmisolve.";
  m.def("call_kernel", &callKernel, py::arg("name"), py::arg("nout"), py::arg("inputs"));
  m.def("solve", &solve, py::arg("problem"), py::arg("options"));
  m.def("status_names", [] {
    py::list names;
    for (int s = LMI_SOLVED; s <= LMI_SOLVED_INACCURATE; ++s)
      names.append(py::str(lmi_status_name(static_cast<lmi_status>(s))));
    return names;
  });
  m.def("read_sdpa", &readSdpa, py::arg("path"));
  m.attr("deliverable_suffix") = py::str(mexhost::deliverableSuffix());
}
