# make run: install what is missing, build, start the app.
# make test: install what is missing, build, run every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Debug information makes the Asio coroutine code compile more than half again
# as slowly; the sanitizer build keeps line tables for its reports.
# OPT_FLAGS="-O2 -g" restores it here.
OPT_FLAGS ?= -O2 -DNDEBUG

.PHONY: deps build run test test-unit test-asan test-frontend bench fuzz clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(OPT_FLAGS)" -DBRIVANE_STRICT=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/brivane-desktop

test: build
	@scripts/run-tests $(BUILD) $(ASAN_BUILD) $(JOBS)

bench: build
	@scripts/run-benchmarks $(BUILD)

# libFuzzer targets with AddressSanitizer and UBSan (clang), each run for
# FUZZ_SECONDS from its seed corpus; `make test` only replays the seeds.
fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DBRIVANE_FUZZ=ON -DBRIVANE_UNIT_ONLY=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) frontend/dist
