# The commands of the README: `make run`, `make test` and `make package`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test package clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/velmora

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# A Debian package of the program in $(BUILD), velmora_VERSION_ARCH.deb.
package: build
	@cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) build-*
