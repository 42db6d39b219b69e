#!/usr/bin/env bash
# Builds the Debian packages of the four programs (cmake/Packaging.cmake), checks their contents
# and fields, installs them and runs what they installed.
#   scripts/check-packages.sh [BUILD_DIR]
# BUILD_DIR is reused when it is a configured build without sanitizers (./run.sh test passes
# build/); otherwise a release build of only the four programs is made in build-packages/.
# As root the packages are installed with dpkg -i and removed again afterwards (unless they were
# installed before); otherwise they are unpacked with dpkg -x into a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
programs=(panora panora-router panora-plant-sim panora-msg)
packages=(panora-terminal panora-router panora-plant-sim panora-msg)

say() { echo "check-packages: $*"; }
fail() {
  echo "check-packages: $*" >&2
  exit 1
}
for tool in cmake cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs dpkg-dev)"
done

fits() {
  local cache=$1/CMakeCache.txt
  [ -f "$1/build.ninja" ] && [ -f "$cache" ] &&
    ! grep -Eq '^PANORA_(SANITIZE|TSAN|BUILD_FUZZ):BOOL=(ON|1|TRUE)' "$cache"
}
dir=${1:-}
if [ -z "$dir" ] || ! fits "$dir"; then
  dir=$root/build-packages
  if [ ! -f "$dir/build.ninja" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # -O2, as Debian builds its packages; no tests or benchmarks.
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DPANORA_BUILD_TESTS=OFF -DPANORA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  fi
fi
dir=$(cd "$dir" && pwd)
say "build folder $dir"

t0=$(date +%s)
cmake --build "$dir" -j "$jobs" --target "${programs[@]}"
t1=$(date +%s)
out=$dir/packages
rm -rf "$out"
(cd "$dir" && cpack -G DEB -B "$out" > "$dir/cpack.log" 2>&1) || {
  cat "$dir/cpack.log" >&2
  fail "cpack failed"
}
t2=$(date +%s)

deb_of() {
  local found
  found=$(find "$out" -maxdepth 1 -name "$1_*.deb" | head -n 1)
  [ -n "$found" ] || fail "no package $1 in $out"
  echo "$found"
}

# Every file and link of a package, one per line ("path" or "path -> target"), sorted.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort
}

expect_contents() {
  local deb=$1
  shift
  local expected actual
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(contents "$deb")
  if [ "$actual" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "$(basename "$deb"): contents differ from the expected list (< expected, > found)"
  fi
}

expect_field() {
  local deb=$1 field=$2
  shift 2
  local value
  value=$(dpkg-deb -f "$deb" "$field")
  for word in "$@"; do
    grep -Eq "(^|[ ,])$word([ ,(]|$)" <<< "$value" || fail "$(basename "$deb"): $field lacks $word: $value"
  done
}

terminal=$(deb_of panora-terminal)
router=$(deb_of panora-router)
sim=$(deb_of panora-plant-sim)
msg=$(deb_of panora-msg)
for deb in "$terminal" "$router" "$sim" "$msg"; do
  say "$(basename "$deb") ($(du -k "$deb" | cut -f1) kB)"
  dpkg-deb -c "$deb" | sed 's/^/  /'
done

expect_contents "$terminal" \
  "./usr/bin/panora -> ../lib/zoqpanora/panora" \
  ./usr/lib/zoqpanora/panora \
  "./usr/lib/zoqpanora/Log -> /var/log/zoqpanora" \
  ./usr/lib/systemd/user/panora-terminal.service \
  ./usr/share/doc/panora-terminal/README.md
expect_contents "$router" \
  ./usr/bin/panora-router \
  ./usr/lib/systemd/system/panora-router.service \
  ./usr/share/doc/panora-router/router.md \
  ./usr/share/doc/panora-router/messaging.md \
  ./usr/share/doc/panora-router/examples/mosquitto.conf
expect_contents "$sim" ./usr/bin/panora-plant-sim ./usr/share/doc/panora-plant-sim/plant-sim.md
expect_contents "$msg" ./usr/bin/panora-msg

# Library dependencies found by dpkg-shlibdeps, and what is only loaded at run time.
expect_field "$terminal" Depends libqt6widgets6 libqt6gui6 libqt6multimedia6 libqt6svg6 libmosquitto1 \
  libqt6sql6-sqlite fonts-roboto adduser
expect_field "$terminal" Recommends qt6-wayland
expect_field "$router" Depends libqt6core6 libmosquitto1
expect_field "$router" Recommends mosquitto
expect_field "$sim" Depends libqt6sql6 libqt6sql6-sqlite libmosquitto1
expect_field "$msg" Depends libqt6core6 libmosquitto1
dpkg-deb --ctrl-tarfile "$terminal" | tar -t | grep -qx './postinst' || fail "panora-terminal has no postinst"
for deb in "$terminal" "$router" "$sim" "$msg"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")" ] ||
    fail "$(basename "$deb"): version is not the project's"
done
t3=$(date +%s)

# Install (or unpack), then run what was installed.
work=$(mktemp -d)
installed_now=()
cleanup() {
  if [ ${#installed_now[@]} -gt 0 ]; then
    dpkg --purge "${installed_now[@]}" > "$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" = 0 ]; then
  for p in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)" = installed ] || installed_now+=("$p")
  done
  dpkg -i "$terminal" "$router" "$sim" "$msg" > "$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg -i failed"
  }
  prefix=
  say "installed with dpkg -i (removed again at the end: ${installed_now[*]:-none})"
  [ -d /var/log/zoqpanora ] && getent group zoqpanora >/dev/null ||
    fail "postinst did not make /var/log/zoqpanora and the group zoqpanora"
  [ "$(readlink -f /usr/bin/panora)" = /usr/lib/zoqpanora/panora ] || fail "/usr/bin/panora does not lead to the program"
else
  prefix=$work/root
  for deb in "$terminal" "$router" "$sim" "$msg"; do dpkg -x "$deb" "$prefix"; done
  say "not root: unpacked with dpkg -x into $prefix instead of installing (postinst not run)"
fi

id=$("$prefix/usr/bin/panora-msg" id) || fail "panora-msg id failed"
[[ $id =~ ^[0-9A-Z]{15}$ ]] || fail "panora-msg id printed \"$id\""
say "panora-msg id: $id"
for p in panora-router panora-plant-sim; do
  "$prefix/usr/bin/$p" --help > "$work/$p.help" 2>&1 || {
    cat "$work/$p.help" >&2
    fail "$p --help failed"
  }
done
(cd "$work" && QT_QPA_PLATFORM=offscreen "$prefix/usr/lib/zoqpanora/panora" --help > "$work/panora.help" 2>&1) || {
  cat "$work/panora.help" >&2
  fail "panora --help failed"
}

if command -v systemd-analyze >/dev/null; then
  # The user unit needs a runtime folder of its own to be checked.
  mkdir -m 700 "$work/runtime"
  system_unit=/usr/lib/systemd/system/panora-router.service
  user_unit=/usr/lib/systemd/user/panora-terminal.service
  if [ -n "$prefix" ]; then
    # Unpacked only: copies of the units that start the unpacked programs.
    mkdir -p "$work/system" "$work/user"
    sed "s#/usr/bin/#$prefix/usr/bin/#g" "$prefix$system_unit" > "$work/system/panora-router.service"
    sed "s#/usr/bin/#$prefix/usr/bin/#g" "$prefix$user_unit" > "$work/user/panora-terminal.service"
    system_unit=$work/system/panora-router.service
    user_unit=$work/user/panora-terminal.service
  fi
  systemd-analyze verify "$system_unit" || fail "systemd-analyze verify panora-router.service"
  XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user "$user_unit" ||
    fail "systemd-analyze verify panora-terminal.service"
  say "units verified with systemd-analyze"
else
  say "systemd-analyze not installed: units not verified"
fi
t4=$(date +%s)
say "ok: build $((t1 - t0)) s, cpack $((t2 - t1)) s, contents $((t3 - t2)) s, install and run $((t4 - t3)) s"
