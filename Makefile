# A thin front to CMake, ctest and the scripts in tools/: the two commands of
# the README, the plain build, and the longer runs.
BUILD ?= build
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= $(shell nproc)
# WERROR=ON makes every warning an error (.ci/run builds so).
WERROR ?= OFF

# Configures build directory $(1) with the extra CMake options $(2) the first
# time, and again only when WERROR changed.
define configure_in
	@test -f $(1)/CMakeCache.txt || cmake -S . -B $(1) -G "$(GENERATOR)" -DQUILLANE_WERROR=$(WERROR) $(2)
	@grep -q '^QUILLANE_WERROR:BOOL=$(WERROR)$$' $(1)/CMakeCache.txt || cmake $(1) -DQUILLANE_WERROR=$(WERROR) >/dev/null
endef

.PHONY: all deps configure test demo bench clean install fuzz sanitize stress

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Installs what the build needs when it is missing (a fresh Debian machine).
deps:
	@sh tools/install-deps.sh

configure: deps
	$(call configure_in,$(BUILD))

# Every test; a test without a time limit of its own gets 300 seconds.
test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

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

# The libFuzzer targets, built with clang in build-fuzz, each run for
# FUZZ_SECONDS from its seeds (tools/fuzz.sh says where inputs go).
FUZZ_SECONDS ?= 60
fuzz:
	@JOBS=$(JOBS) GENERATOR="$(GENERATOR)" WERROR=$(WERROR) sh tools/fuzz.sh $(FUZZ_SECONDS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# in build-asan.
sanitize: deps
	$(call configure_in,build-asan,-DQUILLANE_SANITIZE=ON)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 300

# The load and fault tests (ctest label "stress") at full size: 200 nodes at
# once on one data directory, and a few hundred hang-ups, kills and killed
# install runs. `make test` runs the same tests small.
STRESS_NODES ?= 200
STRESS_ROUNDS ?= 304
stress: all
	cd $(BUILD) && QUILLANE_STRESS_NODES=$(STRESS_NODES) QUILLANE_STRESS_ROUNDS=$(STRESS_ROUNDS) \
	    ctest -L stress --output-on-failure --timeout 3600
