#!/usr/bin/env bash
# Installs Vessa the way a user would and runs what was installed, away from the build tree.
#   install_check.sh layout|validate|deb BUILD_DIR APP_ID VST3_FIXTURES SEED_SETTINGS
# layout:   `cmake --install` into a scratch prefix; the files are where the desktop looks for
#           them, and the installed app and scanner run from another working folder.
# validate: the desktop entry and the AppStream metainfo pass their validators (skips, exit 77,
#           when a validator is not installed).
# deb:      `cpack -G DEB`, unpacked with `dpkg -x` into a scratch root, and the same runs there.
set -uo pipefail
mode=$1 build=$2 app_id=$3 fixtures=$4 seed=$5

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vessa-install.XXXXXX")
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_into() {
  cmake --install "$build" --prefix "$1" >"$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
}

# The files a desktop and the app itself look for, under one prefix.
check_layout() {
  local p=$1
  for f in bin/vessa libexec/vessa/Lumbra lib/vessa/vec0.so \
           share/vessa/UCS_Categories.json share/vessa/Models/glap_mel_filters.json \
           share/vessa/AppIcon/Vessa.svg \
           "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
           "share/icons/hicolor/scalable/apps/$app_id.svg"; do
    [ -e "$p/$f" ] || fail "$f is not installed under $p"
  done
  [ -x "$p/bin/vessa" ] && [ -x "$p/libexec/vessa/Lumbra" ] || fail "the programs are not executable"
  local desktop="$p/share/applications/$app_id.desktop"
  grep -qx 'Exec=vessa' "$desktop" || fail "the desktop entry does not start plain vessa"
  grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the installed icon"
  grep -qx 'Categories=AudioVideo;Audio;' "$desktop" || fail "the desktop entry's categories"
  grep -q '^MimeType=.*audio/x-wav;.*audio/flac;' "$desktop" || fail "the desktop entry's audio types"
}

# Starts the installed app on a fresh home (past the welcome flow) from an unrelated folder, waits
# until it has made its library, then asks it to quit; it must end by itself with 0. The library's
# vector table can only be made with vec0 loaded, so its presence shows the extension was found.
run_app() {
  local exe=$1 home=$scratch/home elsewhere=$scratch/elsewhere
  mkdir -p "$home" "$elsewhere"
  chmod 700 "$home"
  "$seed" "$home/.config/Vessa/settings.json" "$home/Clips" || fail "could not write the test settings"
  local db=$home/.local/share/Vessa/db.sqlite
  (cd "$elsewhere" && exec env -u VESSA_RESOURCES -u VESSA_VEC0_PATH -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
      -u XDG_CACHE_HOME HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
      "$exe" >"$scratch/app.log" 2>&1) &
  app_pid=$!
  local waited=0
  until [ -s "$db" ] && sqlite3 "file:$db?mode=ro" "SELECT 1 FROM sqlite_master WHERE name='vec_chunks'" 2>/dev/null | grep -q 1; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/app.log" >&2; fail "the installed app ended before it made its library"; }
    [ $waited -ge 600 ] && { cat "$scratch/app.log" >&2; fail "the installed app made no library in 60 s"; }
    sleep 0.1; waited=$((waited + 1))
  done
  # The line checked below comes once the app has read its resources; the quit waits for it
  # rather than for a fixed second.
  waited=0
  until grep -q 'Loaded [0-9]* UCS category entries' "$scratch/app.log"; do
    kill -0 "$app_pid" 2>/dev/null || break
    [ $waited -ge 300 ] && break
    sleep 0.1; waited=$((waited + 1))
  done
  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ $status -eq 0 ] || { cat "$scratch/app.log" >&2; fail "the installed app exited with $status after SIGTERM"; }
  # The UCS catalogue is the resource the app reads at start; it says so, or names the file it missed.
  if grep -qi 'not found' "$scratch/app.log" || ! grep -q 'Loaded [0-9]* UCS category entries' "$scratch/app.log"; then
    cat "$scratch/app.log" >&2; fail "the installed app did not find its resources"
  fi
  echo "installed app started, made its library and quit with 0"
}

# The installed scanner finds the one effect of a test bundle.
run_lumbra() {
  local out
  out=$(cd / && "$1" "$fixtures/lumbra-escape" 2>/dev/null) || fail "the installed Lumbra failed"
  echo "$out" | grep -q '"event":"done","found":1' || fail "the installed Lumbra found nothing: $out"
  echo "installed Lumbra found the test bundle's effect"
}

case $mode in
layout)
  install_into "$scratch/prefix"
  check_layout "$scratch/prefix"
  run_app "$scratch/prefix/bin/vessa"
  run_lumbra "$scratch/prefix/libexec/vessa/Lumbra"
  ;;
validate)
  missing=""
  command -v desktop-file-validate >/dev/null || missing+=" desktop-file-validate (desktop-file-utils)"
  command -v appstreamcli >/dev/null || missing+=" appstreamcli (appstream)"
  install_into "$scratch/prefix"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$scratch/prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
    echo "desktop-file-validate passed"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$scratch/prefix/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
  fi
  if [ -n "$missing" ]; then
    echo "SKIPPED: not installed:$missing (scripts/deps lists them)"
    exit 77
  fi
  ;;
deb)
  for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || { echo "SKIPPED: $tool is not installed (dpkg-dev)"; exit 77; }
  done
  (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1) \
    || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
  deb=$(ls "$scratch"/deb/*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || fail "cpack made no .deb"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libqt6widgets6 libsqlite3 libc6; do
    echo "$depends" | grep -q "$lib" || fail "the package does not depend on $lib"
  done
  dpkg -x "$deb" "$scratch/root" || fail "dpkg -x failed"
  check_layout "$scratch/root/usr"
  run_app "$scratch/root/usr/bin/vessa"
  run_lumbra "$scratch/root/usr/libexec/vessa/Lumbra"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo PASS
