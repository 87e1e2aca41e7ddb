#!/usr/bin/env bash
# For the macOS workflow: what the disk image's Ketrona.app runs on. Every Mach-O file in it (the
# launcher, the Qt frameworks and plug-ins and the Homebrew libraries that Qt's deployment copied in)
# is built for exactly the architectures given and asks for no newer macOS than the given minimum,
# which the bundle's Info.plist names as LSMinimumSystemVersion; the signature holds, strictly.
#
# usage: packaging/check_mac_bundle.sh PACKAGE_BUILD_DIR MINIMUM_MACOS ARCHITECTURES
set -euo pipefail

package_build=${1:?usage: check_mac_bundle.sh PACKAGE_BUILD_DIR MINIMUM_MACOS ARCHITECTURES}
minimum=${2:?usage: check_mac_bundle.sh PACKAGE_BUILD_DIR MINIMUM_MACOS ARCHITECTURES}
architectures=${3:?usage: check_mac_bundle.sh PACKAGE_BUILD_DIR MINIMUM_MACOS ARCHITECTURES}
work=$(mktemp -d)
trap 'hdiutil detach -quiet "$work/image" 2>/dev/null || true' EXIT

# Whether version $1 (as 14.0 or 13.5.1) is not newer than version $2.
not_newer() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, "."); split(b, y, ".")
    for (i = 1; i <= 3; ++i) { if (x[i] + 0 < y[i] + 0) exit 0; if (x[i] + 0 > y[i] + 0) exit 1 }
    exit 0 }'
}

# The macOS a Mach-O file asks for: LC_BUILD_VERSION's minos, or the older LC_VERSION_MIN_MACOSX.
minimum_of() {
  otool -l "$1" | awk '
    /cmd LC_BUILD_VERSION/ { build = 1 } build && $1 == "minos" { print $2; exit }
    /cmd LC_VERSION_MIN_MACOSX/ { old = 1 } old && $1 == "version" { print $2; exit }'
}

dmgs=("$package_build"/packages/*.dmg)
[[ -f ${dmgs[0]} ]] || { echo "no disk image in $package_build/packages" >&2; exit 1; }
hdiutil attach -nobrowse -readonly -noverify -mountpoint "$work/image" "${dmgs[0]}" >/dev/null
app="$work/image/Ketrona.app"

broken=0
named=$(/usr/libexec/PlistBuddy -c 'Print :LSMinimumSystemVersion' "$app/Contents/Info.plist")
if [[ $named != "$minimum" ]]; then
  echo "Info.plist names LSMinimumSystemVersion $named, not $minimum" >&2
  broken=1
fi
count=0
while IFS= read -r -d '' file; do
  [[ $(file -b "$file") == Mach-O* ]] || continue
  count=$((count + 1))
  archs=$(lipo -archs "$file")
  if [[ $archs != "$architectures" ]]; then
    echo "${file#"$app"/}: built for $archs, not $architectures" >&2
    broken=1
  fi
  asks=$(minimum_of "$file")
  if [[ -z $asks ]] || ! not_newer "$asks" "$minimum"; then
    echo "${file#"$app"/}: asks for macOS ${asks:-(none named)}, newer than $minimum" >&2
    broken=1
  fi
done < <(find "$app" -type f -print0)
codesign --verify --deep --strict --verbose=2 "$app" || broken=1
((broken == 0)) || exit 1
echo "Ketrona.app: $count Mach-O files, each $architectures and for macOS $minimum or older; signature holds"
