#!/usr/bin/env bash
# The files Debian's policy asks of the package, as `cmake --install` puts them and Debian's
# tools read them, and the binary's hardening as readelf reads it.
# Usage: PackageFiles.sh CHECK SOURCE_DIR BUILD_DIR PROGRAM
#   bindnow    the program is linked to bind every symbol at load (FLAGS BIND_NOW)
#   copyright  usr/share/doc/sumbrook/copyright is machine-readable and holds LICENSE's text
#   changelog  usr/share/doc/sumbrook/changelog.gz is NEWS as a Debian changelog of this
#              version, compressed with gzip -9n: the same bytes each time it is made
#   manual     the manual page is installed compressed with gzip -9n, and only so
set -euo pipefail
check=$1 source=$2 build=$3 program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
install() { DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null; }
doc=$work/root/usr/share/doc/sumbrook

# A gzip stream made with -n: no file name (FLG bit 3) and no time (MTIME, bytes 4 to 7).
made_with_dash_n() {
  local header
  header=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "${header:0:6}" = 1f8b08 ] || fail "$1 is not gzip-compressed: $header"
  [ $((0x${header:6:2} & 0x08)) -eq 0 ] || fail "$1 keeps a file name (made without -n)"
  [ "${header:8:8}" = 00000000 ] || fail "$1 keeps a time (made without -n): ${header:8:8}"
}

case $check in
bindnow)
  flags=$(readelf -d "$program" | grep -E '\((FLAGS|FLAGS_1)\)' || true)
  grep -q '(FLAGS) .*BIND_NOW' <<<"$flags" || fail "no FLAGS BIND_NOW in the program: $flags"
  ;;
copyright)
  install
  file=$doc/copyright
  [ -f "$file" ] || fail "no $file"
  head -n 1 "$file" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the first line names no machine-readable format: $(head -n 1 "$file")"
  grep -qx 'Files: \*' "$file" || fail "no paragraph for every file (Files: *)"
  holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
  grep -qx "Copyright: $holder" "$file" || fail "no 'Copyright: $holder'"
  [ "$(grep -c '^License: Expat$' "$file")" = 2 ] ||
    fail "not one file paragraph and one licence paragraph of the MIT (Expat) licence"
  # The licence paragraph's text, unfolded, is LICENSE's, first line to last.
  sed -n '1h; 1!H; ${x; s/^\n*//; s/\n*$//; p}' "$source/LICENSE" >"$work/license"
  # The last paragraph holds the text; the one above names the licence without it.
  awk '/^License: Expat$/ { n++ } n == 2 && !/^License: Expat$/' "$file" |
    sed 's/^ \.$//; s/^ //' >"$work/text"
  diff -u "$work/license" "$work/text" || fail "the licence text is not LICENSE's"
  ;;
changelog)
  install
  file=$doc/changelog.gz
  [ -f "$file" ] || fail "no $file"
  made_with_dash_n "$file"
  gzip -dc "$file" >"$work/changelog"
  version=$("$program" --version)
  version=${version#sumbrook }
  parsed=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$parsed" = "$version" ] || fail "the changelog's version is $parsed, not $version"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = sumbrook ] ||
    fail "the changelog is not of sumbrook"
  # Every point of NEWS is in it, and its lines fit 80 columns.
  grep -c '^- ' "$source/NEWS" >"$work/points"
  grep -c '^    - \|^  \* ' "$work/changelog" >"$work/items"
  [ "$(cat "$work/items")" -ge "$(cat "$work/points")" ] || fail "NEWS has points it lacks"
  long=$(awk 'length($0) > 80' "$work/changelog")
  [ -z "$long" ] || fail "lines longer than 80 columns: $long"
  # Made again from the same NEWS, the bytes are the same.
  mkdir "$work/again"
  DESTDIR=$work/again cmake --install "$build" --prefix /usr >/dev/null
  cmp "$file" "$work/again/usr/share/doc/sumbrook/changelog.gz"
  contact=$(sed -n 's/^ -- \(.*\)  .*$/\1/p' "$work/changelog" | head -n 1)
  date=$(sed -n 's/^SUMBROOK_RELEASE_DATE:STRING=//p' "$build/CMakeCache.txt")
  "$source/docs/changelog-from-news" "$source/NEWS" sumbrook "$contact" "$date" | gzip -9n |
    cmp - "$file" || fail "changelog.gz is not docs/changelog-from-news of NEWS, gzip -9n"
  ;;
manual)
  install
  man=$work/root/usr/share/man/man1
  [ -f "$man/sumbrook.1.gz" ] || fail "no $man/sumbrook.1.gz"
  [ ! -e "$man/sumbrook.1" ] || fail "the manual page is installed uncompressed too"
  made_with_dash_n "$man/sumbrook.1.gz"
  gzip -dc "$man/sumbrook.1.gz" | cmp - "$build/generated/sumbrook.1" ||
    fail "sumbrook.1.gz is not the manual page"
  ;;
*)
  fail "no check named $check"
  ;;
esac
echo "$check: passed"
