# The two commands a newcomer needs: `make play` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DPLONKAROO_WERROR=ON
endif

.PHONY: setup configure build test play bench clean

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

play: build
	@scripts/play.sh $(BUILD)

bench: build
	@$(BUILD)/bin/plonkaroo-bench

clean:
	rm -rf $(BUILD)
