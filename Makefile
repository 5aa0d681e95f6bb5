# One-word entry points; CMake does the building. Every target first makes
# sure that the Debian packages it needs are installed (scripts/deps.sh).
BUILD ?= build
JOBS ?= 2

.PHONY: all deps build test demo bench ppc install deken soak fuzz plots clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

test: build
	bash scripts/test.sh

clean:
	rm -rf build build-*
