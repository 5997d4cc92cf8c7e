#!/usr/bin/env bash
# Publishes the example release from a scratch copy: two local folders and a
# throwaway FTP server on a free loopback port, which is stopped afterwards.
set -euo pipefail
relayon=$1   # the relayon executable
scratch=$2   # an absolute folder; it is replaced
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
cp -r "$here" "$scratch"
mkdir -p "$scratch/ftp-server"

# The server stops by itself when its standard input closes, i.e. when this
# script ends, however it ends.
coproc SERVER { exec /usr/bin/python3 "$here/../tests/servers/pyftpd_server.py" --root "$scratch/ftp-server" \
    --user demo --password demo-pass --port 0 --exit-on-stdin-eof 2>"$scratch/ftp-server.log"; }
read -r ready port <&"${SERVER[0]}" || true
if [ "${ready:-}" != READY ]; then
    echo "The example FTP server did not start:" >&2
    cat "$scratch/ftp-server.log" >&2
    exit 1
fi
sed -i "s/^Port=PORT$/Port=$port/" "$scratch/myapp.rlt"

"$relayon" -force -continue "$scratch/myapp.rlt"

echo
echo "Published to local folders:"
(cd "$scratch" && find targets -type f | sort)
echo
echo "Arrived on the FTP server (ftp://127.0.0.1:$port/):"
(cd "$scratch/ftp-server" && find . -type f | sed 's|^\./||' | sort)
echo
echo "Run log ($scratch/myapp.log):"
cat "$scratch/myapp.log"
echo "Page ($scratch/myapp.html):"
cat "$scratch/myapp.html"
