# make test   configure, build and run every test (then a sanitizer build: make test-sanitize)
# make run    start a board: the modem bank on 127.0.0.1:2323 and node 1 on this terminal
# make bench  build and run the benchmarks under bench/
# make fuzz   build the libFuzzer targets (clang, ASan, UBSan) and run each FUZZ_SECONDS
# Each first installs the Debian packages it needs that are missing (tools/install-deps).
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests run four to a core: the whole-program ones mostly sleep through a
# modem's timings, so the cores stay busy with the rest meanwhile.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 4 )))
BUILD ?= build
SANBUILD ?= build-sanitize
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))

.PHONY: all deps build test test-sanitize run bench fuzz clean

all: build

# Missing Debian packages are installed before cmake or a compiler is needed.
deps:
	@sh tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# Same tests with AddressSanitizer and UndefinedBehaviorSanitizer. Every report
# goes to a file under $(SANBUILD)/reports; any such file fails the run, so a
# report from a child program that a test started counts too.
test-sanitize: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DCVN_SANITIZE=ON >/dev/null
	cmake --build $(SANBUILD) -j $(JOBS)
	rm -rf $(SANBUILD)/reports && mkdir -p $(SANBUILD)/reports
	ASAN_OPTIONS=log_path=$(CURDIR)/$(SANBUILD)/reports/asan:halt_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=log_path=$(CURDIR)/$(SANBUILD)/reports/ubsan:halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)
	@if [ -n "$$(ls -A $(SANBUILD)/reports)" ]; then \
	  echo "sanitizer reports:"; cat $(SANBUILD)/reports/*; exit 1; fi

run: build
	@if [ -x tools/run-board ]; then exec tools/run-board; else \
	  echo "The host program is not built yet: 'make run' has nothing to start."; \
	  echo "Built so far: $$(ls $(BUILD)/bin 2>/dev/null | tr '\n' ' ')"; fi

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; \
	for s in bench/*.sh; do [ -f "$$s" ] && echo "== $$s" && BIN=$(BUILD)/bin bash "$$s"; done; true

# Each target starts from its seeds in tests/fuzz/corpus and keeps what it
# finds in $(FUZZBUILD)/corpus; an input that crashes or hangs a target is
# left in $(FUZZBUILD)/crashes and fails the run (copy it into the target's
# corpus directory once mended: the test build replays every file there).
fuzz: deps
	cmake -S . -B $(FUZZBUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCVN_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_targets
	@mkdir -p $(FUZZBUILD)/crashes
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$t; \
	  echo "== fuzz_$$t, $(FUZZ_SECONDS) s"; \
	  if ! $(FUZZBUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	      -print_final_stats=1 -artifact_prefix=$(CURDIR)/$(FUZZBUILD)/crashes/$$t- \
	      $(FUZZBUILD)/corpus/$$t tests/fuzz/corpus/$$t > $(FUZZBUILD)/$$t.log 2>&1; then \
	    tail -40 $(FUZZBUILD)/$$t.log; echo "fuzz_$$t failed: see $(FUZZBUILD)/crashes"; exit 1; fi; \
	  grep -E "DONE|stat::number_of_executed_units" $(FUZZBUILD)/$$t.log; \
	done

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD)
