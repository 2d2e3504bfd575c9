# The two commands of the README, plus the plain build.
BUILD ?= build
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= $(shell nproc)

.PHONY: all deps configure test demo bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Installs what the build needs when it is missing (a fresh Debian machine).
deps:
	@sh tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G "$(GENERATOR)"

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	rm -rf $(BUILD)/demo-host
	$(BUILD)/make_demo_host $(BUILD)/demo-host
	cd $(BUILD)/demo-host && ../quillane N0

bench: deps
	cmake -S . -B $(BUILD)-bench -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DQUILLANE_BENCH=ON -DQUILLANE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/quillane_bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(PACKAGE_BUILD) quillane_*.deb

# Installs the add-on directory $(PREFIX)/lib/quillane/ (QUILLANE.EXE and the
# install tool as setup), quillane-setup and quillane-console in
# $(PREFIX)/bin, quillane in $(PREFIX)/games and the manual pages.
PREFIX ?= /usr/local
.PHONY: install
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package quillane_<version>_<arch>.deb in this directory, built
# in $(PACKAGE_BUILD) with Debian's compiler and linker flags and the same
# install rules, laid out by tools/build-deb.sh and checked by lintian.
PACKAGE_BUILD := build-package
.PHONY: package
package: deps
	@test -f $(PACKAGE_BUILD)/CMakeCache.txt || { \
	    export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	    CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	    LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	    cmake -S . -B $(PACKAGE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLANE_TESTS=OFF; }
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@deb=$$(sh tools/build-deb.sh $(PACKAGE_BUILD) .) && echo "built $$deb" && \
	if command -v lintian >/dev/null 2>&1; then \
	    echo "lintian $$deb"; TMPDIR=$(CURDIR)/$(PACKAGE_BUILD) lintian "$$deb"; \
	else echo "lintian is missing: the package was not checked"; fi

# Fuzzing and sanitizers. `make fuzz` builds the libFuzzer targets with clang
# in build-fuzz and runs each for FUZZ_SECONDS, starting from the seeds in
# tests/fuzz/corpus/<target without "_fuzz">/. The seeds are only read: new
# inputs go to build-fuzz/corpus/, a failing input to build-fuzz/artifacts/.
# `make sanitize` builds and runs the whole test suite under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan.
FUZZ_SECONDS ?= 60
FUZZ_BUILD := build-fuzz
FUZZ_TARGETS := $(patsubst tests/fuzz/%.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
.PHONY: fuzz sanitize

fuzz:
	@sh tools/install-deps.sh fuzz
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S . -B $(FUZZ_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_CXX_COMPILER=clang++ -DQUILLANE_FUZZ=ON -DQUILLANE_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@failed=""; for t in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/artifacts; \
	    echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	    $(CURDIR)/$(FUZZ_BUILD)/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=30 -print_final_stats=1 \
	        -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/artifacts/$$t- \
	        $(CURDIR)/$(FUZZ_BUILD)/corpus/$$t $(CURDIR)/tests/fuzz/corpus/$${t%_fuzz} \
	        >$(FUZZ_BUILD)/$$t.log 2>&1 || { failed="$$failed $$t"; tail -40 $(FUZZ_BUILD)/$$t.log; }; \
	    grep -E '^stat::number_of_executed_units' $(FUZZ_BUILD)/$$t.log || true; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzzing found faults in:$$failed (inputs in $(FUZZ_BUILD)/artifacts/)"; exit 1; fi

sanitize: deps
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan -G "$(GENERATOR)" -DQUILLANE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The load and fault tests at full size: 200 nodes at once on one data
# directory, and a few hundred hang-ups, kills and killed install runs.
# `make test` runs the same tests small.
STRESS_NODES ?= 200
STRESS_ROUNDS ?= 304
.PHONY: stress
stress: all
	cd $(BUILD) && QUILLANE_STRESS_NODES=$(STRESS_NODES) QUILLANE_STRESS_ROUNDS=$(STRESS_ROUNDS) \
	    ./e2e_tests --gtest_filter='stress_*:*/stress_*'
