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
	rm -rf $(BUILD) $(BUILD)-bench

# Installs quillane and setup in $(PREFIX)/bin and the add-on directory
# $(PREFIX)/lib/quillane/ holding QUILLANE.EXE.
PREFIX ?= /usr/local
.PHONY: install
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# The load and fault tests at full size: 200 nodes at once on one data
# directory, and a few hundred hang-ups, kills and killed install runs.
# `make test` runs the same tests small.
STRESS_NODES ?= 200
STRESS_ROUNDS ?= 304
.PHONY: stress
stress: all
	cd $(BUILD) && QUILLANE_STRESS_NODES=$(STRESS_NODES) QUILLANE_STRESS_ROUNDS=$(STRESS_ROUNDS) \
	    ./e2e_tests --gtest_filter='Stress*'
