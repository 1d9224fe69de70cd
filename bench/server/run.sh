#!/usr/bin/env bash
# Server benchmark.
#   1. The gatherer: cloakline-webserver tests 5,000 candidates (60% silent, 30% refusing, 8%
#      not HTTP, 2% good proxies), all served by candidates.py on loopback addresses. Prints
#      the time of the round against its limit, ceil(silent / concurrency) connect time-outs
#      plus the good proxies' steps, and the server's peak resident memory.
#   2. The list and judge endpoints under wrk (256 connections) beside nginx serving the same
#      sortedproxylist.txt: requests per second of each, their ratio, and the errors (non-2xx
#      and socket errors), which must be 0.
# usage: run.sh [BIN_DIR]   (BIN_DIR holds cloakline-webserver; default build/bin)
# env: CANDIDATES (5000), CONCURRENCY (256), CONNECT_TIMEOUT (2), RUN_SECONDS (5),
#      MAX_CONNECTIONS (320: each kept-alive wrk connection holds a worker)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
total=${CANDIDATES:-5000}
concurrency=${CONCURRENCY:-256}
ctimeout=${CONNECT_TIMEOUT:-2}
dur=${RUN_SECONDS:-5}
for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done
[ -x "$bin/cloakline-webserver" ] || { echo "run.sh: build cloakline-webserver into $bin first" >&2; exit 1; }

work=$(mktemp -d /tmp/cl-bench-server.XXXXXX)
chmod 711 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
waitfile() {
  for _ in $(seq 400); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "run.sh: $1 did not come" >&2; exit 1
}
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

python3 "$here/candidates.py" "$work/ports" & pids+=($!)
waitfile "$work/ports"
read -r silent refused nothttp good <"$work/ports"

# The candidates: one port each on addresses 127.1.x.y.
python3 - "$total" "$silent" "$refused" "$nothttp" "$good" >"$work/list.txt" <<'PY'
import sys
total, silent, refused, nothttp, good = map(int, sys.argv[1:])
shares = [(silent, 0.60), (refused, 0.30), (nothttp, 0.08), (good, 0.02)]
n = 0
for port, share in shares:
    for _ in range(round(total * share)):
        print(f"127.1.{n // 250}.{n % 250 + 1}:{port}")
        n += 1
PY
count() { grep -c ":$1\$" "$work/list.txt"; }
n_silent=$(count "$silent"); n_good=$(count "$good")

: >"$work/countries.txt"
"$bin/cloakline-webserver" --listen 127.0.0.1:0 --port-file "$work/port" --list "$work/list.txt" \
  --public-url http://127.0.0.1:0 --state "$work/state" --connect-port 0 \
  --concurrency "$concurrency" --connect-timeout "$ctimeout" --test-timeout $((ctimeout * 3)) \
  --countries "$work/countries.txt" --geoip "" --rate-limit 0 --max-connections "${MAX_CONNECTIONS:-320}" 2>"$work/server.log" &
server=$!; pids+=($server)
waitfile "$work/port"
port=$(cat "$work/port")
start=$(date +%s.%N)
for _ in $(seq 6000); do
  grep -q "tested .* candidates" "$work/server.log" && break
  kill -0 $server 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.05
done
end=$(date +%s.%N)
line=$(grep "tested .* candidates" "$work/server.log")
peak=$(awk '/VmHWM/ {print $2}' /proc/$server/status)
limit=$(( (n_silent + concurrency - 1) / concurrency * ctimeout + 3 * ctimeout ))
listed=$(grep -c '<br />' "$work/state/sortedproxylist.txt" || true)
printf 'gatherer: %s\n' "${line#*: }"
printf 'gatherer: %.1f s for %d candidates (limit %d s: %d silent at %d at once, %d s connect time-out), peak RSS %d MiB, %d of %d good listed\n' \
  "$(echo "$end - $start" | bc)" "$total" "$limit" "$n_silent" "$concurrency" "$ctimeout" \
  $((peak / 1024)) "$listed" "$n_good"

# The endpoints beside nginx serving the same list file.
ngport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/tmp"
chmod -R a+rX "$work/state"
cat >"$work/nginx/nginx.conf" <<NGINX
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log crit;
$([ "$(id -u)" -eq 0 ] && echo "user nobody nogroup;")
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$ngport;
    location = /services/cl/proxy/sortedproxylist.txt { alias $work/state/sortedproxylist.txt; }
  }
}
NGINX
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" & pids+=($!)
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$ngport") 2>/dev/null && break; sleep 0.05; done

# Requests per second and errors (socket errors plus non-2xx) of one wrk run.
measure() {  # URL
  local out rps errors
  out=$(wrk -t2 -c256 -d"${dur}s" "$1" 2>&1)
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors/ {gsub(/,/,""); s=$4+$6+$8+$10} /Non-2xx/ {n=$4} END {print s+n+0}' <<<"$out")
  echo "$rps $errors"
}
list=/services/cl/proxy/sortedproxylist.txt
read -r ours ours_err < <(measure "http://127.0.0.1:$port$list")
read -r theirs theirs_err < <(measure "http://127.0.0.1:$ngport$list")
read -r judge judge_err < <(measure "http://127.0.0.1:$port/services/whatismyip/wip2.php?ip=127.1.0.1")
printf 'list:  cloakline-webserver %.0f req/s (errors %d), nginx %.0f req/s (errors %d), ratio %.2f\n' \
  "$ours" "$ours_err" "$theirs" "$theirs_err" "$(echo "$ours / $theirs" | bc -l)"
printf 'judge: cloakline-webserver %.0f req/s (errors %d), ratio to nginx list %.2f\n' \
  "$judge" "$judge_err" "$(echo "$judge / $theirs" | bc -l)"
