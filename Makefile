# The two set-up commands of the README.
#   make test   install what is missing, configure, build and run every test
#   make demo   run the server on a fresh copy of the example station
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all test demo clean deps

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/install-deps.sh

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	@sh examples/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
