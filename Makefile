# Front door of the build. Every target that builds first runs
# scripts/install-deps, so that on a fresh Debian machine `make demo` or
# `make test` does the whole set-up; `make format`, `make format-check` and
# `make clean` install nothing. The real work is CMake's, through the presets
# in CMakePresets.json.
#
#   make build      configure and build (preset $(PRESET))
#   make test       build, then run every test with ctest
#   make demo       build, then a tour of `pdev` on the sample database
#   make asan       AddressSanitizer + UndefinedBehaviorSanitizer build and tests
#   make tsan       ThreadSanitizer build and tests
#   make fuzz       libFuzzer targets (clang), each run FUZZ_SECONDS (default 60)
#   make bench      optimised build of the benchmarks, run them, write docs/benchmarks.md
#                   (pinned to BENCH_CPUS, a taskset list; default the last 8 CPUs)
#   make bench-smoke  the same build, every benchmark once on tiny inputs (seconds)
#   make install    install into PREFIX (make install PREFIX=/opt/pdev)
#   make schema     regenerate data/schema and the reference in docs/data-format.md
#   make docs       API reference (Doxygen) in $(BUILD_DIR)/docs/api/html; warnings fail it
#   make report-screenshot  docs/images/report.png and diff.png: pdev report's page of the sample and
#                   pdev diff --html's page of it against a copy with one scaler changed, in headless Chromium
#   make format     clang-format every C++ source in place
#   make format-check   fail when a source is not formatted
#   make clean      remove every build tree
#
# PRESET picks the configure/build/test preset of build, test, demo and
# install: `default`, or `ci` (warnings as errors) when CI=true.
#
# JOBS (default: the machine's processor count) is the parallelism of every
# build and of ctest: the test presets fix no job count, so `-j $(JOBS)` here
# (or CTEST_PARALLEL_LEVEL for a bare `ctest --preset`) decides it.

SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
.DEFAULT_GOAL := build

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ifeq ($(CI),true)
PRESET ?= ci
else
PRESET ?= default
endif
PREFIX ?=
BUILD_DIR := build/$(PRESET)
TOOL := $(BUILD_DIR)/bin/pdev
FORMAT_DIRS := power api python tools tests bench fuzz examples

.PHONY: deps build test demo asan tsan fuzz bench bench-smoke install schema docs report-screenshot format format-check clean

deps:
	@bash scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

SAMPLE := data/devdb/helix

# A tour of the main jobs: what the family holds, that every die model
# parses, then one question of each kind.
demo: build
	@echo "== pdev list: what the family holds"
	$(TOOL) list
	@echo; echo "== pdev check: does every die model of the family parse?"
	$(TOOL) check
	@echo; echo "== pdev category: the categories of a molecule, chosen by its attributes"
	$(TOOL) category --die Z1801 --topcell TOP_FABRIC --molecule LUTRAM --attr LUT_MODE=SHIFT
	$(TOOL) category --die Z1801 --topcell TOP_FABRIC --molecule LUTRAM --attr LUT_MODE=RAM
	@echo; echo "== pdev tree: a die model's hierarchy (try --format dot | dot -Tpng)"
	$(TOOL) tree --die Z1802
	@echo; echo "== pdev model-names: model IDs and model names of a die's topcells"
	$(TOOL) model-names --die Z1802
	@echo; echo "== pdev vid: VID voltages after ITD boost with their scalers"
	$(TOOL) vid --device hx4510 --speed-grade SG_2 --power-model PM_PRODUCTION --temperature 0
	@echo; echo "== pdev savings: VIDsolved and the savings for a design's power figures"
	$(TOOL) savings --device hx4510 --speed-grade SG_2 --power-model PM_PRODUCTION --temperature 0 \
	  --power $(SAMPLE)/examples/hx4510_power_0c.json
	@echo; echo "== pdev som and pdev mos: SOM leakage scalers and MOS factors"
	$(TOOL) som --die Z1801 --bump VCCINT_BUMP --speed-grade SG_2 --power-model PM_PRODUCTION
	$(TOOL) mos --device hx4510 --speed-grade SG_2 --power-model PM_PRODUCTION
	@echo; echo "== pdev rail: the die rail behind a power-management rail"
	$(TOOL) rail --device hx4510 --rail VCCAUX_PM --path BANK_1/AUX_LDO_1
	@echo; echo "== pdev tjmax: the child of a molecule node chosen for a Tj max key"
	$(TOOL) tjmax --file $(SAMPLE)/examples/helix_tjmax.json --node TOP_FABRIC/LUT6 --tjmax TJ_110

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/run-fuzzers $(FUZZ_SECONDS)

BENCH_CPUS ?=
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	python3 bench/run_benchmarks.py --build-dir build/bench $(if $(BENCH_CPUS),--cpus $(BENCH_CPUS)) \
	  --report docs/benchmarks.md

bench-smoke: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	python3 bench/run_benchmarks.py --build-dir build/bench --smoke --report build/bench/bench-smoke-results/benchmarks.md

install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix "$(PREFIX)")

# The JSON Schema files and the rule reference come from the check's tables.
schema: build
	$(BUILD_DIR)/tools/pdev/check/pdev_schema data/schema docs/data-format.md

# Needs a configured tree only, not a build: Doxygen reads the headers.
docs: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) --target docs

# The screenshot docs/pdev.md shows: the top of the sample family's page at a
# fixed window size, so that a rerun changes the image only when the page does.
REPORT_PAGE := $(BUILD_DIR)/report-helix.html
report-screenshot: build
	$(TOOL) report --output $(REPORT_PAGE)
	mkdir -p docs/images
	python3 scripts/headless_chromium.py screenshot $(REPORT_PAGE) docs/images/report.png --size 1200x1900
	rm -rf $(BUILD_DIR)/diff-next && cp -rL data/devdb $(BUILD_DIR)/diff-next
	sed -i 's/"SOM_CORRELATED_MAX_ES": 1.1/"SOM_CORRELATED_MAX_ES": 1.2/' $(BUILD_DIR)/diff-next/helix/ddb_helix_som_pwr.json
	$(TOOL) diff data/devdb $(BUILD_DIR)/diff-next --html $(BUILD_DIR)/diff.html >/dev/null || test $$? -eq 1
	python3 scripts/headless_chromium.py screenshot $(BUILD_DIR)/diff.html docs/images/diff.png --size 1200x900

# Formatting needs clang-format and nothing else: no dependency is installed.
CLANG_FORMAT ?= clang-format
define require_clang_format
	@command -v $(CLANG_FORMAT) >/dev/null 2>&1 || { \
	  echo "make $@: $(CLANG_FORMAT) is not installed (Debian: apt-get install clang-format)" >&2; exit 1; }
endef

format:
	$(require_clang_format)
	@find $(FORMAT_DIRS) -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null \
	  | xargs -0 -r $(CLANG_FORMAT) -i

format-check:
	$(require_clang_format)
	@find $(FORMAT_DIRS) -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null \
	  | xargs -0 -r $(CLANG_FORMAT) --dry-run --Werror

clean:
	rm -rf build
