// The command line shared by lmisolve and lmisolve-mpi: the options, the
// problem file, the summary, CSDP's solution file and exit codes.
#ifndef CLI_COMMAND_LINE_H
#define CLI_COMMAND_LINE_H

#include <cstdint>

#include "solver/lmisolve.h"
#include "solver/sdpa.h"

namespace lmicli {

constexpr int kUsageError = 10;

// What a run of the command line asks for: the options (from lmi_default_options
// and the command line) and one or two file names.
struct CommandLine {
  lmi_options options;
  const char* files[2] = {nullptr, nullptr};
  int nfiles = 0;
};

// Reads argv into line. Returns -1 to go on, else the exit code: 0 after
// printing help (for --help), kUsageError after a message naming the
// option. program starts every message; speak: whether this process prints.
int parseCommandLine(int argc, char** argv, const char* program, const char* help, bool speak, CommandLine& line);

// A message on standard error (format with one %s for what), and kUsageError.
int usage(const char* program, bool speak, const char* format, const char* what);

// A whole number from lo to hi, the whole text.
bool readCount(const char* text, long lo, long hi, long& value);

// The SDPA file as the solver's problem: 0, or kUsageError with the message
// printed.
int readProblem(const char* program, bool speak, const char* path, SdpaLmi& s);

// The summary lines after the iteration's.
void printSummary(const lmi_result& r);

// CSDP's solution file: x, then Z (the slack, or for a ray the sum of
// x_i F_i) and Y, block by block in the file's order; false when it cannot
// be written.
bool writeSolution(const char* path, const SdpaLmi& s, const lmi_result& r);

// CSDP's exit code of the status.
int exitCode(const lmi_result& r, int32_t maxiter);

}  // namespace lmicli

#endif
