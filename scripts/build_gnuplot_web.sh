#!/bin/sh
# Builds the page's plotting program: gnuplot from Debian's own source package,
# with the patches of web/gnuplot/patches, compiled to WebAssembly with
# Debian's Emscripten. Writes into the page folder OUT:
#   gnuplot.js, gnuplot.wasm       the program, run in a Web Worker of the page
#   gnuplot/COPYRIGHT              gnuplot's copyright notice and licence
#   gnuplot/patches/debian/*       Debian's patches to the released source
#   gnuplot/patches/norvi/*        ours on top of them
#
#   build_gnuplot_web.sh OUT [WORK]
#
# The source comes through apt: a deb-src list of this build's own, made from
# the deb lines of the system's configured sources, with package lists kept in
# WORK (default OUT/gnuplot-build); the system's own lists stay untouched. The
# downloaded source and the finished program are kept in WORK, so a second
# build with the same patches and flags only copies.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=$1
work=${2:-$out/gnuplot-build}
mkdir -p "$out" "$work"
out=$(cd "$out" && pwd)
work=$(cd "$work" && pwd)
patches=$here/web/gnuplot/patches

for tool in emconfigure emmake apt-get dpkg-source autoreconf patch; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "build_gnuplot_web.sh: $tool not found (scripts/install-dependencies.sh installs it)" >&2
    exit 2
  fi
done
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# What the program is built with; a change to any of it builds anew.
configure_options="--host=wasm32-unknown-emscripten --without-x --without-cairo --without-qt
  --disable-wxwidgets --without-lua --without-readline --without-libcerf --without-gd
  --disable-plugins --without-latex --without-tektronix --disable-history-file --without-caca"
link_options="-sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sDYNAMIC_EXECUTION=0
  -sEXPORTED_RUNTIME_METHODS=[callMain,FS,ENV]"
stamp=$( (cat "$0" "$patches"/*.patch; echo "$configure_options $link_options") | sha256sum | cut -c1-16)

# ---------------------------------------------------------------- the source

apt_dir=$work/apt
apt_options() {
  echo "-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt_dir/sources.list.d
        -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache
        -o Debug::NoLocking=true -o APT::Sandbox::User=$(id -un)"
}

# deb-src twins of the system's deb sources, in both of apt's formats.
derive_source_list() {
  rm -rf "$apt_dir/sources.list.d"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  count=0
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    count=$((count + 1))
    case $list in
      *.sources)
        sed -e 's/^Types:.*/Types: deb-src/' "$list" >"$apt_dir/sources.list.d/$count.sources" ;;
      *)
        sed -n -e 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb-src /p' "$list" \
          >"$apt_dir/sources.list.d/$count.list" ;;
    esac
  done
}

fetch_source() {
  ls "$work"/source/gnuplot_*.dsc >/dev/null 2>&1 && return 0
  derive_source_list
  # A configured source without source packages (a vendor's) fails its
  # part of the update and no more: what counts is that gnuplot's comes.
  # shellcheck disable=SC2046
  apt-get $(apt_options) update >"$work/apt-update.log" 2>&1 || true
  rm -rf "$work/source.partial"
  mkdir -p "$work/source.partial"
  # shellcheck disable=SC2046
  (cd "$work/source.partial" && apt-get $(apt_options) source --download-only gnuplot) \
    >"$work/apt-source.log" 2>&1 ||
    { cat "$work/apt-update.log" "$work/apt-source.log" >&2; exit 1; }
  rm -rf "$work/source"
  mv "$work/source.partial" "$work/source"
}

# ---------------------------------------------------------------- the build

build() {
  tree=$work/tree
  rm -rf "$tree"
  dpkg-source --no-check -x "$(ls "$work"/source/gnuplot_*.dsc | head -1)" "$tree" >/dev/null
  for patch_file in "$patches"/*.patch; do
    patch -d "$tree" -p1 --quiet <"$patch_file"
  done
  (
    cd "$tree"
    # Debian's source drops a folder that its shipped configure still names.
    autoreconf -fi >"$work/autoreconf.log" 2>&1
    # shellcheck disable=SC2086
    CFLAGS=-O2 CXXFLAGS=-O2 emconfigure ./configure $configure_options >"$work/configure.log" 2>&1 ||
      { tail -30 "$work/configure.log" >&2; exit 1; }
    # shellcheck disable=SC2086
    emmake make -C src -j "$(nproc 2>/dev/null || echo 2)" gnuplot LDFLAGS="$(echo $link_options)" \
      >"$work/make.log" 2>&1 || { tail -30 "$work/make.log" >&2; exit 1; }
  )
  mkdir -p "$work/program"
  cp "$tree/src/gnuplot" "$work/program/gnuplot.js"
  cp "$tree/src/gnuplot.wasm" "$work/program/gnuplot.wasm"
  cp "$tree/Copyright" "$work/program/COPYRIGHT"
  rm -rf "$work/program/debian-patches"
  mkdir -p "$work/program/debian-patches"
  cp "$tree"/debian/patches/* "$work/program/debian-patches/"
  echo "$stamp" >"$work/program/stamp"
}

if [ "$(cat "$work/program/stamp" 2>/dev/null)" != "$stamp" ]; then
  fetch_source
  build
fi

cp "$work/program/gnuplot.js" "$work/program/gnuplot.wasm" "$out/"
rm -rf "$out/gnuplot"
mkdir -p "$out/gnuplot/patches/debian" "$out/gnuplot/patches/norvi"
cp "$work/program/COPYRIGHT" "$out/gnuplot/COPYRIGHT"
cp "$work/program/debian-patches"/* "$out/gnuplot/patches/debian/"
cp "$patches"/*.patch "$out/gnuplot/patches/norvi/"
echo "gnuplot built in $out"
