# The set-up commands of the README.
#   make test      install what is missing, configure, build and run every test
#   make demo      build quietly, then run the server on a fresh copy of the
#                  example station
#   make install   build for release (no tests) and install the stripped
#                  programs under PREFIX (DESTDIR= stages them for a package)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
RELEASE_BUILD ?= build-release

# The build system's own makes run below this one: no "Entering directory"
# lines between the build's messages.
MAKEFLAGS += --no-print-directory

.PHONY: all test demo install clean deps

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/install-deps.sh

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The build's messages go to a log, shown only when the build fails, so the
# demo's output follows the command directly.
demo:
	@mkdir -p $(BUILD)
	@$(MAKE) all >$(BUILD)/demo-build.log 2>&1 || \
	  { cat $(BUILD)/demo-build.log; echo "demo: the build failed (log: $(BUILD)/demo-build.log)" >&2; exit 1; }
	@sh examples/demo.sh $(BUILD)

install:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DKRV_TESTS=OFF
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	cmake --install $(RELEASE_BUILD) --strip --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD)
