#!/bin/sh
# What a user would script instead of a release run: the versioned copy, the
# two checksum files, two local folders and one FTP upload with curl.
#
#   release-by-hand.sh SETUP RELEASE TARGET1 TARGET2 FTP_URL [curl options]
#
# RELEASE is the versioned name of the copy; FTP_URL names the remote folder
# and ends with a slash.
set -eu
setup=$1 release=$2 target1=$3 target2=$4 url=$5
shift 5
base=${release%.*}

cp -p "$setup" "$release"
md5sum "$release" | cut -d ' ' -f 1 > "$base.md5"
sha256sum "$release" | cut -d ' ' -f 1 > "$base.sha256"
for target in "$target1" "$target2"; do
    cp -p "$release" "$base.md5" "$base.sha256" "$target/"
done
curl -sS --user anonymous:bench@example.org "$@" -T "{$release,$base.md5,$base.sha256}" "$url"
