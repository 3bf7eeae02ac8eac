// Loading a deliverable and calling it, and the host's entry points for
// tests: named functions outside a deliverable and the deliverable folder.
#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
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

const char* elfClassName(unsigned char elfClass) {
  switch (elfClass) {
    case ELFCLASS32: return "a 32-bit ELF object (ELFCLASS32)";
    case ELFCLASS64: return "a 64-bit ELF object (ELFCLASS64)";
    default: return "an ELF object of unknown class";
  }
}

// The dynamic loader refuses an object of the other class with a terse
// "wrong ELF class"; a .mexa64 file given to a 32-bit host (or a .mexglx
// file to a 64-bit one) gets a message that says which is which. Files that
// cannot be read or are not ELF are left to dlopen to report.
void requireOwnElfClass(const std::string& path) {
  constexpr unsigned char own = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  unsigned char ident[EI_NIDENT] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  const std::size_t got = std::fread(ident, 1, sizeof ident, f);
  std::fclose(f);
  if (got <= EI_CLASS || ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
      ident[EI_MAG3] != ELFMAG3) {
    return;
  }
  if (ident[EI_CLASS] != own) {
    throw std::runtime_error("mexhost: cannot load " + path + ": it is " + elfClassName(ident[EI_CLASS]) +
                             "; this host is " + (own == ELFCLASS64 ? "a 64-bit process (ELFCLASS64)"
                                                                    : "a 32-bit process (ELFCLASS32)") +
                             " and loads " + deliverableSuffix() + " files");
  }
}

}  // namespace

Deliverable::Deliverable(const std::string& path) : name_(baseName(path)) {
  requireOwnElfClass(path);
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

const char* deliverableSuffix() { return MEXHOST_DELIVERABLE_SUFFIX; }

std::string deliverablePath(const std::string& name) {
  const char* dir = std::getenv("MEXHOST_DELIVERABLE_DIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : MEXHOST_DEFAULT_DELIVERABLE_DIR;
  return folder + "/" + name + deliverableSuffix();
}

}  // namespace mexhost
