# make demo    set up, build, and run the examples
# make check   set up, build everything, and run every test (C++ and Octave);
#              ends with one line per stage and "check: N passed, M failed"
# make readme  run the demo and rewrite its excerpt and plot in README.md
# make bench   the kernel benchmarks, then the solver benchmark; rewrites
#              their tables in doc/performance.md
# make bench-solvers  lmi_solve beside CSDP, SDPA and DSDP (BENCH_REPEATS=R),
#              then every SDPLIB problem on one thread and on all cores, an
#              hour or more (BENCH_TIMEOUT=S per run); tables in README.md
# make check-mpi  lmisolve-mpi on 1, 2 and 4 processes beside lmisolve (as
#              root it installs Open MPI and ScaLAPACK); a minute or less
# make bench-mpi  lmisolve-mpi on 4 processes against lmisolve on 4 threads,
#              V from 2,000 up; the figures in doc/mpi.md
# make octave-pkg  the Octave package BUILD/lmisolve-VERSION.tar.gz, for
#              pkg install (tools/octave-pkg.sh)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ASAN_BUILD ?= $(BUILD)/asan
TSAN_BUILD ?= $(BUILD)/tsan
PLAIN_BUILD ?= $(BUILD)/plain
FUZZ_RUNS ?= 200000
FUZZ_SECONDS ?= 600

# The builds below run make under make (cmake --build); the sub-makes would
# otherwise announce every directory they enter and leave.
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-bench build demo check readme bench bench-solvers fuzz octave-pkg clean

all: build

deps:
	@sh tools/deps.sh

# The free SDP solvers are needed by the solver benchmark only.
deps-bench:
	@sh tools/deps.sh bench

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	OCTAVE_MEX_DIR=$(CURDIR)/$(BUILD)/octave sh tools/demo.sh

check: build
	@BUILD=$(BUILD) PLAIN_BUILD=$(PLAIN_BUILD) ASAN_BUILD=$(ASAN_BUILD) TSAN_BUILD=$(TSAN_BUILD) \
	  JOBS=$(JOBS) FUZZ_RUNS=$(FUZZ_RUNS) sh tools/check.sh

readme: build
	sh tools/readme.sh $(BUILD)

# The 32-bit x86 build (.mexglx) on a 64-bit Debian host, C++ tests only. As
# root it adds the i386 architecture and installs the multilib and :i386
# packages it needs.
.PHONY: check-32
check-32:
	JOBS=$(JOBS) sh tools/check-32.sh $(BUILD)/i386

.PHONY: check-mpi bench-mpi
check-mpi:
	JOBS=$(JOBS) sh tools/check-mpi.sh $(BUILD)

bench-mpi:
	JOBS=$(JOBS) sh tools/bench-mpi.sh $(BUILD)

# Longer fuzzing: make fuzz FUZZ_SECONDS=3600
fuzz: deps
	JOBS=$(JOBS) sh tools/fuzz.sh seconds $(FUZZ_SECONDS) $(ASAN_BUILD)

bench: build deps-bench
	sh tools/bench.sh $(BUILD)
	sh tools/bench-solvers.sh $(BUILD)

bench-solvers: build deps-bench
	sh tools/bench-solvers.sh $(BUILD)

octave-pkg:
	@sh tools/octave-pkg.sh $(BUILD)

clean:
	rm -rf $(BUILD)
