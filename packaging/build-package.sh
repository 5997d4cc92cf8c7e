#!/bin/sh
# Builds the two .deb files as a Debian package build would: Debian's
# hardening flags, no tests, time stamps from SOURCE_DATE_EPOCH. Then checks
# what it made: the programs are hardened, a second packaging of the same
# build gives the same bytes, and lintian has nothing to say.
#   packaging/build-package.sh BUILD_DIR     (the packages go to BUILD_DIR/dist)
set -eu

build_dir=${1:?usage: build-package.sh BUILD_DIR}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
cd "$source_dir"

# The date of the last commit, else of the changelog entry: never the clock,
# so that two builds of one version agree.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
    [ -n "$SOURCE_DATE_EPOCH" ] ||
        SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog.in | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH

DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Build type None: only Debian's flags, as debhelper builds with CMake.
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DRELAYON_BUILD_TESTS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"

pack() {
    rm -rf "$1"
    (cd "$build_dir" && cpack --config CPackConfig.cmake -B "$1" >/dev/null)
}
pack "$build_dir/dist"

fail=0
for program in relayon relayon-cli; do
    binary=$build_dir/src/$program
    readelf -h "$binary" | grep -q 'Type: *DYN' || { echo "$program is not position independent"; fail=1; }
    readelf -lW "$binary" | grep -q GNU_RELRO || { echo "$program has no RELRO segment"; fail=1; }
    readelf -dW "$binary" | grep -q 'BIND_NOW\|FLAGS.*NOW' || { echo "$program is not linked with -z now"; fail=1; }
    readelf -sW --dyn-syms "$binary" | grep -q '__[a-z_]*_chk@' || { echo "$program calls no fortified functions"; fail=1; }
done

# The second packaging starts from files with newer times; with
# SOURCE_DATE_EPOCH honoured the packages still agree byte for byte.
touch "$build_dir/src/relayon" "$build_dir/src/relayon-cli" "$build_dir/packaging/changelog.gz"
pack "$build_dir/dist-again"
for deb in "$build_dir"/dist/*.deb; do
    cmp "$deb" "$build_dir/dist-again/$(basename "$deb")" || { echo "$(basename "$deb") is not reproducible"; fail=1; }
done
rm -rf "$build_dir/dist-again"

if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error,warning --tag-display-limit 0 "$build_dir"/dist/*.deb || fail=1
fi

[ "$fail" = 0 ] || exit 1
ls "$build_dir"/dist/*.deb
