# Front door of the project: every command installs what it needs first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)

# `make test SANITIZE=1`: AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own. GCC's array-bounds warnings misfire on
# instrumented code, so warnings are not errors there.
ifeq ($(SANITIZE),1)
BUILD_DIR := build-sanitize
WERROR := OFF
CMAKE_FLAGS += -DRELAYON_SANITIZE=ON
export ASAN_OPTIONS := detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$(CURDIR)/tests/asan.supp
export UBSAN_OPTIONS := print_stacktrace=1
export LSAN_OPTIONS := suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
endif
FUZZ_DIR ?= build-fuzz
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

# Debian packages the build, the tests and the example run need.
PACKAGES := cmake g++ make ninja-build pkg-config ccache \
            qt6-base-dev qt6-translations-l10n libssl-dev openssl \
            libgtest-dev googletest gettext gnupg \
            vsftpd python3 python3-pyftpdlib python3-openssl poppler-utils \
            clang libclang-rt-14-dev strace curl time locales \
            openssh-server openssh-client dropbear-bin libnss-wrapper rclone \
            qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon \
            dpkg-dev lintian desktop-file-utils appstream groff-base \
            shared-mime-info xdg-utils libglib2.0-bin xvfb openbox

# ProFTPD for the FTPS tests, unpacked from Debian's packages rather than
# installed: as an installed package it would replace vsftpd.
PROFTPD_DIR := $(CURDIR)/build/fixtures/proftpd

# Lets ccache reuse objects across clones in other folders (CI's fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps configure build test soak install package run fuzz bench bench-sftp clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
	@tests/servers/fetch_proftpd.sh $(PROFTPD_DIR) || \
	  echo "Warning: ProFTPD could not be unpacked; its tests are skipped (and fail in CI)."

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DRELAYON_WERROR=$(WERROR) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The long reliability checks: 500 runs killed at random moments and 300
# releases published from one process. `make test` runs short versions.
soak: build
	RELAYON_SOAK=1 $(BUILD_DIR)/tests/test_reliability --gtest_filter='*KilledRun*:*KilledSave*:*LongSeries*'

# `make install PREFIX=/usr DESTDIR=/tmp/stage` for a staged install; the
# program finds its catalogues relative to itself under any prefix.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# relayon-cli_<version>_<arch>.deb (the unattended run) and relayon_... (the
# window, which depends on it) in $(PACKAGE_DIR)/dist, for `apt install ./...`:
# a build of its own with Debian's hardening flags and without the tests,
# checked for hardening, reproducibility and by lintian.
PACKAGE_DIR ?= build-package
package: deps
	JOBS=$(JOBS) packaging/build-package.sh $(PACKAGE_DIR)

# Publishes the example release from a scratch copy, since a run rewrites
# the version files and the page template.
run: build
	examples/run-example.sh $(CURDIR)/$(BUILD_DIR)/src/relayon $(CURDIR)/$(BUILD_DIR)/example

# Times Relayon against cp, md5sum, sha256sum, openssl and curl on a 1 GiB
# release; BENCH_ARGS="--runs 3 --size-mib 256" for a shorter run.
bench: build
	/usr/bin/python3 bench/relayon_bench.py --relayon $(CURDIR)/$(BUILD_DIR)/src/relayon \
	  --step-bench $(CURDIR)/$(BUILD_DIR)/bench/relayon_step_bench $(BENCH_ARGS)

# Uploads 1 GiB through the SFTP protocol layer and with sftp's put, both to
# sftp-server over pipes; SFTP_BENCH_ARGS="256 1" for 256 MiB once.
bench-sftp: build
	$(BUILD_DIR)/bench/relayon_sftp_bench $(SFTP_BENCH_ARGS)

# Runs every libFuzzer target for FUZZ_SECONDS (0: replay the corpora only).
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DRELAYON_FUZZ=ON -DRELAYON_BUILD_TESTS=OFF
	cmake --build $(FUZZ_DIR) --target relayon_fuzzers -j $(JOBS)
	fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR)
