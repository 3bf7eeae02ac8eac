// The SDPA sparse format (.dat-s): a strict reader, and the conversion of
// what it reads into the solver's problem (solver/lmisolve.h).
//
// A file states: minimise c'x subject to
//
//   x_1 F_1 + ... + x_k F_k - F_0  positive semidefinite,
//
// the F_i symmetric and block-diagonal with one block structure; a block of
// negative size -s is a diagonal block of order s. The grammar and the
// refusals are those documented in octave/lmi_read_sdpa.m (header lines with
// blanks, tabs, commas and brackets, entry lines of five numbers separated
// by blanks and tabs, LF or CR LF line ends, numbers read whole and at most
// 1e150 in magnitude, the non-diagonal blocks at most 2^27 dense entries,
// rows without entries not outnumbering the entries, no repeated entry, an
// entry below the diagonal read as its mirror, no off-diagonal entry in a
// diagonal block). Every error names the file and the line, what was found
// and what was expected, in the words of lmi_read_sdpa without its prefix:
//
//   truss1.dat-s line 9: i = 3 is outside block 2 (order 2)
//
// The reader holds no C++ container: every array it makes, scratch and
// result, comes from the caller's SdpaMemory, so that a MEX gateway can
// read a file, create its outputs with the host, and release the arrays,
// with nothing of the reader's alive across a host call.
//
// A worked call:
//
//   SdpaProblem f;
//   char error[512];
//   if (sdpa_read_file ("theta1.dat-s", sdpa_malloc_memory (), &f, error, sizeof error) != 0)
//     { fprintf (stderr, "%s\n", error); return 1; }
//   SdpaLmi s;
//   if (sdpa_to_lmi (&f, sdpa_malloc_memory (), &s, error, sizeof error) != 0) ...
//   lmi_solve (&s.problem, &options, &result);    // then
//   sdpa_release_lmi (&s);
//   sdpa_release (&f);
#ifndef SOLVER_SDPA_H
#define SOLVER_SDPA_H

#include <cstddef>
#include <cstdint>

#include "solver/lmisolve.h"

// Where the reader's arrays come from. allocate returns null when the
// memory is not there (the reader then fails with a message); release takes
// what allocate returned, or null.
class SdpaMemory {
 public:
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void release(void* p) = 0;

 protected:
  ~SdpaMemory() = default;
};

// malloc and free.
SdpaMemory& sdpa_malloc_memory();

// A file as read. Numbers are those of the file: matno 0 to k (0 is F_0),
// block 1 to nblocks, i and j from 1, with i <= j (an entry written below
// the diagonal is stored as its mirror). The entries are in file order,
// zero values included.
struct SdpaProblem {
  int32_t k;          // variables
  int32_t nblocks;
  int64_t* sizes;     // nblocks; -s for a diagonal block of order s
  double* c;          // k costs
  int64_t nentries;
  int32_t* matno;     // nentries each
  int32_t* block;
  int64_t* i;
  int64_t* j;
  double* value;
  int64_t* line;      // the line of the file each entry is on
  SdpaMemory* memory; // the arrays' source, for sdpa_release
};

// Reads the file at path. The name in the messages is the file's base name
// (the path for "cannot open" and "is a folder"). Returns 0, or -1 with the
// message in error (always terminated; cut to errorSize) and nothing
// allocated.
int sdpa_read_file(const char* path, SdpaMemory& memory, SdpaProblem* out, char* error,
                   std::size_t errorSize);

// The same for a file's text already in memory (length bytes, NUL bytes
// included), named name in the messages.
int sdpa_read_text(const char* text, std::size_t length, const char* name, SdpaMemory& memory,
                   SdpaProblem* out, char* error, std::size_t errorSize);

// Releases the arrays of a read file; the struct is zeroed. A zeroed
// struct is released as nothing.
void sdpa_release(SdpaProblem* problem);

// A read file as the solver's problem, with the arrays the view points to.
// The mapping is lmi_read_sdpa's:
//   - every non-diagonal block is one cone, in file order: M0 = -(F_0's
//     block) as a full m x m array, column i of F = vec of F_i's block,
//     both triangles, in compressed columns with sorted row indices (zero
//     values left out);
//   - the diagonal blocks together are the rows of G x <= h, block after
//     block and within a block by the index on the diagonal:
//     G(r, i) = -F_i(r, r), h(r) = -F_0(r, r);
//   - c is the file's cost, V = k, no equalities, no start.
struct SdpaLmi {
  lmi_problem problem;  // the view, ready for lmi_solve
  lmi_cone* cones;      // problem.ncones
  // For each block of the file: its cone (0-based) for a non-diagonal
  // block, its first row of G (0-based) for a diagonal one.
  int64_t* place;
  int32_t nblocks;
  int64_t* sizes;       // a copy of the file's block sizes
  // The arrays the view points to (allocated by sdpa_to_lmi).
  double* c;
  double** M0;          // ncones arrays
  int64_t** Fp;
  int64_t** Fi;
  double** Fv;
  int64_t* Gp;
  int64_t* Gi;
  double* Gv;
  double* h;
  int64_t* Ap;          // k + 1 zeros: the column starts of A (no equalities)
  SdpaMemory* memory;
};

// Returns 0, or -1 with a message (out of memory, or a problem larger than
// the solver's 32-bit counts) and nothing allocated.
int sdpa_to_lmi(const SdpaProblem* file, SdpaMemory& memory, SdpaLmi* out, char* error,
                std::size_t errorSize);

void sdpa_release_lmi(SdpaLmi* lmi);

#endif
