#!/usr/bin/env bash
# The Windows toolchain, run by `scripts/setup.sh --windows`: MinGW-w64
# (posix threads), Wine, and a cache outside the repository that holds Qt for
# Windows, cross-built from Debian's own qt6-base source with Debian's patches,
# and GoogleTest for Windows, built from the sources Debian's googletest ships.
#
# The cache is $VARTEK_WIN64_CACHE (default /opt/vartek-win64):
#   qt-<version>/        Qt for Windows x86-64; the host Qt (/usr) runs its tools
#   googletest/          GoogleTest and GoogleMock, static
#   work/                sources and build trees while a build runs
# Each installed part holds a stamp, written last, with the recipe it was built
# by. A part whose stamp matches is reused at once; one without a stamp (an
# interrupted build) or with another recipe is built again. An interrupted Qt
# build resumes its build tree when the recipe is unchanged.
set -euo pipefail
cache="${VARTEK_WIN64_CACHE:-/opt/vartek-win64}"
jobs="${VARTEK_WIN64_JOBS:-$(nproc)}"
say() { printf 'setup-windows: %s\n' "$*"; }

# --- Debian packages -------------------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64
  ccache
  cmake ninja-build dpkg-dev xz-utils util-linux
  qt6-base-dev qt6-base-dev-tools
  googletest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

mkdir -p "$cache"
# One builder at a time per cache: other work trees on this machine share it.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  say "another setup is building in $cache; waiting for it"
  flock 9
fi

installed_version() { dpkg-query -W -f='${Version}' "$1"; }
stamp_matches() { [ -f "$1/.vartek-stamp" ] && cmp -s "$1/.vartek-stamp" "$2"; }

# --- Source packages -------------------------------------------------------
# apt finds source packages only through deb-src entries. This adds a deb-src
# twin of each of the machine's own Debian entries (the same URIs, suites,
# components and keys), read from the apt sources as they are now.
twin_list=/etc/apt/sources.list.d/vartek-deb-src.list
twin_sources=/etc/apt/sources.list.d/vartek-deb-src.sources

# The URIs whose Release files say they are Debian's; third-party archives,
# which often publish no sources, keep no twin.
debian_uris() {
  apt-cache policy | awk '
    / Packages$/ && $2 ~ /:\/\// { uri = $2; next }
    /^ +release / && uri != "" { if ($0 ~ /[ ,]o=Debian(,|$)/) print uri; uri = "" }' |
    sed 's:/*$::' | sort -u
}

write_twins() {
  local uris tmp
  uris="$(debian_uris)"
  if [ -z "$uris" ]; then
    apt-get update >/dev/null
    uris="$(debian_uris)"
  fi
  [ -n "$uris" ] || { say "no Debian archive among the apt sources"; return 1; }
  tmp="$(mktemp -d)"
  # One-line entries: "deb [options] URI SUITE COMPONENTS".
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$twin_list" ] || continue
    awk -v uris="$uris" '
      BEGIN { n = split(uris, u, "\n"); for (i = 1; i <= n; i++) ok[u[i]] = 1 }
      $1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        uri = $i; sub(/\/+$/, "", uri)
        if (uri in ok) { sub(/^deb/, "deb-src"); print }
      }' "$f" >>"$tmp/list"
  done
  # deb822 stanzas: the whole stanza again with "Types: deb-src".
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$twin_sources" ] || continue
    awk -v uris="$uris" '
      BEGIN { n = split(uris, u, "\n"); for (i = 1; i <= n; i++) ok[u[i]] = 1; RS = ""; FS = "\n" }
      {
        types = ""; enabled = "yes"; debian = 0; foreign = 0; body = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (tolower(line) ~ /^types:/) { types = " " substr(line, 7) " "; continue }
          if (tolower(line) ~ /^enabled:/) { enabled = tolower(substr(line, 9)); gsub(/ /, "", enabled) }
          if (tolower(line) ~ /^uris:/) {
            m = split(substr(line, 6), v, " ")
            for (j = 1; j <= m; j++) { x = v[j]; sub(/\/+$/, "", x); if (x in ok) debian = 1; else foreign = 1 }
          }
          body = body line "\n"
        }
        if (enabled != "no" && types ~ / deb / && types !~ / deb-src / && debian && !foreign)
          printf "Types: deb-src\n%s\n", body
      }' "$f" >>"$tmp/sources"
  done
  local changed=0
  install_twin() { # $1 new content file, $2 target
    if [ -s "$1" ]; then
      cmp -s "$1" "$2" || { install -m 0644 "$1" "$2"; changed=1; }
    elif [ -e "$2" ]; then
      rm -f "$2"; changed=1
    fi
  }
  touch "$tmp/list" "$tmp/sources"
  install_twin "$tmp/list" "$twin_list"
  install_twin "$tmp/sources" "$twin_sources"
  rm -rf "$tmp"
  if [ "$changed" = 1 ]; then
    say "deb-src entries now in: $(ls "$twin_list" "$twin_sources" 2>/dev/null | tr '\n' ' ')"
  fi
  return 0
}

# Fetches and unpacks (with Debian's patches) source package $1 at version $2
# into $3, unless it is there already.
fetch_source() {
  local pkg="$1" version="$2" dest="$3"
  [ -f "$dest/.vartek-unpacked" ] && return 0
  if ! apt-cache showsrc "$pkg" 2>/dev/null | grep -qx "Version: $version"; then
    write_twins
    apt-get update >/dev/null
  fi
  rm -rf "$dest" "$dest.fetch"
  mkdir -p "$dest.fetch"
  (cd "$dest.fetch" && apt-get source -q "$pkg=$version") >"$dest.fetch.log" 2>&1 || {
    tail -n 20 "$dest.fetch.log"; say "could not fetch the source of $pkg $version"; return 1; }
  local dir
  dir="$(find "$dest.fetch" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  [ -n "$dir" ] && [ -d "$dir/debian" ] || { say "apt-get source left no tree for $pkg"; return 1; }
  mv "$dir" "$dest"
  rm -rf "$dest.fetch" "$dest.fetch.log"
  touch "$dest/.vartek-unpacked"
}

# --- Qt for Windows --------------------------------------------------------
qt_source_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
qt_version="${qt_source_version%%+*}"
qt_version="${qt_version%%-*}"
qt_prefix="$cache/qt-$qt_version"
host_cmake_dir="$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")")"

# How the parts in the cache are compiled: the compilers of
# cmake/mingw-w64-x86_64.cmake, given here so that each recipe is whole in this
# file and editing the project's toolchain file rebuilds nothing.
cross_options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix
  -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
  -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
  -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
)
compiler_recipe() {
  printf 'compiler g++-mingw-w64-x86-64-posix %s\n' "$(installed_version g++-mingw-w64-x86-64-posix)"
  printf 'option %s\n' "${cross_options[@]}"
}

qt_options=(
  -DCMAKE_INSTALL_PREFIX="$qt_prefix"
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_MANUAL_TESTS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DQT_WILL_INSTALL=ON
  -DFEATURE_pkg_config=OFF
  # Modules the program does not use.
  -DFEATURE_sql=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_vulkan=OFF
  # FEATURE_opengl=OFF alone leaves dynamic GL on, and qwindows.dll then fails.
  -DINPUT_opengl=no
  -DFEATURE_opengl=OFF
  -DFEATURE_opengles2=OFF
  -DFEATURE_opengl_dynamic=OFF
  -DFEATURE_opengl_desktop=OFF
  # TLS through Windows' own schannel only.
  -DINPUT_openssl=no
  -DFEATURE_openssl=OFF
  -DFEATURE_schannel=ON
  # Debian's source tarball leaves out the tablet support code.
  -DFEATURE_tabletevent=OFF
  # No direct2d platform plugin; directwrite3 without it fails to link qwindows.dll.
  -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF
  # Image formats: the program's icons are PNG, built into QtGui.
  -DFEATURE_gif=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_ico=OFF
  # Qt's bundled third-party code rather than libraries of the build machine.
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_brotli=OFF
)

# The recipe: what was built, from what, by which compiler and host Qt, how.
qt_recipe() {
  printf 'qtbase %s for Windows x86-64\n' "$qt_source_version"
  printf 'host qt6-base-dev %s\n' "$(installed_version qt6-base-dev)"
  compiler_recipe
  printf 'option %s\n' "${qt_options[@]}"
}

build_qt() {
  local recipe="$1" work="$cache/work" src build
  src="$work/qt6-base-$qt_source_version"
  build="$work/qt-build"
  mkdir -p "$work"
  # A build tree of another recipe is of no use.
  if [ -d "$build" ] && ! cmp -s "$build/.vartek-recipe" "$recipe"; then
    rm -rf "$build"
  fi
  find "$work" -mindepth 1 -maxdepth 1 -name 'qt6-base-*' ! -path "$src" -exec rm -rf {} +
  fetch_source qt6-base "$qt_source_version" "$src"
  mkdir -p "$build"
  cp "$recipe" "$build/.vartek-recipe"
  local start=$SECONDS
  if [ ! -f "$build/build.ninja" ]; then
    say "configuring Qt $qt_version for Windows"
    cmake -S "$src" -B "$build" "${cross_options[@]}" "${qt_options[@]}" >"$build/configure.log" 2>&1 || {
      tail -n 40 "$build/configure.log"; say "Qt configure failed: $build/configure.log"; return 1; }
    say "configured in $((SECONDS - start)) s"
  fi
  say "building Qt $qt_version for Windows ($jobs jobs; about half an hour on two idle cores)"
  cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || {
    tail -n 40 "$build/build.log"; say "Qt build failed: $build/build.log"; return 1; }
  # Only one Qt for Windows in the cache: the toolchain file takes what it finds.
  rm -rf "$cache"/qt-[0-9]*
  cmake --install "$build" >"$build/install.log" 2>&1 || {
    tail -n 20 "$build/install.log"; say "Qt install failed"; return 1; }
  install -m 0644 "$recipe" "$qt_prefix/.vartek-stamp"
  say "Qt built and installed in $((SECONDS - start)) s: $qt_prefix ($(du -sh "$qt_prefix" | cut -f1))"
  rm -rf "$build" "$src"
}

recipe_file="$(mktemp)"
trap 'rm -f "$recipe_file"' EXIT
qt_recipe >"$recipe_file"
if stamp_matches "$qt_prefix" "$recipe_file"; then
  say "Qt $qt_version for Windows: $qt_prefix (cached)"
else
  build_qt "$recipe_file"
fi

# --- GoogleTest for Windows ------------------------------------------------
# Static libraries with CMake packages (GTest::gtest, GTest::gmock), so that
# the project's find_package(GTest) works unchanged when cross-compiling and
# test programs need no further DLLs.
gtest_prefix="$cache/googletest"
gtest_options=(
  -DCMAKE_INSTALL_PREFIX="$gtest_prefix"
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_GMOCK=ON
  -DINSTALL_GTEST=ON
)
gtest_recipe() {
  printf 'googletest %s for Windows x86-64\n' "$(installed_version googletest)"
  compiler_recipe
  printf 'option %s\n' "${gtest_options[@]}"
}

build_gtest() {
  local recipe="$1" build="$cache/work/googletest-build"
  rm -rf "$build" "$gtest_prefix"
  mkdir -p "$build"
  { cmake -S /usr/src/googletest -B "$build" "${cross_options[@]}" "${gtest_options[@]}" &&
    cmake --build "$build" -j "$jobs" &&
    cmake --install "$build"; } >"$build.log" 2>&1 || {
    tail -n 40 "$build.log"; say "GoogleTest build failed: $build.log"; return 1; }
  install -m 0644 "$recipe" "$gtest_prefix/.vartek-stamp"
  rm -rf "$build" "$build.log"
  say "GoogleTest for Windows: $gtest_prefix"
}

gtest_recipe >"$recipe_file"
if stamp_matches "$gtest_prefix" "$recipe_file"; then
  say "GoogleTest for Windows: $gtest_prefix (cached)"
else
  build_gtest "$recipe_file"
fi
rmdir "$cache/work" 2>/dev/null || true
