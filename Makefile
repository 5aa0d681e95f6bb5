# One-word entry points; CMake does the building. Every target first makes
# sure that the Debian packages it needs are installed (scripts/deps.sh).
# Everything built or fetched goes to build/: the host build to build/host
# (BUILD), the other targets' to build/TARGET (targets/targets.sh), the Zig
# toolchain to build/tools, the test hosts' Pds to build/hosts; what users
# take (demo, plots' data, deken packages) to out/.
BUILD ?= build/host
JOBS ?= 2
# CTest runs this many tests at once (make test, make check).
CORES ?= $(shell nproc)

.PHONY: all deps build platforms check test demo bench pdbench ppc install deken soak fuzz plots clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# The quick check while working: the tests labelled quick (the host build's
# unit, golden and differential tests, and the host cases and platform checks
# in this machine's Pd), seconds once built.
check: build
	ctest --test-dir $(BUILD) -L quick -j$(CORES) --output-on-failure

# Every test (the CTest tree of the host build: the cross builds, every Pd of
# hosts/hosts.tsv, the PowerPC, sanitizer, fuzz, UX, life-cycle, soak and
# macOS suites), the one to run before a merge. docs/testing.md says how to
# run a part of it.
test: build
	ctest --test-dir $(BUILD) -j$(CORES) --output-on-failure

# Renders the demo patch through Pd into a WAV file and a spectrogram.
demo: build
	bash scripts/demo.sh

# Google Benchmark figures and instruction counts of the engine.
bench: build
	bash scripts/bench.sh

# CPU cost per instance inside a running Pd, against Pd's own filters.
pdbench: build
	bash scripts/pdbench.sh

# The plug-in cross-built for every other platform (no tests).
platforms: deps
	bash targets/build.sh
	bash targets/build.sh macos

# The two PowerPC objects (cross build) and their emulated tests.
ppc: deps
	bash scripts/ppc.sh

# Into Pd's user externals folder (PDLIBDIR overrides it): the plug-in for
# Pd with 32-bit floats and, on x86-64 and arm64, the one for pd64, whose
# build (build/amd64-64, build/arm64-64) is made or brought up to date here.
install: build
	bash scripts/install.sh --build

# Deken packages for Linux x86-64, arm64, armv6 and Windows x86-64 (Pd with
# 32-bit floats), Linux x86-64 and arm64 (Pd with 64-bit floats) and macOS
# (one universal package), each with its checksum, into out/deken/: the other
# builds go to build/amd64-64/, build/arm64/, build/arm64-64/, build/armv6/,
# build/win64/, build/macos*/.
deken: build
	bash targets/build.sh
	bash targets/build.sh macos
	bash scripts/deken.sh

# The long soak in Pd and the long fuzz runs.
soak: build
	bash scripts/soak.sh
fuzz: deps
	bash scripts/fuzz.sh

# Response and pitch-tracking pictures for the README.
plots: build
	bash scripts/plots.sh

clean:
	rm -rf build
