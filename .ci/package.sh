#!/usr/bin/env bash
# The package stage: builds the Debian package from a clean clone of the
# committed tree, checks it with lintian and against the expected layout
# (.ci/package-files.txt), installs it, runs the installed programs on a copy
# of the installed example station, verifies the systemd units, and removes
# the package again, checking that only its conffiles outlive "dpkg -r" and
# nothing outlives the purge.
#
# As root the package is installed with apt-get and removed again; otherwise
# it is unpacked into a scratch root with dpkg -x and the removal checks are
# skipped. Needs the committed tree: uncommitted changes are not built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
expected_files="$root/.ci/package-files.txt"
package=krv-server

say() { printf 'package: %s\n' "$*"; }
fail() {
  printf 'package: FAILED: %s\n' "$*" >&2
  exit 1
}

# Installs Debian packages that the stage needs, when they are missing.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    fail "missing packages: ${missing[*]}"
  fi
}

as_root=no
[ "$(id -u)" = 0 ] && as_root=yes
installed_by_us=no
work=$(mktemp -d)
cleanup() {
  if [ "$installed_by_us" = yes ] && dpkg -s "$package" >/dev/null 2>&1; then
    dpkg --purge "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$as_root" = yes ] && dpkg -s "$package" >/dev/null 2>&1; then
  fail "$package is already installed on this machine; remove it first (dpkg --purge $package)"
fi

echo "=== the Debian package: build, lintian, layout, install, run, remove"
say "tools and build dependencies"
sh "$root/scripts/install-deps.sh"
ensure_packages debhelper dpkg-dev lintian systemd

say "building from a clean clone"
git clone -q "$root" "$work/src"
version=$(dpkg-parsechangelog -l "$work/src/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
deb="$work/${package}_${version}_${arch}.deb"
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" \
  dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  fail "dpkg-buildpackage"
fi
[ -f "$deb" ] || fail "no $deb after the build"
# A build in a source tree (as the README shows) leaves only ignored files.
left=$(git -C "$work/src" status --porcelain)
[ -z "$left" ] || fail "the build left files that git does not ignore: $left"
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$work/build.log" || true

# The package version is the banner's version: the changelog's top entry
# must carry the version of support/fixed_names.h here, and the banner of the
# installed server below.
tree_version=$(sed -n 's/^constexpr const char\* kVersion = "\([^"]*\)";/\1/p' "$work/src/support/fixed_names.h")
[ "$version" = "$tree_version" ] ||
  fail "debian/changelog says $version, support/fixed_names.h $tree_version"

say "lintian"
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (exit code $status)"
say "lintian: no error, no warning"

say "layout"
# Files only, with their modes; the units' directory is /usr/lib/systemd
# on every merged-/usr system, whichever of the two names debhelper writes.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' |
  sed 's# \./lib/# ./usr/lib/#' | sort -k2 >"$work/files.txt"
diff -u "$expected_files" "$work/files.txt" || fail "the package's files differ from $expected_files"

# krv-server's --version and --check on the installed program, once the
# programs have those options. Not called yet: enable the call before
# "removing" below when they are on main.
check_options() {
  say "krv-server --version"
  local out
  out=$("$bin/krv-server" --version) || fail "krv-server --version ended with exit code $?"
  printf '%s\n' "$out"
  case $out in
    *"${version%-*}"*) ;;
    *) fail "krv-server --version does not name version ${version%-*}" ;;
  esac
  say "krv-server --check on a fresh copy of the example station"
  local fresh="$work/check-station"
  cp -R "$share/station/." "$fresh"
  # KRV.SV is the station's, not every user's (the guide's set-up).
  chmod 640 "$fresh/KRV.SV"
  mkdir -p "$fresh/out" "$fresh/spool" "$fresh/hold"
  (cd "$fresh" && COMSPEC=/bin/sh "$bin/krv-server" --check) ||
    fail "krv-server --check ended with exit code $?"
}

say "installing"
if [ "$as_root" = yes ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "apt-get install"; }
  installed_by_us=yes
  prefix=
  for wants in /etc/systemd/system/*.wants/krv-fbb.*; do
    [ -e "$wants" ] && fail "the package enabled a unit: $wants"
  done
else
  prefix="$work/root"
  dpkg -x "$deb" "$prefix"
fi
bin="$prefix/usr/bin"
share="$prefix/usr/share/$package"

say "one round on a copy of the installed example station"
station="$work/station"
cp -R "$share/station/." "$station"
mkdir -p "$station/out" "$station/spool" "$station/hold"
had_mail=no
ls "$station"/*.in >/dev/null 2>&1 && had_mail=yes
status=0
(cd "$station" && COMSPEC=/bin/sh "$bin/krv-server") >"$work/round.txt" 2>&1 || status=$?
cat "$work/round.txt"
[ "$status" -eq 0 ] || fail "krv-server ended with exit code $status"
[ ! -e "$station/STOP.SV" ] || fail "krv-server left STOP.SV"
if [ "$had_mail" = yes ]; then
  ls "$station"/out/server.* >/dev/null 2>&1 || fail "the round wrote no reply"
fi
banner_version=$(head -n 1 "$work/round.txt" | sed -n 's/^KRV-Server v\([^ ]*\).*/\1/p')
[ "$banner_version" = "${version%-*}" ] ||
  fail "the banner says version '$banner_version', debian/changelog $version"

say "krv-server -L"
(cd "$station" && "$bin/krv-server" -L) || fail "krv-server -L ended with exit code $?"

say "tailsift"
status=0
"$bin/tailsift" README.TXT BIN TXT || status=$?
[ "$status" -eq 2 ] || fail "tailsift README.TXT BIN TXT ended with $status, not 2"

say "systemd-analyze verify"
units="$prefix/lib/systemd/system"
[ -e "$units/krv-fbb.service" ] || units="$prefix/usr/lib/systemd/system"
round_units="krv-fbb-fetch.service krv-fbb-serve.service krv-fbb.service"
if [ "$as_root" = yes ]; then
  (cd "$units" && systemd-analyze verify $round_units krv-fbb.timer) ||
    fail "systemd-analyze verify"
else
  # The units name their programs by installed path: point them into the
  # scratch root, so the check finds what the package installs. man cannot
  # see the scratch root's manual pages, so they are looked up by file.
  mkdir -p "$work/units"
  for unit in $round_units krv-fbb.timer; do
    sed "s#/usr/share/$package/#$share/#g" "$units/$unit" >"$work/units/$unit"
  done
  (cd "$work/units" && systemd-analyze verify --man=no $round_units krv-fbb.timer) ||
    fail "systemd-analyze verify"
  grep -ho 'man:[a-z-]*([0-9])' "$work/units"/* | sed 's/man:\(.*\)(\(.\))/\1 \2/' |
    while read -r name section; do
      [ -e "$prefix/usr/share/man/man$section/$name.$section.gz" ] ||
        fail "the units name a missing manual page $name($section)"
    done
fi

# Every unit of a round must rate 2.5 or lower ("--threshold" counts
# tenths); none runs a step with "+" (unconfined).
for unit in $round_units; do
  say "systemd-analyze security of $unit"
  security_unit="$units/$unit"
  [ "$as_root" = yes ] || security_unit="$work/units/$unit"
  ! grep -q '^Exec[A-Za-z]*=[-@:!]*+' "$security_unit" || fail "$unit runs a step unconfined (+)"
  ! grep -q '^User=root' "$security_unit" || fail "$unit runs as root"
  systemd-analyze security --offline=true --threshold=25 "$security_unit" >"$work/security.txt" 2>&1 ||
    { cat "$work/security.txt" >&2; fail "systemd-analyze security rates $unit above 2.5"; }
  tail -n 1 "$work/security.txt"
done

if [ "$as_root" = yes ]; then
  say "the system user krv"
  getent passwd krv >/dev/null || fail "the package made no user krv"
  [ "$(getent passwd krv | cut -d: -f7)" = /usr/sbin/nologin ] || fail "krv has a login shell"
  say "the system user krvbbs, in the group krv, owning fbb's folder for the server"
  getent passwd krvbbs >/dev/null || fail "the package made no user krvbbs"
  [ "$(getent passwd krvbbs | cut -d: -f7)" = /usr/sbin/nologin ] || fail "krvbbs has a login shell"
  id -nG krvbbs | tr ' ' '\n' | grep -qx krv || fail "krvbbs is not in the group krv"
  [ "$(stat -c %U:%a /var/ax25/fbb/krv)" = krvbbs:750 ] || fail "/var/ax25/fbb/krv is not krvbbs's alone"
fi

check_options

if [ "$as_root" = yes ]; then
  say "removing"
  dpkg-query -L "$package" | sort >"$work/paths.txt"
  conffiles=$(dpkg-query -W -f='${Conffiles}\n' "$package" | awk 'NF {print $1}')
  dpkg -r "$package" >/dev/null
  state=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$state" = "deinstall ok config-files" ] || fail "after dpkg -r the package is '$state'"
  while read -r path; do
    printf '%s\n' "$conffiles" | grep -qxF -- "$path" && continue
    [ -d "$path" ] && continue  # shared directories such as /usr/bin stay
    [ -e "$path" ] && fail "$path is left after dpkg -r"
  done <"$work/paths.txt"
  for path in /usr/share/$package /usr/share/doc/$package; do
    [ -e "$path" ] && fail "$path is left after dpkg -r"
  done
  for conffile in $conffiles; do
    [ -e "$conffile" ] || fail "the conffile $conffile went with dpkg -r"
  done
  dpkg --purge "$package" >/dev/null
  installed_by_us=no
  dpkg -s "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after the purge"
  for conffile in $conffiles; do
    [ -e "$conffile" ] && fail "$conffile is left after the purge"
  done
  for left in /etc/systemd/system/*krv-fbb* /etc/systemd/system/*/*krv-fbb* \
    /var/lib/systemd/deb-systemd-helper-enabled/*krv-fbb* \
    /var/lib/systemd/deb-systemd-helper-enabled/*/*krv-fbb*; do
    [ -e "$left" ] && fail "$left is left after the purge"
  done
fi

say "done: $(basename "$deb")"
