// Loading a deliverable and calling it, and the host's entry points for
// tests: named functions outside a deliverable and the deliverable folder.
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#include "internal.h"

namespace mexhost {

namespace {

using Gateway = void (*)(int, mxArray**, int, const mxArray**);
using VersionFunction = const char* (*)();

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  return file;
}

}  // namespace

Deliverable::Deliverable(const std::string& path) : name_(baseName(path)) {
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error("mexhost: cannot load " + path + ": " + (reason ? reason : "unknown reason"));
  }
  dlerror();
  entry_ = dlsym(handle_, "mexFunction");
  if (entry_ == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error("mexhost: " + path + " is not a MEX file: it exports no mexFunction");
  }
}

Deliverable::~Deliverable() {
  if (handle_ != nullptr) dlclose(handle_);
}

CallResult Deliverable::call(int nOut, const std::vector<Array>& inputs) const {
  const auto gateway = reinterpret_cast<Gateway>(entry_);
  return detail::runCall(name_, nOut, inputs, [&](int nIn, mxArray** out, const mxArray** in) {
    gateway(nOut, out, nIn, in);
  });
}

std::string Deliverable::version() const {
  void* symbol = dlsym(handle_, "mexVersion");
  if (symbol == nullptr) return "";
  const char* text = reinterpret_cast<VersionFunction>(symbol)();
  return text != nullptr ? text : "";
}

// The named functions prefix their own messages with their name, so the call
// itself adds none.
CallResult callNamed(const std::string& name, const std::vector<Array>& inputs) {
  return detail::runCall("", 1, inputs, [&](int nIn, mxArray** out, const mxArray** in) {
    mexCallMATLAB(1, out, nIn, const_cast<mxArray**>(in), name.c_str());
  });
}

std::string deliverablePath(const std::string& name) {
  const char* dir = std::getenv("MEXHOST_DELIVERABLE_DIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : MEXHOST_DEFAULT_DELIVERABLE_DIR;
  return folder + "/" + name + ".mexa64";
}

}  // namespace mexhost
