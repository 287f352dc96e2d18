#!/usr/bin/env bash
# The files that tie Sumbrook into the desktop, checked by the desktop's own tools.
# Usage: DesktopFiles.sh CHECK SOURCE_DIR BUILD_DIR PROGRAM
#   entry      desktop-file-validate passes the desktop entry, which opens files of the list type
#   appstream  appstreamcli validate --pedantic passes the metainfo
#   appstream-util  appstream-util validate passes the metainfo
#   release    the metainfo's release, the NEWS and the manual page name the program's version
#   mime       the MIME package makes *.md5, *.md5sum and MD5SUMS lists of the new type, as
#              update-mime-database and xdg-mime read it, and leaves other text alone
#   manual     groff reads the manual page without a warning
#   install    cmake --install puts every file where the desktop looks for it
set -euo pipefail
check=$1 source=$2 build=$3 program=$4
entry=$source/resources/sumbrook.desktop
metainfo=$build/generated/io.quillet.Sumbrook.metainfo.xml
type=text/x-md5-checksums
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

case $check in
entry)
  desktop-file-validate "$entry"
  grep -qx 'Exec=sumbrook %F' "$entry" || fail "the entry does not open files: no 'Exec=sumbrook %F'"
  grep -qx "MimeType=$type;" "$entry" || fail "the entry claims no list type: no 'MimeType=$type;'"
  ;;
appstream)
  appstreamcli validate --pedantic --no-net "$metainfo"
  ;;
appstream-util)
  appstream-util validate --nonet "$metainfo"
  ;;
release)
  version=$("$program" --version)
  version=${version#sumbrook }
  grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
    fail "the metainfo has no release $version"
  head -n 1 "$source/NEWS" | grep -q "^Sumbrook $version " || fail "NEWS starts on no $version"
  grep -q "^\.TH SUMBROOK 1 .*\"Sumbrook $version\"" "$build/generated/sumbrook.1" ||
    fail "the manual page is not of $version"
  ;;
mime)
  mkdir -p "$work/share/mime/packages" "$work/files"
  cp "$source/resources/sumbrook-mime.xml" "$work/share/mime/packages/sumbrook.xml"
  # xdg-mime asks gio on a GNOME desktop, which reads the shared MIME database.
  export XDG_DATA_HOME=$work/share XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=GNOME
  update-mime-database "$work/share/mime"
  for name in x.md5 PICS.MD5 y.md5sum MD5SUMS notes.txt; do
    printf 'd41d8cd98f00b204e9800998ecf8427e  empty\n' >"$work/files/$name"
  done
  for name in x.md5 PICS.MD5 y.md5sum MD5SUMS; do
    found=$(xdg-mime query filetype "$work/files/$name")
    [ "$found" = "$type" ] || fail "$name is $found, not $type"
  done
  found=$(xdg-mime query filetype "$work/files/notes.txt")
  [ "$found" = text/plain ] || fail "notes.txt is $found, not text/plain"
  ;;
manual)
  warnings=$(groff -man -ww -z "$build/generated/sumbrook.1" 2>&1)
  [ -z "$warnings" ] || fail "$warnings"
  ;;
install)
  DESTDIR=$work cmake --install "$build" --prefix /usr >/dev/null
  expected="usr/bin/sumbrook
usr/share/applications/sumbrook.desktop
usr/share/doc/sumbrook/LICENSE
usr/share/doc/sumbrook/NEWS
usr/share/doc/sumbrook/changelog.gz
usr/share/doc/sumbrook/copyright
usr/share/icons/hicolor/128x128/apps/sumbrook.png
usr/share/icons/hicolor/16x16/apps/sumbrook.png
usr/share/icons/hicolor/256x256/apps/sumbrook.png
usr/share/icons/hicolor/32x32/apps/sumbrook.png
usr/share/icons/hicolor/48x48/apps/sumbrook.png
usr/share/icons/hicolor/64x64/apps/sumbrook.png
usr/share/icons/hicolor/scalable/apps/sumbrook.svg
usr/share/lintian/overrides/sumbrook
usr/share/man/man1/sumbrook.1.gz
usr/share/metainfo/io.quillet.Sumbrook.metainfo.xml
usr/share/mime/packages/sumbrook.xml"
  installed=$(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [ "$installed" = "$expected" ] || fail "installed:
$installed
expected:
$expected"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  for size in 16 32 48 64 128 256; do
    printf -v wanted '%08x%08x' "$size" "$size"
    found=$(od -An -tx1 -j16 -N8 "$work/usr/share/icons/hicolor/${size}x$size/apps/sumbrook.png" |
      tr -d ' \n')
    [ "$found" = "$wanted" ] || fail "the ${size}x$size icon is of another size: $found"
  done
  ;;
*)
  fail "no check named $check"
  ;;
esac
echo "$check: passed"
