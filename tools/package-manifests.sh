#!/usr/bin/env bash
# The checksums of a Windows release and, when the address it will be
# downloaded from is known, the manifests of the package managers that
# install it (tools/make-windows.sh runs it on what it built):
#   bash tools/package-manifests.sh INSTALLER ZIP FOLDER
# writes into FOLDER:
#   SHA256SUMS                   the installer's and the archive's SHA-256, as
#                                sha256sum -c reads them
# and, with VELNOR_RELEASE_URL set to the folder the two files will be
# downloaded from (http or https):
#   winget/Velnor.VovaviRadio.yaml               winget's manifests (version
#   winget/Velnor.VovaviRadio.installer.yaml     1.6.0): the per-user NSIS
#   winget/Velnor.VovaviRadio.locale.en-US.yaml  installer, silent with /S
#   scoop/velnor-vovavi-radio.json               Scoop's: the portable archive
# The version is the one in the files' names, which the build gives them.
set -euo pipefail

[ $# -eq 3 ] || {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}
installer=$1
zip=$2
out=$3
installer_name=$(basename "$installer")
zip_name=$(basename "$zip")
[[ $installer_name =~ ^VelnorVovaviRadio-([0-9][0-9.]*)-installer\.exe$ ]] || {
    echo "package-manifests: $installer_name is not VelnorVovaviRadio-<version>-installer.exe" >&2
    exit 1
}
version=${BASH_REMATCH[1]}
[ "$zip_name" = "VelnorVovaviRadio-$version-portable.zip" ] || {
    echo "package-manifests: $zip_name is not the archive of version $version" >&2
    exit 1
}
url=${VELNOR_RELEASE_URL:-}
# The address goes into YAML and JSON as it is: only the characters of a
# plain address.
plain='^[Hh][Tt][Tt][Pp][Ss]?://[][A-Za-z0-9._~:/@%+=,;!*()-]+$'
if [ -n "$url" ] && ! [[ $url =~ $plain ]]; then
    echo "package-manifests: VELNOR_RELEASE_URL is not a plain http or https address: $url" >&2
    exit 1
fi
url=${url%/}
mkdir -p "$out"
# Manifests of an earlier run would name other files.
rm -rf "$out/winget" "$out/scoop"

installer_sha=$(sha256sum "$installer" | cut -d' ' -f1)
zip_sha=$(sha256sum "$zip" | cut -d' ' -f1)
printf '%s  %s\n%s  %s\n' "$installer_sha" "$installer_name" "$zip_sha" "$zip_name" > "$out/SHA256SUMS"
echo "wrote $out/SHA256SUMS"

if [ -z "$url" ]; then
    echo "made no package-manager manifests: VELNOR_RELEASE_URL (the folder the release files will be downloaded from) is not set"
    exit 0
fi

id=Velnor.VovaviRadio
description="A small internet-radio player: your stations one click away and the song on air in view."
winget=$out/winget
mkdir -p "$winget"
cat > "$winget/$id.yaml" << EOF
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.version.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: '$version'
DefaultLocale: en-US
ManifestType: version
ManifestVersion: 1.6.0
EOF
# Upper-case hex, as winget writes hashes itself.
cat > "$winget/$id.installer.yaml" << EOF
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.installer.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: '$version'
InstallerType: nullsoft
Scope: user
InstallModes:
  - interactive
  - silent
InstallerSwitches:
  Silent: /S
  SilentWithProgress: /S
UpgradeBehavior: install
ProductCode: VelnorVovaviRadio
Installers:
  - Architecture: x64
    InstallerUrl: '$url/$installer_name'
    InstallerSha256: ${installer_sha^^}
ManifestType: installer
ManifestVersion: 1.6.0
EOF
cat > "$winget/$id.locale.en-US.yaml" << EOF
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.defaultLocale.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: '$version'
PackageLocale: en-US
Publisher: Velnor
PackageName: Velnor Vovavi Radio
License: Proprietary
ShortDescription: '$description'
Tags:
  - radio
  - internet-radio
  - player
ManifestType: defaultLocale
ManifestVersion: 1.6.0
EOF
echo "wrote $winget/$id.yaml, $id.installer.yaml, $id.locale.en-US.yaml"

# Scoop unpacks the archive and keeps the settings file apart from the
# version folders (persist). The file has to exist before Scoop links it,
# else Scoop makes a folder of that name; an empty one reads as a first
# run's. The marker tells the player that Scoop updates it.
scoop=$out/scoop
mkdir -p "$scoop"
cat > "$scoop/velnor-vovavi-radio.json" << EOF
{
    "version": "$version",
    "description": "$description",
    "homepage": "$url/",
    "license": "Proprietary",
    "architecture": {
        "64bit": {
            "url": "$url/$zip_name",
            "hash": "$zip_sha"
        }
    },
    "extract_dir": "Velnor Vovavi Radio",
    "pre_install": "if (!(Test-Path \"\$persist_dir\\\\user_radio.rqt\")) { New-Item \"\$dir\\\\user_radio.rqt\" -ItemType File | Out-Null }",
    "post_install": "Set-Content -Path \"\$dir\\\\updates-by-package-manager\" -Value 'Scoop installed this player and updates it.'",
    "shortcuts": [
        [
            "VELNOR_VOVAVI_VEDIRavod.exe",
            "Velnor Vovavi Radio"
        ]
    ],
    "persist": "user_radio.rqt"
}
EOF
echo "wrote $scoop/velnor-vovavi-radio.json"
