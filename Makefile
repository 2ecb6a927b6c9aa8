# Front door over CMake. `make run` and `make test` work on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
FUZZ_SECONDS ?= 180
APP        ?= Quorvel1
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
# A step that pipes its output into tee fails when its command fails.
SHELL      := /bin/bash
.SHELLFLAGS := -o pipefail -c
# The configurations are CMakePresets.json's; the folders may be set here.
CONFIGURE  = cmake --preset default -B $(BUILD) $(CMAKE_FLAGS)

.PHONY: all deps test-deps build build-tests run test test-debian13 test-sanitize test-storage fuzz \
        bench screenshots \
        package install-user uninstall-user windows test-windows clean

all: build

# What building and running need; the test tools come with the test targets.
deps:
	@bash scripts/install-deps.sh

test-deps:
	@bash scripts/install-deps.sh test

# A first build wants the programs only; a build tree that has the tests keeps them.
$(BUILD)/CMakeCache.txt: | deps
	$(CONFIGURE) -DBUILD_TESTING=OFF

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-tests: test-deps
	$(CONFIGURE) -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/apps/$(APP) ]; then exec $(BUILD)/apps/$(APP); \
	else echo "No program $(APP) is built yet."; exit 1; fi

# NO_SKIPS=1: a skipped test fails the run (CI, as root, runs every one).
test: build-tests
	NO_SKIPS=$(NO_SKIPS) bash scripts/ctest.sh $(BUILD) $(JOBS)

# make test again on Debian 13, in a root of it made with debootstrap (as root; kept in
# $(DEB13)/root for the next run), built in $(DEB13)/build from this same folder.
DEB13 ?= build-debian13
# End-to-end journeys to leave out there (a comma-separated list), said to be in the output.
DEB13_LEAVE_OUT ?=
test-debian13:
	bash scripts/debian-root.sh make $(DEB13)/root trixie make
	bash scripts/debian-root.sh run $(DEB13)/root --bind $(CURDIR) \
	    env KLAS_E2E_LEAVE_OUT=$(DEB13_LEAVE_OUT) \
	    make -C $(CURDIR) test BUILD=$(DEB13)/build JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" \
	    NO_SKIPS=$(NO_SKIPS)

# The unit and window tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: test-deps
	cmake --preset sanitize -B $(ASAN_BUILD) $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	NO_SKIPS=$(NO_SKIPS) bash scripts/ctest.sh $(ASAN_BUILD) $(JOBS) -L 'unit|window'

# Saves on real storage, as root, in a virtual machine (QEMU with Debian's kernel): samba, NFS
# and sshfs served on its own loopback, the kernel's vfat, exFAT and btrfs, power loss replayed
# from dm-log-writes (tests/storage/run.sh). STORAGE_CASES: some of them only.
STORAGE_CASES ?=
test-storage: build-tests
	@bash scripts/install-deps.sh storage
	bash tests/storage/run.sh --build $(BUILD) $(STORAGE_CASES)

# Each libFuzzer harness for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=30 for a short run).
fuzz: test-deps
	cmake --preset fuzz -B $(FUZZ_BUILD) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_field_file fuzz_register_load \
	    fuzz_marks_load fuzz_text_stream fuzz_numbers
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Load and save against stdio, the save against a plain durable write in interleaved rounds,
# then start-up against bare and plain-controls windows under Xvfb; under Wine too, when there
# is a Windows build.
bench: build-tests
	$(BUILD)/bench/records_bench --benchmark_min_time=0.5 | tee $(BUILD)/bench/records.txt
	$(BUILD)/bench/save_bench 41 $(BUILD)/bench/save-folder | tee $(BUILD)/bench/save.txt
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bench/startup_bench $(BUILD)/apps \
	    $(BUILD)/bench 15 | tee $(BUILD)/bench/startup.txt
	for files in none largest; do \
	    xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bench/startup_bench $(BUILD)/apps \
	        $(BUILD)/bench 41 $$files | tee $(BUILD)/bench/startup-$$files.txt || exit 1; \
	done
	xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/memory_bench.py \
	    $(BUILD)/apps/Quorvel1 $(BUILD)/bench/plain_controls 5 | tee $(BUILD)/bench/memory.txt
	@if [ -f $(WIN_BUILD)/Quorvel1.exe ]; then \
	    bash scripts/windows.sh bench $(WIN_BUILD) $(BUILD)/bench/startup_bench 15 \
	        | tee $(BUILD)/bench/startup-windows.txt && \
	    bash scripts/windows.sh save-bench $(WIN_BUILD) 41 | tee $(BUILD)/bench/save-windows.txt; \
	else echo "No Windows build: make windows, then make bench again for its row."; fi

screenshots: build-tests
	cmake --build $(BUILD) --target screenshots

# A Debian package of the three programs in $(BUILD)/.
package: build
	cd $(BUILD) && cpack

# For one user, without sudo; the list of what was installed is kept in PREFIX.
PREFIX ?= $(HOME)/.local
install-user: build
	bash scripts/user-install.sh install $(BUILD) $(PREFIX)

uninstall-user:
	bash scripts/user-install.sh uninstall $(PREFIX)

# The programs for 64-bit Windows, cross-built with mingw-w64: with their tests, and as a folder,
# a zip and an installer in $(WIN_BUILD)/.
windows:
	@bash scripts/windows.sh check
	@bash scripts/install-deps.sh windows
	CMAKE_FLAGS="$(CMAKE_FLAGS)" bash scripts/windows.sh build $(WIN_BUILD)

# Their tests under Wine: unit and window tests, then end to end with the installer.
test-windows: windows
	NO_SKIPS=$(NO_SKIPS) bash scripts/windows.sh test $(WIN_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) build-windows-qt
