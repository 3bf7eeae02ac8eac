// [k, sizes, c, E, message] = lmi_sdpa_read (file)
//
// The SDPA reader of solver/sdpa.h for lmi_read_sdpa, which resolves the
// file name, builds the problem from what this returns and raises the
// message; not meant to be called directly.
//   k        the number of variables
//   sizes    the block sizes, a column (-s for a diagonal block of order s)
//   c        the costs, k x 1
//   E        the entries, one a row [matno blkno i j value] with i <= j (an
//            entry given below the diagonal as its mirror), in file order
//   message  '' when the file was read; else what is wrong with it
//            ("theta1.dat-s line 9: ..."), and k, sizes, c and E are empty
// A malformed file is an answer, not an error, so that lmi_read_sdpa can
// raise it under its own name.
#include <cstring>

#include "host/checks.h"
#include "host/mex_api.h"
#include "solver/sdpa.h"

using namespace barrier;

namespace {

// The reader's arrays from the host's allocator: should the host end the
// call (out of memory), it releases them itself.
class HostMemory final : public SdpaMemory {
 public:
  void* allocate(std::size_t bytes) override { return mxMalloc(bytes > 0 ? bytes : 1); }
  void release(void* p) override {
    if (p != nullptr) mxFree(p);
  }
};

mxArray* column(long long n) { return mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL); }

}  // namespace

extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  if (nIn != 1) raiseError("Expecting 1 input argument (the file name); got %d.", nIn);
  if (!mxIsChar(in[0]) || mxGetM(in[0]) != 1)
    raiseError("file must be a file name, one row of characters; it is a %llu x %llu %s array.",
               static_cast<unsigned long long>(mxGetM(in[0])), static_cast<unsigned long long>(mxGetN(in[0])),
               className(in[0]));
  if (nOut > 5) raiseError("Expecting at most 5 outputs; %d were asked for.", nOut);
  const int slots = outputSlots(nOut);

  char* path = mxArrayToString(in[0]);
  if (path == nullptr) raiseError("file could not be read as a string of characters.");
  HostMemory memory;
  SdpaProblem f;
  char message[1024];
  const int status = sdpa_read_file(path, memory, &f, message, sizeof message);
  mxFree(path);

  if (status != 0) {
    mxArray* results[5] = {column(0), column(0), column(0), mxCreateDoubleMatrix(0, 5, mxREAL),
                           mxCreateString(message)};
    for (int a = 0; a < slots; ++a) out[a] = results[a];
    for (int a = slots; a < 5; ++a) mxDestroyArray(results[a]);
    return;
  }

  mxArray* k = mxCreateDoubleScalar(f.k);
  mxArray* sizes = column(f.nblocks);
  mxArray* c = column(f.k);
  mxArray* E = mxCreateDoubleMatrix(static_cast<mwSize>(f.nentries), 5, mxREAL);
  double* s = mxGetPr(sizes);
  for (int32_t b = 0; b < f.nblocks; ++b) s[b] = static_cast<double>(f.sizes[b]);
  if (f.k > 0) std::memcpy(mxGetPr(c), f.c, sizeof(double) * static_cast<std::size_t>(f.k));
  const long long n = f.nentries;
  double* e = mxGetPr(E);
  for (long long a = 0; a < n; ++a) {
    e[a] = f.matno[a];
    e[a + n] = f.block[a];
    e[a + 2 * n] = static_cast<double>(f.i[a]);
    e[a + 3 * n] = static_cast<double>(f.j[a]);
    e[a + 4 * n] = f.value[a];
  }
  sdpa_release(&f);
  mxArray* results[5] = {k, sizes, c, E, mxCreateString("")};
  for (int a = 0; a < slots; ++a) out[a] = results[a];
  for (int a = slots; a < 5; ++a) mxDestroyArray(results[a]);
}
