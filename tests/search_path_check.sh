#!/usr/bin/env bash
# Fails when a program's library search path (RPATH or RUNPATH) holds an empty
# or relative entry: the dynamic loader reads those against the current folder,
# so a library planted in the folder the program is started in would be loaded.
# $ORIGIN entries are relative to the program's own folder and are allowed.
#   search_path_check.sh PROGRAM...
set -euo pipefail

status=0
for program in "$@"; do
  dynamic=$(readelf -d "$program") || { echo "$program: cannot read" >&2; exit 1; }
  while IFS= read -r list; do
    # `read` drops one trailing empty field, so the ":" added keeps the list's own.
    IFS=: read -r -a entries <<<"$list:"
    for entry in "${entries[@]}"; do
      case "$entry" in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *)
          echo "$program: search path [$list] holds an empty or relative entry" >&2
          status=1
          break
          ;;
      esac
    done
  done < <(sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p' <<<"$dynamic")
done
exit $status
