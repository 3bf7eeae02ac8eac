# make demo   set up, build, and run the examples
# make check  set up, build everything, and run every test (C++ and Octave)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ASAN_BUILD ?= $(BUILD)/asan
TSAN_BUILD ?= $(BUILD)/tsan
PLAIN_BUILD ?= $(BUILD)/plain
FUZZ_RUNS ?= 200000
FUZZ_SECONDS ?= 600

.PHONY: all deps build demo check bench fuzz clean

all: build

deps:
	@sh tools/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	OCTAVE_MEX_DIR=$(CURDIR)/$(BUILD)/octave sh tools/demo.sh

check: build
	cd $(BUILD) && OPENBLAS_NUM_THREADS=1 ctest --output-on-failure -j $(JOBS)
	sh tools/valgrind.sh $(BUILD)
	cmake -S . -B $(PLAIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DBARRIER_NO_SIMD=ON \
	  -DBARRIER_WITH_OCTAVE=OFF -DBARRIER_WITH_BENCH=OFF
	cmake --build $(PLAIN_BUILD) -j $(JOBS)
	cd $(PLAIN_BUILD) && ctest --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) sh tools/sanitize.sh $(ASAN_BUILD)
	JOBS=$(JOBS) sh tools/tsan.sh $(TSAN_BUILD)
	JOBS=$(JOBS) sh tools/fuzz.sh runs $(FUZZ_RUNS) $(ASAN_BUILD)

# Longer fuzzing: make fuzz FUZZ_SECONDS=3600
fuzz: deps
	JOBS=$(JOBS) sh tools/fuzz.sh seconds $(FUZZ_SECONDS) $(ASAN_BUILD)

bench: build
	sh tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
