#!/bin/sh
# Runs a command with N watchers on its share: share_watchers.sh N SOCKET
# COMMAND... starts N readers (socat into /dev/null) that connect once
# SOCKET is there, then becomes COMMAND (which makes SOCKET), so the
# watchers are the command's children and the harness counts their CPU.
n=$1
socket=$2
shift 2
i=0
while [ "$i" -lt "$n" ]; do
  (while [ ! -S "$socket" ]; do sleep 0.05; done; exec socat -u "UNIX-CONNECT:$socket" /dev/null) &
  i=$((i + 1))
done
exec "$@"
