#!/usr/bin/env bash
# Two builds of the same sources give the same packages, byte for byte.
#
#   .ci/reproducible.sh [--with-builds-of DIR] [PRESET...]
#
# Copies the source tree twice, into two clean folders of different names,
# and in each, one after the other, configures, builds and packs every
# PRESET (default: deb windows dos web) with no SOURCE_DATE_EPOCH given, so
# each takes its date from the sources; the second run starts at least a
# second after the first ends, under another time zone (14 hours ahead of
# UTC, then 12 behind) and another umask (022, then 002). Then every package
# of the first run must equal the second's: the .deb, the tarball, the
# Windows ZIP, the DOS ZIP, the FreeDOS package, and the page, korvel.html,
# with the web ZIP that holds it.
#
# The builds leave the tests out (KORVEL_BUILD_TESTS=OFF): nothing is tested
# twice, and no package holds anything of the tests. --with-builds-of DIR
# also compares the first run's packages with those the workflows left in
# DIR/build/<preset>, which were built with the tests, so that the check
# covers the packages the workflows make.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "reproducible: $*" >&2
  exit 1
}

also=""
if [[ ${1-} == --with-builds-of ]]; then
  (($# >= 2)) || fail "--with-builds-of needs a folder"
  also=$(cd "$2" && pwd)
  shift 2
fi
presets=("$@")
((${#presets[@]})) || presets=(deb windows dos web)

# The packages each preset makes, as paths in its build folder.
packages_of() {
  case $1 in
    deb) echo 'korvel_*.deb korvel-*.tar.gz' ;;
    windows) echo 'korvel-*-win64.zip' ;;
    dos) echo 'korvel-*-dos.zip freedos/KORVEL.ZIP' ;;
    web) echo 'korvel.html korvel-*-web.zip' ;;
    *) fail "no packages known for the preset $1" ;;
  esac
}
for preset in "${presets[@]}"; do packages_of "$preset" >/dev/null; done

# Two zones whose local times differ by 26 hours, in POSIX form (no time
# zone database needed): KIR is 14 hours ahead of UTC, BAK 12 behind.
zones=(KIR-14 BAK+12)
umasks=(022 002)
epoch=$(date +%s)
[[ $(TZ=${zones[0]} date -d "@$epoch" +%F%H) != $(TZ=${zones[1]} date -d "@$epoch" +%F%H) ]] ||
  fail "the two time zones give the same local time here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folders=("$work/first/korvel" "$work/second-checkout/korvel-sources")

for run in 0 1; do
  source=${folders[$run]}
  mkdir -p "$source"
  # The sources as this tree holds them, without its builds.
  tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$source" -xf -
  if ((run == 1)); then
    sleep 1
  fi
  echo "== run $((run + 1)): $source, TZ=${zones[$run]}, umask ${umasks[$run]}, started $(date -u +%T) UTC"
  (
    cd "$source"
    umask "${umasks[$run]}"
    export TZ=${zones[$run]}
    unset SOURCE_DATE_EPOCH
    for preset in "${presets[@]}"; do
      cmake --preset "$preset" -DKORVEL_BUILD_TESTS=OFF >/dev/null
      cmake --build --preset "$preset" >/dev/null
      cpack --preset "$preset" >/dev/null
    done
  ) || fail "run $((run + 1)) failed in $source"
done

# Compares one package, found in each folder, with the first run's.
different=0
compare() {
  local name=$1 first=$2 other=$3 what=$4
  if [[ ! -f $other ]]; then
    echo "MISSING  $name in $what"
    different=1
  elif cmp -s "$first" "$other"; then
    echo "same     $name ($what)"
  else
    echo "DIFFERS  $name ($what): $(cmp "$first" "$other" 2>&1 | head -1)"
    different=1
  fi
}

echo "== packages"
for preset in "${presets[@]}"; do
  for pattern in $(packages_of "$preset"); do
    matches=()
    for match in "${folders[0]}/build/$preset"/$pattern; do
      [[ -f $match ]] && matches+=("$match")
    done
    ((${#matches[@]} == 1)) || fail "the $preset build made ${#matches[@]} packages named $pattern, not one"
    relative=${matches[0]#"${folders[0]}/build/$preset/"}
    sha256sum "${matches[0]}" | sed "s|  .*|  build/$preset/$relative|"
    compare "build/$preset/$relative" "${matches[0]}" "${folders[1]}/build/$preset/$relative" "the second run"
    if [[ -n $also ]]; then
      compare "build/$preset/$relative" "${matches[0]}" "$also/build/$preset/$relative" "the workflow's build in $also"
    fi
  done
done
((different == 0)) || fail "two builds of the same sources gave different packages"
echo "reproducible: every package the same, byte for byte"
