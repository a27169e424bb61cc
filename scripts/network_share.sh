#!/usr/bin/env bash
# A real network share for the network-share test: an NFS export of a scratch
# folder served on the loopback address by Debian's nfs-kernel-server, mounted
# with the kernel's NFS client.
#
#   network_share.sh start   prints the mounted folder (exit 0), or the reason
#                            why no share can be had on this machine (exit 3)
#   network_share.sh stop DIR   unmounts DIR, stops the server, removes the export
#
# Nothing is installed or started unless the kernel can both serve and mount NFS,
# so on a machine that cannot the test is skipped at once. Needs root.
set -uo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "$*"
  exit 3
}

has_filesystem() { grep -qw "$1" /proc/filesystems 2>/dev/null || modprobe "$1" >/dev/null 2>&1; }

start() {
  [ "$(id -u)" = 0 ] || skip "not root: cannot serve or mount NFS"
  has_filesystem nfs4 || has_filesystem nfs ||
    skip "the kernel has no NFS client (no nfs in /proc/filesystems and no module to load)"
  has_filesystem nfsd || skip "the kernel has no NFS server (no nfsd in /proc/filesystems and no module to load)"

  source scripts/install_packages.sh
  install_packages nfs-kernel-server >&2 || skip "nfs-kernel-server could not be installed"

  local base
  base=$(mktemp -d /tmp/talvor-share.XXXXXX)
  mkdir -p "$base/export" "$base/mnt"
  chmod 777 "$base/export"
  mkdir -p /etc/exports.d
  echo "$base/export 127.0.0.1(rw,sync,no_subtree_check,no_root_squash,insecure)" >/etc/exports.d/talvor-test.exports
  grep -qs nfsd /proc/mounts || mount -t nfsd nfsd /proc/fs/nfsd >&2 || skip "cannot mount the nfsd control file system"
  pgrep -x rpcbind >/dev/null || rpcbind >&2 || skip "rpcbind did not start"
  rpc.nfsd 4 >&2 || skip "rpc.nfsd did not start"
  pgrep -x rpc.mountd >/dev/null || rpc.mountd >&2 || skip "rpc.mountd did not start"
  pgrep -x rpc.statd >/dev/null || rpc.statd >&2 || true  # locks of NFSv3 only
  exportfs -ra >&2 || skip "exportfs failed"
  if ! mount -t nfs -o vers=4.2,proto=tcp,hard,timeo=50,retrans=2 "127.0.0.1:$base/export" "$base/mnt" >&2 &&
     ! mount -t nfs -o vers=3,proto=tcp,hard,timeo=50,retrans=2 "127.0.0.1:$base/export" "$base/mnt" >&2; then
    stop "$base/mnt" >/dev/null 2>&1
    skip "mounting the loopback NFS export failed"
  fi
  echo "$base/mnt"
}

stop() {
  local mnt=$1
  umount -f "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null
  rm -f /etc/exports.d/talvor-test.exports
  exportfs -ra 2>/dev/null
  rpc.nfsd 0 2>/dev/null
  rm -rf "$(dirname "$mnt")"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:?folder}" ;;
  *) echo "usage: $0 start | stop DIR" >&2; exit 2 ;;
esac
