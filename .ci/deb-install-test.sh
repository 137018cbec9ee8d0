#!/usr/bin/env bash
# The Debian package on the real package manager, as a user installs it:
# dpkg installs the .deb, the installed korvel runs from the PATH and repairs
# a sample file, its manual page is found, and dpkg purges it again, leaving
# nothing of it behind. The purge also runs when a check fails.
#
#   sudo .ci/deb-install-test.sh [PACKAGE.deb]
#
# PACKAGE defaults to the one build/deb holds (cmake --workflow --preset
# deb). Needs root, dpkg and man-db, and refuses to start when a korvel
# package is installed already, so that it never removes one it did not
# install.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "deb-install-test: $*" >&2
  exit 1
}

if (($# > 1)); then
  fail "usage: $0 [PACKAGE.deb]"
elif (($# == 1)); then
  deb=$1
else
  shopt -s nullglob
  debs=(build/deb/korvel_*.deb)
  shopt -u nullglob
  ((${#debs[@]} == 1)) || fail "build/deb holds ${#debs[@]} korvel_*.deb, not one: run cmake --workflow --preset deb"
  deb=${debs[0]}
fi
[[ -f $deb ]] || fail "no package $deb"
deb=$(realpath "$deb")
((EUID == 0)) || fail "dpkg installs packages as root only: run this as root"
for tool in dpkg dpkg-query dpkg-deb man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian: dpkg, man-db)"
done

# dpkg-query's status of korvel: empty when dpkg knows no such package.
status_of_korvel() {
  dpkg-query -W -f='${db:Status-Status}' korvel 2>/dev/null || true
}

# No korvel before the test: no package (not even one removed with its
# configuration kept), and no other korvel on the PATH.
status=$(status_of_korvel)
[[ -z $status || $status == not-installed ]] ||
  fail "a korvel package is on this machine already (dpkg status: $status): purge it first"
if other=$(command -v korvel); then
  fail "korvel is on the PATH already, at $other: the test could not tell it from the package's"
fi

# What the package holds, and which of those paths are there before it is
# installed: the folders it shares with the system, and nothing else.
scratch=$(mktemp -d)
installed=0
finish() {
  local status=$?
  if ((installed)); then
    echo "deb-install-test: purging korvel after a failure" >&2
    dpkg --purge korvel || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT

dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' | grep -v '^/$' |
  sort -u >"$scratch/paths"
grep -qx /usr/bin/korvel "$scratch/paths" || fail "$deb holds no /usr/bin/korvel"
: >"$scratch/there-before"
while IFS= read -r path; do
  if [[ -e $path || -L $path ]]; then
    [[ -d $path && ! -L $path ]] || fail "$path is on this machine already, and the package would replace it"
    echo "$path" >>"$scratch/there-before"
  fi
done <"$scratch/paths"

# Install.
version=$(dpkg-deb -f "$deb" Version)
installed=1
dpkg -i "$deb"
[[ $(status_of_korvel) == installed ]] || fail "dpkg -i did not leave korvel installed"
[[ $(dpkg-query -W -f='${Version}' korvel) == "$version" ]] || fail "the installed version is not $version"
# The files on disk are the package's, byte for byte (dpkg's own md5sums).
dpkg --verify korvel || fail "dpkg --verify korvel: the installed files differ from the package"
depends=$(dpkg-query -W -f='${Depends}' korvel)
[[ $depends == *libc6* ]] || fail "Depends ($depends) does not name the C library the binary needs"

# The program from the PATH, its manual page, and a repair by it.
[[ $(command -v korvel) == /usr/bin/korvel ]] || fail "korvel on the PATH is $(command -v korvel), not /usr/bin/korvel"
banner=$(korvel --version) || fail "korvel --version ended with status $?"
[[ $banner == *KORVEL* ]] || fail "korvel --version printed no banner: $banner"
manual=$(man -w korvel) || fail "man -w korvel found no manual page"
[[ $manual == /usr/share/man/man1/korvel.1.gz ]] || fail "man -w korvel gives $manual, not the package's page"
MANPAGER=cat MANWIDTH=80 man korvel 2>/dev/null | grep -q 'repair the AY and YM volume tables' ||
  fail "man korvel does not show korvel's manual page"

sample=$scratch/sample.exe
tests/make-sample.sh "$sample" >/dev/null
first=$(korvel "$sample") || fail "the repair ended with status $?"
second=$(korvel "$sample") || fail "the second run ended with status $?"
printf '%s\n' "$first" "$second"
[[ $first == "$banner"* && $second == "$banner"* ]] || fail "a run's output does not start with the banner"
grep -q 'AY-table successfully fixed!' <<<"$first" || fail "the installed korvel did not repair the AY table"
grep -q 'This file allready contains right YM-table!' <<<"$first" || fail "the installed korvel did not find YM right"
grep -q 'This file allready contains right AY-table!' <<<"$second" || fail "the repair did not hold"
korvel --check "$sample" >/dev/null || fail "korvel --check finds something to repair after the repair"

# Purge, and nothing of korvel is left: no package, no file, no folder that
# was not there before.
installed=0
dpkg --purge korvel
status=$(status_of_korvel)
[[ -z $status || $status == not-installed ]] || fail "after dpkg --purge korvel, dpkg still knows it as $status"
left=0
while IFS= read -r path; do
  if grep -qxF "$path" "$scratch/there-before"; then
    [[ -d $path ]] || { echo "deb-install-test: $path, there before, is gone" >&2; left=1; }
  elif [[ -e $path || -L $path ]]; then
    echo "deb-install-test: $path is left after the purge" >&2
    left=1
  fi
done <"$scratch/paths"
((left == 0)) || fail "the purge left the system changed"
hash -r  # the shell's memory of where korvel was
if other=$(command -v korvel); then
  fail "korvel is still on the PATH after the purge, at $other"
fi
if man -w korvel >/dev/null 2>&1; then
  fail "man -w korvel still finds a page after the purge"
fi
echo "deb-install-test: $(basename "$deb") installed, ran, repaired the sample and purged cleanly"
