#!/usr/bin/env bash
# The recipe of the Windows libraries that scripts/windows-deps builds: the Debian sources,
# how each library is built, and the schedule. Its text, the patches beside scripts/windows-deps
# and the package versions it prints make the recipe hash; the rest of scripts/windows-deps
# (finding, unpacking and packing prefixes) is not part of it.
#
#   windows_deps_recipe.sh versions       the Debian package versions the recipe builds from
#   windows_deps_recipe.sh build PREFIX   build the libraries into PREFIX (the caller holds the
#                                         cache's build lock)
#
# Static or shared: Qt is built as DLLs that ship beside the executable (LGPL, with its
# licence texts in share/licenses); every other library is static, so the programs and test
# executables need no further DLLs (their licences allow it and also go to share/licenses).
# The mingw runtime is linked into each DLL and program, so none of its DLLs ship either.
#
# Sources come through a private apt configuration with deb-src lines for the Debian suites
# that /etc/apt names; the system's apt sources stay as they are. apt checks each download
# against the signed Sources index; dpkg-source checks the files against the .dsc and applies
# the package's own patches. A library whose source the archive does not serve is listed in
# the prefix's missing.txt, and the others are built all the same. The log of each library is
# kept in the prefix's log/ folder, with the CPU time it took in cpu-times.txt (largest first,
# then the whole build with its wall time).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
patch_dir="$repo/scripts/windows-deps-patches"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
# Each library: the Debian source package and the binary package whose installed version
# names the source version (what the Linux build links).
sources=(
  "qt6-base qt6-base-dev"
  "sqlite3 libsqlite3-dev"
  "sqlitecpp libsqlitecpp-dev"
  "fmtlib libfmt-dev"
  "nlohmann-json3 nlohmann-json3-dev"
  "howardhinnant-date libhowardhinnant-date-dev"
  "libsodium libsodium-dev"
  "cryptsetup libcryptsetup12" # for Argon2, see build_argon2
  "re2 libre2-dev"
  "icu libicu-dev"
  "zbar libzbar-dev"
  "libzip libzip-dev"
  "libarchive libarchive-dev"
  "libxlsxwriter libxlsxwriter-dev"
  "curl libcurl4-openssl-dev"
  "openssl libssl-dev"
  "libpng1.6 libpng-dev"
  "tiff libtiff-dev"
  "leptonlib libleptonica-dev"
  "tesseract libtesseract-dev"
  "googletest googletest"
)
# Header-only libraries whose sources the archive does not serve: their Debian -dev packages
# install the headers (and tl-expected's CMake package) as the sources have them.
header_packages=(libexpected-dev libasio-dev)
# Sources at a version of their own, as apt fetches and checks them: nanosvg, the SVG
# renderer that stands in for Qt Svg (whose Qt 6 source the archive does not serve), as
# Debian's SDL2_image source carries it.
pinned_sources=(libsdl2-image=2.6.3+dfsg-1)
# Gumbo: the archive serves neither bookworm's source (0.10.1) nor trixie's .dsc, only
# trixie's upstream tarball, with the same API; it is checked against this hash.
gumbo_tarball=pool/main/g/gumbo-parser/gumbo-parser_0.13.0+dfsg.orig.tar.xz
gumbo_sha256=1d01316617df9cefcd3f43235b519f606a5465a526a768734714fcc51ccb79e4

binary_packages=()
for entry in "${sources[@]}"; do
  binary_packages+=("${entry#* }")
done

versions=$(dpkg-query -W -f '${Package} ${source:Package} ${source:Version}\n' \
  "${binary_packages[@]}" "${header_packages[@]}" libz-mingw-w64-dev librust-blake3-dev \
  unicode-data icu-devtools g++-mingw-w64-x86-64-posix | sort)

case "${1:-}" in
  versions)
    echo "$versions"
    exit 0
    ;;
  build) [ $# -eq 2 ] || { echo "usage: $0 build PREFIX" >&2; exit 2; } ;;
  *)
    echo "usage: $0 versions | build PREFIX" >&2
    exit 2
    ;;
esac
prefix=$2
cache_root=$(dirname "$prefix")
recipe_hash=$(basename "$prefix")

jobs=$(nproc)
[ "$jobs" -le 10 ] || jobs=10
triplet=x86_64-w64-mingw32
export CC=$triplet-gcc-posix CXX=$triplet-g++-posix AR=$triplet-ar RANLIB=$triplet-ranlib
export CFLAGS="-O2" CXXFLAGS="-O2"
# Only the prefix and Debian's mingw-w64 zlib are seen by pkg-config and CMake.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig:/usr/$triplet/lib/pkgconfig"
unset PKG_CONFIG_PATH
export SV_WINDOWS_DEPS_PREFIX="$prefix"
# Through the compiler cache, from a work folder of the same name for every recipe, so that
# a recipe change rebuilds the untouched libraries from the cache. One build at a time.
work="$cache_root/work"
# A cache of their own, which leaves the tree's builds theirs; Qt's precompiled headers are
# cached as ccache documents.
export CCACHE_DIR="$cache_root/ccache" CCACHE_MAXSIZE=3G
export CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC="ccache $CC" CXX="ccache $CXX"
fi
zlib_static=/usr/$triplet/lib/libz.a

srcdir="$cache_root/sources"
logs="$prefix/log"
stamps="$prefix/.stamps"
mkdir -p "$srcdir" "$work" "$logs" "$stamps" "$prefix/include" "$prefix/lib/pkgconfig"
echo "windows-deps: building $prefix"
echo "$versions" >"$prefix/debian-versions.txt"

# --- the sources -----------------------------------------------------------------------

apt_dir="$cache_root/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)

# deb-src lines for the Debian entries of the system's sources (one-line and deb822 forms).
write_apt_sources() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n -E 's|^deb (\[[^]]*\] )?([^ ]*/debian(-security)?/? .*)$|deb-src \1\2|p' \
      /etc/apt/sources.list >"$apt_dir/sources.list"
  fi
  local f out="$apt_dir/sources.list.d/debian-src.sources"
  : >"$out"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Keep the stanzas that name a Debian archive, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*\/debian(-security)?\/?(\n|$| )/ { sub(/Types: deb(\n| )/, "Types: deb-src\n"); print }' \
      "$f" >>"$out"
  done
}

# The Debian archive that the system's sources name, for a file fetched outside apt.
debian_mirror() {
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n -E 's|^URIs: *([^ ]*/debian)/?( .*)?$|\1|p'
    sed -n -E 's|^deb (\[[^]]*\] )?([^ ]*/debian)/? .*|\2|p' /etc/apt/sources.list 2>/dev/null
  } | head -n1
}

# The version of SOURCE that is in the sources folder, fetched once: the installed version
# first; security updates replace older versions in the archive, so failing that the newest
# version of the suite that the archive serves. Prints the .dsc path.
fetch_source() { # SOURCE VERSION
  local src=$1 version=$2 chosen="$srcdir/$1.dsc-name"
  if [ -s "$chosen" ] && [ -e "$srcdir/$(cat "$chosen")" ]; then
    echo "$srcdir/$(cat "$chosen")"
    return 0
  fi
  # One fetch at a time; the lock goes with this function's subshell.
  exec 9>"$cache_root/.apt-lock"
  flock 9
  if [ ! -e "$apt_dir/lists/.updated-$recipe_hash" ]; then
    write_apt_sources
    apt-get "${apt_opts[@]}" -qq update >"$logs/apt-update.log" 2>&1 ||
      { cat "$logs/apt-update.log" >&2; return 1; }
    touch "$apt_dir/lists/.updated-$recipe_hash"
  fi
  local v
  for v in $(echo "$version"; apt-cache "${apt_opts[@]}" showsrc "$src" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$srcdir" && apt-get "${apt_opts[@]}" -qq source --download-only "$src=$v") \
      >>"$logs/fetch-$src.log" 2>&1; then
      [ "$v" = "$version" ] ||
        echo "windows-deps: $src $version is no longer in the archive; using $v" >&2
      echo "${src}_${v#*:}.dsc" >"$chosen"
      echo "$srcdir/${src}_${v#*:}.dsc"
      return 0
    fi
  done
  echo "windows-deps: the archive serves no source of $src (see $logs/fetch-$src.log)" >&2
  return 1
}

declare -A source_version
while read -r _ src ver; do source_version[$src]=$ver; done <<<"$versions"
for pinned in "${pinned_sources[@]}"; do source_version[${pinned%%=*}]=${pinned#*=}; done

# Unpacks SOURCE with its Debian patches and ours; prints the tree.
unpack() { # SOURCE
  local src=$1 dsc dir p
  dsc=$(fetch_source "$src" "${source_version[$src]}") || return 1
  dir="$work/src/$src"
  rm -rf "$dir"
  mkdir -p "$work/src"
  dpkg-source -x "$dsc" "$dir" >"$logs/unpack-$src.log" 2>&1 ||
    { cat "$logs/unpack-$src.log" >&2; return 1; }
  for p in "$patch_dir/$src"-*.patch; do
    [ -f "$p" ] && patch -d "$dir" -p1 -s <"$p"
  done
  mkdir -p "$prefix/share/licenses/$src"
  cp "$dir/debian/copyright" "$prefix/share/licenses/$src/"
  echo "$dir"
}

# --- the builds ------------------------------------------------------------------------

# Exit status of a build whose source the archive does not serve: the library is listed in
# missing.txt and the others go on.
no_source=99

cmake_configure() { # NAME SOURCE-TREE CMAKE-ARGS...
  local name=$1 tree=$2
  shift 2
  rm -rf "$work/build/$name"
  cmake -S "$tree" -B "$work/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF -DZLIB_USE_STATIC_LIBS=ON -DZLIB_LIBRARY="$zlib_static" "${launcher[@]}" "$@"
}

cmake_build() { # NAME SOURCE-TREE CMAKE-ARGS...
  cmake_configure "$@"
  cmake --build "$work/build/$1" -j "$jobs"
  cmake --install "$work/build/$1" >/dev/null
}

configure_build() { # NAME SOURCE-TREE CONFIGURE-ARGS... (autotools, out of tree)
  local name=$1 tree=$2
  shift 2
  rm -rf "$work/build/$name"
  mkdir -p "$work/build/$name"
  (cd "$work/build/$name" && "$tree/configure" --host=$triplet --prefix="$prefix" \
    --enable-static --disable-shared --disable-dependency-tracking "$@")
  make -C "$work/build/$name" -j "$jobs"
  make -C "$work/build/$name" install >/dev/null
}

# Static libraries on Windows need their import markers switched off in the user's code.
add_pc_cflags() { # FILE.pc FLAGS
  sed -i -E "s|^(Cflags:.*)$|\1 $2|" "$prefix/lib/pkgconfig/$1"
}

# Each Qt DLL and plugin carries the mingw runtime (libstdc++, libgcc, winpthread) inside.
static_runtime=(-DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static)

# Qt's modules the program uses, as DLLs. Off: what it does not use, OpenGL (dynamicgl goes
# with it) and tablet events (Debian's source has no wintab header). Fonts come through
# DirectWrite, so FreeType stays out; zlib is Debian's, the image codecs Qt's own.
build_qtbase() {
  local d
  d=$(unpack qt6-base) || exit $no_source
  cmake_build qtbase "$d" -DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF "${static_runtime[@]}" \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_network=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_freetype=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_gif=ON -DFEATURE_ico=ON \
    -DFEATURE_jpeg=ON -DINPUT_openssl=no
  cp "$d"/LICENSES/* "$prefix/share/licenses/qt6-base/"
}

# The amalgamation (one C file for any platform), made by the source's own tools built for
# this machine, then compiled for Windows with the options of Debian's build and FTS5.
build_sqlite3() {
  local d b="$work/build/sqlite3"
  d=$(unpack sqlite3) || exit $no_source
  mkdir -p "$b"
  (cd "$b" && CC=gcc "$d/configure" --disable-tcl --disable-readline TCLSH_CMD=tclsh \
    >/dev/null && make sqlite3.c)
  local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4
    -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
    -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000)
  $CC "${flags[@]}" -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  $AR rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$d/src/sqlite3ext.h" "$prefix/include/"
  local version
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$b/sqlite3.h")
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
}

build_sqlitecpp() {
  local d
  d=$(unpack sqlitecpp) || exit $no_source
  cmake_build sqlitecpp "$d" -DSQLITECPP_INTERNAL_SQLITE=OFF -DSQLITECPP_RUN_CPPLINT=OFF \
    -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF \
    -DSQLITE_ENABLE_COLUMN_METADATA=ON
}

build_fmt() {
  local d
  d=$(unpack fmtlib) || exit $no_source
  cmake_build fmt "$d" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
}

build_json() {
  local d
  d=$(unpack nlohmann-json3) || exit $no_source
  cmake_build json "$d" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_date() {
  local d
  d=$(unpack howardhinnant-date) || exit $no_source
  cmake_build date "$d" -DBUILD_TZ_LIB=OFF -DENABLE_DATE_TESTING=OFF
}

# tl::expected and Asio, headers only, from their -dev packages (see header_packages).
build_headers() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/tl "$prefix/include/"
  cp -r /usr/share/cmake/tl-expected "$prefix/share/cmake/"
  cp -r /usr/include/asio /usr/include/asio.hpp "$prefix/include/"
  local p
  for p in libexpected-dev libasio-dev; do
    mkdir -p "$prefix/share/licenses/$p"
    cp "/usr/share/doc/$p/copyright" "$prefix/share/licenses/$p/"
  done
}

# The BLAKE3 C sources that the Linux build compiles (Debian's librust-blake3-dev: the
# portable code and the x86-64 SIMD variants); the program's CMake compiles them for Windows
# too.
build_blake3() {
  local c
  c=$(find /usr/share/cargo/registry -maxdepth 2 -path '*/blake3-*/c' -type d | sort -V | tail -n1)
  [ -n "$c" ] || { echo "no BLAKE3 C sources in /usr/share/cargo/registry"; exit 1; }
  mkdir -p "$prefix/share/blake3/c" "$prefix/share/licenses/blake3"
  local f
  for f in blake3.h blake3_impl.h blake3.c blake3_dispatch.c blake3_portable.c blake3_sse2.c \
    blake3_sse41.c blake3_avx2.c blake3_avx512.c; do
    cp "$c/$f" "$prefix/share/blake3/c/"
  done
  cp "$c/../LICENSE" "$prefix/share/licenses/blake3/" 2>/dev/null ||
    cp /usr/share/doc/librust-blake3-dev/copyright "$prefix/share/licenses/blake3/"
}

# libsodium carries its own Argon2, whose global names (argon2_hash, initialize, ...) are
# libargon2's too: in one static program the two collide. Its objects are joined into one
# whose only global names are libsodium's API.
build_sodium() {
  local d o="$work/build/sodium-objects"
  d=$(unpack libsodium) || exit $no_source
  (cd "$d" && autoreconf -fi >/dev/null 2>&1)
  configure_build sodium "$d" --disable-pie
  rm -rf "$o" && mkdir -p "$o"
  (cd "$o" && $AR x "$prefix/lib/libsodium.a" && $triplet-ld -r -o sodium.o ./*.o &&
    $triplet-objcopy --wildcard --keep-global-symbol='crypto_*' \
      --keep-global-symbol='sodium_*' --keep-global-symbol='randombytes_*' sodium.o)
  rm -f "$prefix/lib/libsodium.a"
  $AR rcs "$prefix/lib/libsodium.a" "$o/sodium.o"
  add_pc_cflags libsodium.pc -DSODIUM_STATIC
}

# Argon2's reference implementation as cryptsetup's source carries it (the archive does not
# serve the argon2 package's own upstream tarball), with the library's API and threads.
build_argon2() {
  local d a b="$work/build/argon2" f
  d=$(unpack cryptsetup) || exit $no_source
  a="$d/lib/crypto_backend/argon2"
  mkdir -p "$b"
  for f in argon2 core encoding thread opt blake2/blake2b; do
    $CC -O2 -std=gnu99 -I"$a" -c "$a/$f.c" -o "$b/${f##*/}.o"
  done
  rm -f "$prefix/lib/libargon2.a"
  $AR rcs "$prefix/lib/libargon2.a" "$b"/*.o
  cp "$a/argon2.h" "$prefix/include/"
  cp "$a/LICENSE" "$prefix/share/licenses/cryptsetup/argon2-LICENSE"
  cat >"$prefix/lib/pkgconfig/libargon2.pc" <<PC
prefix=$prefix
Name: libargon2
Description: Argon2 password hashing
Version: 20171227
Libs: -L\${prefix}/lib -largon2
Cflags: -I\${prefix}/include
PC
}

build_re2() {
  local d
  d=$(unpack re2) || exit $no_source
  # Debian's source leaves out the generated tables; they are made from unicode-data, as
  # Debian's build does.
  perl "$d/re2/make_perl_groups.pl" >"$d/re2/perl_groups.cc"
  (cd "$d/re2" && python3 make_unicode_groups.py >unicode_groups.cc &&
    python3 make_unicode_casefold.py >unicode_casefold.cc)
  cmake_build re2 "$d" -DRE2_BUILD_TESTING=OFF
  if [ ! -e "$prefix/lib/pkgconfig/re2.pc" ]; then
    cat >"$prefix/lib/pkgconfig/re2.pc" <<PC
prefix=$prefix
Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: 0.0.0
Libs: -L\${prefix}/lib -lre2
Cflags: -I\${prefix}/include
PC
  fi
}

# The common library, and of the data only what word breaks need: the break rules of the
# root locale (the word rules and the others that its table names), the dictionaries, and
# for Chinese and Japanese the NFKC table and the Japanese table with the rules it names,
# without which the dictionary engine is not used (case mapping, properties and NFC are
# compiled into common). The
# data package is cut from the source's prebuilt one by ICU's own tools (icu-devtools, the
# same ICU), which also stand in for the host build that a cross build of ICU asks for.
# The program takes nothing from the i18n library (formatting, collation, regular
# expressions: those come from fmt, SQLite and RE2), so its package file names only common.
icu_data_items=(brkitr/res_index.res brkitr/root.res brkitr/word.brk brkitr/char.brk
  brkitr/line.brk brkitr/line_loose.brk brkitr/line_normal.brk brkitr/sent.brk brkitr/title.brk
  brkitr/cjdict.dict brkitr/thaidict.dict brkitr/laodict.dict brkitr/burmesedict.dict
  brkitr/khmerdict.dict nfkc.nrm brkitr/ja.res brkitr/line_cj.brk brkitr/line_loose_cj.brk
  brkitr/line_normal_cj.brk brkitr/line_phrase_cj.brk brkitr/line_loose_phrase_cj.brk
  brkitr/line_normal_phrase_cj.brk)
build_icu() {
  local d b="$work/build/icu" host="$work/build/icu-host"
  d=$(unpack icu) || exit $no_source
  local major
  major=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\)/\1/p' "$d/source/common/unicode/uvernum.h")
  mkdir -p "$b/lib" "$b/bin" "$host/config" "$host/bin"
  printf 'CROSS_ICU_VERSION=%s\nTOOLEXEEXT=\n' "$major" >"$host/config/icucross.mk"
  : >"$host/config/icucross.inc"
  (cd "$b" && "$d/source/configure" --host=$triplet --prefix="$prefix" --with-cross-build="$host" \
    --enable-static --disable-shared --disable-tools --disable-tests --disable-samples \
    --disable-extras --disable-icuio --disable-layoutex --disable-dyload \
    --with-data-packaging=static >/dev/null)
  make -C "$b/common" -j "$jobs"
  make -C "$b/common" install >/dev/null

  local data="$b/data-subset" name="icudt${major}l"
  mkdir -p "$data/items"
  printf '%s\n' "${icu_data_items[@]}" >"$data/items.txt"
  icupkg -x "$data/items.txt" -d "$data/items" "$d/source/data/in/$name.dat"
  icupkg -a "$data/items.txt" -s "$data/items" new "$data/$name.dat"
  genccode -e "icudt$major" -a gcc-mingw64 -d "$data" "$data/$name.dat" >/dev/null
  $CC -c "$data/${name}_dat.S" -o "$data/icudata.o"
  local uc dt
  uc=$(cd "$prefix/lib" && ls lib*icuuc*.a | head -n1)
  dt=${uc/icuuc/icudt}
  rm -f "$prefix/lib/$dt"
  $AR rcs "$prefix/lib/$dt" "$data/icudata.o"
  uc=${uc#lib} dt=${dt#lib}
  local version
  version=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$d/source/common/unicode/uvernum.h")
  cat >"$prefix/lib/pkgconfig/icu-uc.pc" <<PC
prefix=$prefix
Name: icu-uc
Description: International Components for Unicode: Common and Data libraries
Version: $version
Libs: -L\${prefix}/lib -l${uc%.a} -l${dt%.a}
Libs.private: -ladvapi32
Cflags: -I\${prefix}/include -DU_STATIC_IMPLEMENTATION
PC
  cat >"$prefix/lib/pkgconfig/icu-i18n.pc" <<PC
prefix=$prefix
Name: icu-i18n
Description: International Components for Unicode: I18N support (none used)
Version: $version
Requires: icu-uc
PC
}

# Gumbo from its upstream tarball (see gumbo_tarball): its C files make the library.
build_gumbo() {
  local tarball="$srcdir/${gumbo_tarball##*/}" d="$work/src/gumbo" b="$work/build/gumbo" f
  if [ ! -e "$tarball" ]; then
    curl -fsS -o "$tarball.part" "$(debian_mirror)/$gumbo_tarball"
    mv "$tarball.part" "$tarball"
  fi
  echo "$gumbo_sha256  $tarball" | sha256sum -c --quiet ||
    { rm -f "$tarball"; echo "windows-deps: $tarball does not match its hash" >&2; exit 1; }
  rm -rf "$d" && mkdir -p "$d" "$b" "$prefix/share/licenses/gumbo"
  tar -xJf "$tarball" -C "$d" --strip-components=1
  for f in "$d"/src/*.c; do
    $CC -O2 -std=gnu99 -I"$d/src" -c "$f" -o "$b/$(basename "$f" .c).o"
  done
  rm -f "$prefix/lib/libgumbo.a"
  $AR rcs "$prefix/lib/libgumbo.a" "$b"/*.o
  cp "$d/src/gumbo.h" "$d/src/tag_enum.h" "$prefix/include/"
  cp "$d/doc/COPYING" "$prefix/share/licenses/gumbo/"
  cat >"$prefix/lib/pkgconfig/gumbo.pc" <<PC
prefix=$prefix
Name: gumbo
Description: HTML5 parsing library
Version: 0.13.0
Libs: -L\${prefix}/lib -lgumbo
Cflags: -I\${prefix}/include
PC
}

# zbar's image scanner with the QR decoder alone (no other symbologies, video, windows or
# image files), compiled from the files its Makefile lists for that; mingw-w64 has no iconv,
# so a patch converts the codes' character sets with Windows' code pages.
zbar_sources=(config error symbol image convert refcnt img_scanner scanner decoder misc
  decoder/qr_finder qrcode/qrdec qrcode/qrdectxt qrcode/rs qrcode/isaac qrcode/bch15_5
  qrcode/binarize qrcode/util)
build_zbar() {
  local d b="$work/build/zbar" f version major minor patch
  d=$(unpack zbar) || exit $no_source
  mkdir -p "$b"
  version=${source_version[zbar]%%-*}
  IFS=. read -r major minor patch <<<"$version"
  {
    echo "#define ENABLE_QRCODE 1"
    for f in SQCODE EAN DATABAR CODE128 CODE93 CODE39 CODABAR I25 PDF417; do
      echo "#define ENABLE_$f 0"
    done
    printf '#define %s 1\n' HAVE_INTTYPES_H HAVE_STDLIB_H HAVE_STRING_H HAVE_ERRNO_H \
      X_DISPLAY_MISSING
    echo "#define ZBAR_VERSION_MAJOR $major"
    echo "#define ZBAR_VERSION_MINOR $minor"
    echo "#define ZBAR_VERSION_PATCH ${patch:-0}"
  } >"$b/config.h"
  for f in "${zbar_sources[@]}"; do
    $CC -O2 -std=gnu99 -I"$b" -I"$d/zbar" -I"$d/include" -c "$d/zbar/$f.c" -o "$b/${f//\//_}.o"
  done
  rm -f "$prefix/lib/libzbar.a"
  $AR rcs "$prefix/lib/libzbar.a" "$b"/*.o
  cp -r "$d/include/zbar.h" "$d/include/zbar" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/zbar.pc" <<PC
prefix=$prefix
Name: zbar
Description: bar code scanning and decoding (QR codes)
Version: $version
Libs: -L\${prefix}/lib -lzbar
Cflags: -I\${prefix}/include
PC
}

# nanosvg's parser and rasteriser: two headers, the implementation compiled by the program.
build_nanosvg() {
  local d
  d=$(unpack libsdl2-image) || exit $no_source
  mkdir -p "$prefix/include/nanosvg"
  cp "$d/nanosvg.h" "$d/nanosvgrast.h" "$prefix/include/nanosvg/"
  cat >"$prefix/lib/pkgconfig/nanosvg.pc" <<PC
prefix=$prefix
Name: nanosvg
Description: SVG parser and rasteriser (headers)
Version: ${source_version[libsdl2-image]}
Cflags: -I\${prefix}/include/nanosvg
PC
}

# ZIP with zlib only; its AES encryption through Windows' own CNG.
build_libzip() {
  local d
  d=$(unpack libzip) || exit $no_source
  cmake_build libzip "$d" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON
  add_pc_cflags libzip.pc -DZIP_STATIC
}

# tar and gzip through zlib; no other filters or formats' helpers.
build_libarchive() {
  local d
  d=$(unpack libarchive) || exit $no_source
  cmake_configure libarchive "$d" -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF \
    -DENABLE_CAT=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_CNG=OFF -DENABLE_ZLIB=ON
  # Its install step wants the DLL as well: the static library alone is built and installed
  # under the plain name.
  local b="$work/build/libarchive"
  cmake --build "$b" -j "$jobs" --target archive_static
  cp "$b/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  cp "$d/libarchive/archive.h" "$d/libarchive/archive_entry.h" "$prefix/include/"
  cp "$b/build/pkgconfig/libarchive.pc" "$prefix/lib/pkgconfig/"
  add_pc_cflags libarchive.pc -DLIBARCHIVE_STATIC
}

# With its own minizip (mingw-w64 has no minizip package) and temporary files in the
# user's temporary folder rather than tmpfile()'s drive root.
build_xlsxwriter() {
  local d
  d=$(unpack libxlsxwriter) || exit $no_source
  cmake_build xlsxwriter "$d" -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
}

# HTTP(S) only, TLS through Windows' Schannel.
build_curl() {
  local d
  d=$(unpack curl) || exit $no_source
  cmake_build curl "$d" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_LIBPSL=OFF -DENABLE_UNICODE=ON
  add_pc_cflags libcurl.pc -DCURL_STATICLIB
}

# libcrypto and libssl only (no programs, tests or docs), without loadable modules.
build_openssl() {
  local d b="$work/build/openssl"
  d=$(unpack openssl) || exit $no_source
  mkdir -p "$b"
  (cd "$b" && RC=$triplet-windres perl "$d/Configure" mingw64 --prefix="$prefix" --libdir=lib \
    no-shared no-module no-engine no-dso no-tests no-ssl3 no-comp >/dev/null)
  make -C "$b" -j "$jobs" build_libs >/dev/null
  make -C "$b" install_dev >/dev/null
}

build_png() {
  local d
  d=$(unpack libpng1.6) || exit $no_source
  cmake_build png "$d" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

# The library with its built-in codecs and zlib's; no tools, C++ streams or documentation.
build_tiff() {
  local d
  d=$(unpack tiff) || exit $no_source
  cmake_build tiff "$d" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Dzlib=ON -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF \
    -Dlzma=OFF -Dwebp=OFF -Dzstd=OFF -Dsphinx=OFF
}

# The recognition extension reads PNG files; every engine that Tesseract makes loads
# Leptonica's bitmap font, whose compiled-in glyphs are a TIFF image.
build_leptonica() {
  local d
  d=$(unpack leptonlib) || exit $no_source
  cmake_build leptonica "$d" -DSW_BUILD=OFF -DBUILD_PROG=OFF -DENABLE_ZLIB=ON -DENABLE_PNG=ON \
    -DENABLE_TIFF=ON -DENABLE_GIF=OFF -DENABLE_JPEG=OFF -DENABLE_WEBP=OFF \
    -DENABLE_OPENJPEG=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_WebP=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenJPEG=ON
  # Its package file leaves out the codec libraries that the static library needs.
  echo "Requires.private: libpng16 libtiff-4 zlib" >>"$prefix/lib/pkgconfig/lept.pc"
}

# The library alone: no training tools, viewer, archive or network input, and only the LSTM
# engine that the extension asks for.
build_tesseract() {
  local d
  d=$(unpack tesseract) || exit $no_source
  cmake_build tesseract "$d" -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF \
    -DGRAPHICS_DISABLED=ON -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DOPENMP_BUILD=OFF \
    -DDISABLED_LEGACY_ENGINE=ON -DENABLE_LTO=OFF -DSW_BUILD=OFF -DLeptonica_DIR="$prefix/lib/cmake/leptonica"
  # The sockets library that its CMake target links, for pkg-config's static link too.
  sed -i -E 's|^(Libs.private:.*)$|\1 -lws2_32|' "$prefix/lib/pkgconfig/tesseract.pc"
}

build_googletest() {
  local d
  d=$(unpack googletest) || exit $no_source
  cmake_build googletest "$d" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# --- the schedule ----------------------------------------------------------------------

# NAME:DEPENDENCIES, longest first so that the big builds start early.
tasks=(qtbase: tesseract:leptonica leptonica:png,tiff icu: openssl: re2: curl: libarchive:
  sqlite3: sqlitecpp:sqlite3 sodium: libzip: xlsxwriter: googletest: fmt: png: tiff: zbar: gumbo:
  argon2: json: date: nanosvg: headers: blake3:)
max_running=$(((jobs + 3) / 4 + 1))

declare -A state deps pids
for t in "${tasks[@]}"; do
  state[${t%%:*}]=waiting
  deps[${t%%:*}]=${t#*:}
done

run_task() { # NAME
  local name=$1
  (
    set -euo pipefail
    "build_$name"
    times >"$logs/$name.times"
  ) >"$logs/$name.log" 2>&1 &
  pids[$name]=$!
  state[$name]=running
}

# The children's user and system time from a `times` report, in seconds.
cpu_seconds() { # FILE
  sed -n 2p "$1" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); t += a[1] * 60 + a[2] } printf "%.0f\n", t }'
}

failed=()
missing=()
started=$(date +%s)
while :; do
  running=0
  pending=0
  for t in "${tasks[@]}"; do
    name=${t%%:*}
    case ${state[$name]} in
      done | failed | missing) continue ;;
      running)
        if ! kill -0 "${pids[$name]}" 2>/dev/null; then
          rc=0
          wait "${pids[$name]}" || rc=$?
          if [ $rc -eq 0 ]; then
            state[$name]=done
            touch "$stamps/$name"
            echo "windows-deps: $name built ($(cpu_seconds "$logs/$name.times") CPU s)"
          elif [ $rc -eq $no_source ]; then
            state[$name]=missing
            missing+=("$name: the archive serves no source")
          else
            state[$name]=failed
            failed+=("$name")
            echo "windows-deps: $name failed; the end of $logs/$name.log:" >&2
            tail -n 30 "$logs/$name.log" >&2
          fi
        else
          running=$((running + 1))
        fi
        ;;
    esac
  done
  for t in "${tasks[@]}"; do
    name=${t%%:*}
    [ "${state[$name]}" = waiting ] || continue
    if [ -e "$stamps/$name" ]; then
      state[$name]=done
      continue
    fi
    ready=1
    for dep in ${deps[$name]//,/ }; do
      case ${state[$dep]} in
        done) ;;
        failed | missing)
          state[$name]=missing
          missing+=("$name: needs $dep")
          ready=0
          break
          ;;
        *) ready=0 ;;
      esac
    done
    [ "${state[$name]}" = waiting ] || continue
    pending=$((pending + 1))
    if [ $ready -eq 1 ] && [ $running -lt $max_running ]; then
      run_task "$name"
      running=$((running + 1))
    fi
  done
  [ $running -gt 0 ] || [ $pending -gt 0 ] || break
  sleep 0.5
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "windows-deps: failed: ${failed[*]}" >&2
  exit 1
fi

# Per library, largest first, then the whole build with its wall time.
wall=$(($(date +%s) - started))
for t in "${tasks[@]}"; do
  name=${t%%:*}
  [ -e "$logs/$name.times" ] && echo "$(cpu_seconds "$logs/$name.times") $name"
done | sort -rn | awk -v wall="$wall" '{ printf "%-12s %6.1f CPU min\n", $2, $1 / 60; all += $1 }
  END { printf "%-12s %6.1f CPU min in %.1f min\n", "all", all / 60, wall / 60 }' >"$prefix/cpu-times.txt"
: >"$prefix/missing.txt"
[ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}" >"$prefix/missing.txt"
rm -rf "$work"
touch "$prefix/.complete"
echo "windows-deps: done in $wall s; CPU time per library:"
cat "$prefix/cpu-times.txt"
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-deps: not built:" >&2
  printf '  %s\n' "${missing[@]}" >&2
fi
