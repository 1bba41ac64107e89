# The two set-up commands are `make run` and `make test`; both install what they need.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps build run install test bench asan tsan fuzz thread-safety format check-format clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

# Only the server: the tests and benchmarks are left to make test.
run: deps
	@cmake -S . -B build -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target hearth
	./build/hearth

# The programs, the shipped data and page, the guides and the systemd files below
# PREFIX; DESTDIR=/some/root stages them there instead (for a package).
PREFIX ?= /usr/local
install: deps
	@cmake -S . -B build -G Ninja $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build build -j $(JOBS) --target hearth hearth-check hearth-map
	cmake --install build

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@scripts/run-bench build

# The whole suite under ASan+UBSan and under TSan, each in a build directory of its own.
asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZER=address -DHEARTH_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) --timeout 600

tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEARTH_SANITIZER=thread -DHEARTH_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --timeout 600

# Every fuzz target for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 30
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DHEARTH_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

# The lock rules checked by clang's thread-safety analysis: the server, its
# libraries and the tools compiled with -Wthread-safety -Werror, no tests run.
# Nothing of it runs, so it is built without optimisation or debug information.
thread-safety: deps
	@cmake -S . -B build-thread-safety -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= \
	  -DCMAKE_CXX_COMPILER=clang++ -DHEARTH_THREAD_SAFETY=ON -DHEARTH_TESTS=OFF -DHEARTH_BENCH=OFF >/dev/null
	@cmake --build build-thread-safety -j $(JOBS)

# Lays out every C++ file as .clang-format says; CI checks it with check-format.
format:
	@scripts/check-format --fix

check-format: deps
	@scripts/check-format

clean:
	rm -rf build build-asan build-tsan build-fuzz build-thread-safety
