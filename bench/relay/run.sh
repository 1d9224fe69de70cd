#!/usr/bin/env bash
# Relay benchmark: our relay (cloakline-cli relay), tinyproxy, privoxy and squid, each chained to
# the same tinyproxy upstream, and that upstream alone, measured in alternation within one run.
# The origin is nginx serving static files, as a web site would: a cheap origin leaves the two
# cores to the proxies, so what they cost shows in the rates.
#   - requests per second with wrk at concurrency 16 and 128 (absolute-URI GETs of 1 KiB with
#     "Connection: close", as a browser sends them to a proxy), and the errors wrk counts;
#   - bulk download speed with curl;
#   - resident memory per idle browser connection (growth of the proxy's RSS with N idle
#     connections open);
#   - CPU time per request of each candidate (user + system time of its process, from /proc,
#     over the wrk runs; the upstream's time is not counted, except for "direct");
#   - the system calls per request of our relay, by name (strace -c -f on a fresh instance over
#     a separate, shorter wrk run at concurrency 16: strace slows every call, so this run's rate
#     is not a result).
# Then the same for a SOCKS5 upstream (microsocks): our relay speaking SOCKS5 to it beside privoxy
# with forward-socks5, request rate and CPU per request as ratios (no bulk or idle figures).
# (privoxy's forward-socks5t sends the request before microsocks' reply, which drops it: under
# wrk nothing came back through it.)
# Prints medians over the rounds and the ratios against the best peer.
# usage: run.sh [BIN_DIR]   (BIN_DIR holds cloakline-cli; default build/bin)
# env: ROUNDS (3), RUN_SECONDS (5), BULK_MB (200), IDLE_CONNS (200), SYSCALL_SECONDS (5; 0 skips),
#      OURS_BEFORE (another build's cloakline-cli, measured beside ours as "before")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
rounds=${ROUNDS:-3}
dur=${RUN_SECONDS:-5}
bulk_mb=${BULK_MB:-200}
idle=${IDLE_CONNS:-200}
syscall_secs=${SYSCALL_SECONDS:-5}
for tool in wrk curl tinyproxy privoxy squid nginx python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done
[ -x "$bin/cloakline-cli" ] || { echo "run.sh: build cloakline-cli into $bin first" >&2; exit 1; }

work=$(mktemp -d /tmp/cl-bench-relay.XXXXXX)
# squid started as root runs as its own user, which must reach its directory inside.
chmod 711 "$work"
export CLOAKLINE_PREFIX=$work/prefix HOME=$work/home
mkdir -p "$HOME"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
waitport() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}
run_as=""
[ "$(id -u)" -eq 0 ] && run_as=$'User nobody\nGroup nogroup'
tinyproxy_conf() {  # PORT [EXTRA]
  printf 'Port %s\nListen 127.0.0.1\nTimeout 60\nMaxClients 4096\nAllow 127.0.0.1\nLogLevel Critical\n%s\n%s\n' \
    "$1" "$run_as" "${2:-}" >"$work/tinyproxy-$1.conf"
  echo "$work/tinyproxy-$1.conf"
}

# The origin: one nginx worker serving /blob/1024 and the bulk file (sparse, so it costs no disk).
origin=$(freeport)
mkdir -p "$work/nginx/www/blob" "$work/nginx/tmp"
head -c 1024 /dev/urandom >"$work/nginx/www/blob/1024"
truncate -s $((bulk_mb * 1048576)) "$work/nginx/www/blob/$((bulk_mb * 1048576))"
chmod -R a+rX "$work/nginx/www"
cat >"$work/nginx/nginx.conf" <<NGINX
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log crit;
${run_as:+user nobody nogroup;}
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_timeout 0;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$origin; root $work/nginx/www; }
}
NGINX
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" & pids+=($!)
waitport "$origin"

# The upstream every proxy is chained to.
up=$(freeport)
tinyproxy -d -c "$(tinyproxy_conf "$up")" 2>/dev/null & pids+=($!)
waitport "$up"

declare -A port pid
port[direct]=$up
pid[direct]=$!
# start_proxy KIND [SLOT]: starts our relay, tinyproxy, privoxy or squid chained to the upstream, on a
# free port recorded under SLOT (default KIND).
start_proxy() {
  local kind=$1 slot=${2:-$1} p
  p=$(freeport)
  case $kind in
    ours) "$bin/cloakline-cli" relay --port "$p" --upstream "127.0.0.1:$up" 2>>"$work/relay.err" & ;;
    before) "$OURS_BEFORE" relay --port "$p" --upstream "127.0.0.1:$up" 2>>"$work/relay.err" & ;;
    ours-socks)
      "$bin/cloakline-cli" relay --port "$p" --upstream "socks5://127.0.0.1:$sup" 2>>"$work/relay.err" & ;;
    privoxy-socks)
      mkdir -p "$work/privoxy-$p"
      printf 'confdir %s\nlisten-address 127.0.0.1:%s\nforward-socks5 / 127.0.0.1:%s .\nmax-client-connections 4096\n' \
        "$work/privoxy-$p" "$p" "$sup" >"$work/privoxy-$p/config"
      privoxy --no-daemon "$work/privoxy-$p/config" 2>/dev/null & ;;
    tinyproxy) tinyproxy -d -c "$(tinyproxy_conf "$p" "Upstream http 127.0.0.1:$up")" 2>/dev/null & ;;
    privoxy)
      mkdir -p "$work/privoxy-$p"
      printf 'confdir %s\nlisten-address 127.0.0.1:%s\nforward / 127.0.0.1:%s\nmax-client-connections 4096\n' \
        "$work/privoxy-$p" "$p" "$up" >"$work/privoxy-$p/config"
      privoxy --no-daemon "$work/privoxy-$p/config" 2>/dev/null & ;;
    squid)
      # No cache, no logs but its own, everything through the upstream as a parent.
      mkdir -p "$work/squid-$p"
      chmod 777 "$work/squid-$p"
      cat >"$work/squid-$p/squid.conf" <<SQUID
http_port 127.0.0.1:$p
visible_hostname localhost
http_access allow all
cache_peer 127.0.0.1 parent $up 0 no-query no-digest default
never_direct allow all
cache deny all
cache_mem 0 MB
access_log none
cache_store_log none
cache_log $work/squid-$p/cache.log
pid_filename $work/squid-$p/squid.pid
coredump_dir $work/squid-$p
netdb_filename none
logfile_rotate 0
shutdown_lifetime 0 seconds
max_filedescriptors 8192
SQUID
      squid -N -f "$work/squid-$p/squid.conf" 2>/dev/null & ;;
  esac
  pid[$slot]=$!
  pids+=($!)
  port[$slot]=$p
}
peers=(tinyproxy privoxy squid)
for t in ours "${peers[@]}"; do start_proxy "$t"; done
for t in ours "${peers[@]}"; do waitport "${port[$t]}"; done

# The SOCKS5 upstream, and the two that speak to it.
socks_targets=()
if command -v microsocks >/dev/null; then
  sup=$(freeport)
  microsocks -i 127.0.0.1 -p "$sup" & pids+=($!)
  waitport "$sup"
  socks_targets=(ours-socks privoxy-socks)
  for t in "${socks_targets[@]}"; do start_proxy "$t"; done
  for t in "${socks_targets[@]}"; do waitport "${port[$t]}"; done
else
  echo "run.sh: microsocks is missing (scripts/deps installs it); no SOCKS5 figures" >&2
fi

# Counts the answers that are whole (status 200, 1 KiB body). wrk counts every end of a
# connection after an answer without "Connection: close" as a read error, so read errors
# beyond the answers (and the connections open at the end) are the lost requests.
cat >"$work/get.lua" <<EOF
wrk.method = "GET"
wrk.path = "http://127.0.0.1:$origin/blob/1024"
wrk.headers["Connection"] = "close"
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) good = 0; bad = 0 end
function response(status, headers, body)
  if status == 200 and #body == 1024 then good = good + 1 else bad = bad + 1 end
end
function done(summary, latency, requests)
  local g, b = 0, 0
  for _, t in ipairs(threads) do g = g + t:get("good"); b = b + t:get("bad") end
  local e = summary.errors
  local lost = e.read - g - b
  io.write(string.format("answers %d bad %d lost %d other %d\n", g, b, lost,
                         e.connect + e.write + e.timeout + e.status))
end
EOF
# cputicks PID: user + system clock ticks of every thread of the process so far.
cputicks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
hz=$(getconf CLK_TCK)
cat >"$work/idle.py" <<'EOF'
import socket, sys, time
port, pid, n = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
time.sleep(0.5)
before = rss()
socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
time.sleep(1.5)
after = rss()
for s in socks:
    s.close()
print("%.2f" % ((after - before) / n))
EOF

results=$work/results
: >"$results"
before=()
if [ -n "${OURS_BEFORE:-}" ]; then
  start_proxy before
  waitport "${port[before]}"
  before=(before)
fi
targets=(direct ours "${before[@]}" "${peers[@]}" "${socks_targets[@]}")
echo "relay benchmark: $rounds rounds, wrk ${dur}s runs, ${bulk_mb} MB bulk, $idle idle connections" >&2
for r in $(seq "$rounds"); do
  # Rotate the order every round so no target always runs first or last.
  k=$(( (r - 1) % ${#targets[@]} ))
  order=("${targets[@]:$k}" "${targets[@]:0:$k}")
  for c in 16 128; do
    for t in "${order[@]}"; do
      t0=$(cputicks "${pid[$t]}")
      out=$(wrk -t2 -c"$c" -d"${dur}s" -s "$work/get.lua" "http://127.0.0.1:${port[$t]}/" 2>&1)
      t1=$(cputicks "${pid[$t]}")
      rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
      reqs=$(awk '/ requests in / {print $1}' <<<"$out")
      cpu=$(awk -v d=$((t1 - t0)) -v hz="$hz" -v n="${reqs:-0}" \
        'BEGIN {printf "%.1f", (n > 0 ? d * 1e6 / hz / n : 0)}')
      echo "$t cpu$c $cpu" >>"$results"
      errs=$(awk -v c="$c" '/^answers / {lost = $6 - c; if (lost < 0) lost = 0; print $4 + lost + $8}' <<<"$out")
      echo "$t rps$c ${rps:-0}" >>"$results"
      echo "$t rps$c.$r ${rps:-0}" >>"$results"
      echo "$t err$c $errs" >>"$results"
      echo "  round $r c=$c $t: ${rps:-0} req/s, $cpu us CPU/request, $errs errors" >&2
    done
  done
  for t in "${order[@]}"; do
    [[ $t == *-socks ]] && continue
    speed=$(curl -s --noproxy '' -x "127.0.0.1:${port[$t]}" -o /dev/null -w '%{speed_download}' \
      "http://127.0.0.1:$origin/blob/$((bulk_mb * 1048576))")
    echo "$t bulk $speed" >>"$results"
    echo "  round $r bulk $t: $(( ${speed%.*} / 1048576 )) MB/s" >&2
  done
  # On fresh instances: a process that has served load reuses cached thread stacks and heap.
  for t in ours "${peers[@]}"; do
    start_proxy "$t" fresh
    waitport "${port[fresh]}"
    kb=$(python3 "$work/idle.py" "${port[fresh]}" "${pid[fresh]}" "$idle")
    kill "${pid[fresh]}"
    wait "${pid[fresh]}" 2>/dev/null || true
    echo "$t idlekb $kb" >>"$results"
    echo "  round $r idle $t: $kb kB/connection" >&2
  done
done

# System calls per request of our relay: strace follows every thread of a fresh instance from
# after its first request (start-up is not counted) to the end of a wrk run.
syscalls=$work/syscalls
: >"$syscalls"
if [ "$syscall_secs" -gt 0 ] && command -v strace >/dev/null; then
  start_proxy ours fresh
  waitport "${port[fresh]}"
  curl -s --noproxy '' -x "127.0.0.1:${port[fresh]}" -o /dev/null "http://127.0.0.1:$origin/blob/1024"
  strace -c -f -o "$work/strace.out" -p "${pid[fresh]}" 2>/dev/null & tracer=$!
  sleep 1  # strace attaches to every thread before the load starts
  out=$(wrk -t2 -c16 -d"${syscall_secs}s" -s "$work/get.lua" "http://127.0.0.1:${port[fresh]}/" 2>&1)
  kill -INT "$tracer"
  wait "$tracer" 2>/dev/null || true
  kill "${pid[fresh]}"
  wait "${pid[fresh]}" 2>/dev/null || true
  reqs=$(awk '/ requests in / {print $1}' <<<"$out")
  echo "requests ${reqs:-0}" >"$syscalls"
  cat "$work/strace.out" >>"$syscalls"
  echo "  syscalls: strace over ${reqs:-0} requests through ours" >&2
elif [ "$syscall_secs" -gt 0 ]; then
  echo "run.sh: strace is missing (scripts/deps installs it); no system-call count" >&2
fi

python3 - "$results" "$syscalls" <<'EOF'
import sys, statistics
from collections import defaultdict
vals = defaultdict(list)
for line in open(sys.argv[1]):
    t, m, v = line.split()
    vals[(t, m)].append(float(v))
med = lambda t, m: statistics.median(vals[(t, m)]) if vals[(t, m)] else 0.0
peers = ["tinyproxy", "privoxy", "squid"]
print("\n%-10s %11s %11s %11s %11s %8s %8s %10s %8s" % ("target", "req/s c16", "us/req c16",
      "req/s c128", "us/req c128", "err c16", "err c128", "bulk MB/s", "idle kB"))
socks = [t for t in ("ours-socks", "privoxy-socks") if vals[(t, "rps16")]]
before = ["before"] if vals[("before", "rps16")] else []
for t in ["direct", "ours"] + before + peers + socks:
    print("%-10s %11.0f %11.1f %11.0f %11.1f %8.0f %8.0f %10.1f %8s" % (t, med(t, "rps16"),
          med(t, "cpu16"), med(t, "rps128"), med(t, "cpu128"), sum(vals[(t, "err16")]),
          sum(vals[(t, "err128")]), med(t, "bulk") / 1048576,
          "-" if t == "direct" or t in socks + before else "%.1f" % med(t, "idlekb")))
print("(us/req: CPU time of the candidate's own process per request, user + system)")
def ratio(a, b):
    return a / b if b else float("nan")
print()
for c in (16, 128):
    best = max(peers, key=lambda p: med(p, "rps%d" % c))
    print("req/s c%-3d ours / best peer (%s): %.2f  (target >= 1.25); ours / direct upstream: %.2f"
          % (c, best, ratio(med("ours", "rps%d" % c), med(best, "rps%d" % c)),
             ratio(med("ours", "rps%d" % c), med("direct", "rps%d" % c))))
    # The machine's speed can drift between rounds: the ratio within each round, whose runs
    # are close in time, tells how much of the figure above is drift.
    rounds = sorted({m.split(".")[1] for (t, m) in vals if m.startswith("rps%d." % c)}, key=int)
    paired = [ratio(med("ours", "rps%d.%s" % (c, r)), max(med(p, "rps%d.%s" % (c, r)) for p in peers))
              for r in rounds]
    if paired:
        print("           within each round: %s; median %.2f"
              % (" ".join("%.2f" % x for x in paired), statistics.median(paired)))
print("bulk       ours / direct upstream: %.2f  (target >= 0.95)"
      % ratio(med("ours", "bulk"), med("direct", "bulk")))
print("idle conn  ours / tinyproxy: %.2f  (target <= 1.2)"
      % ratio(med("ours", "idlekb"), med("tinyproxy", "idlekb")))
for c in (16, 128):
    print("CPU/req c%-3d ours / squid: %.2f  (target <= 0.7)"
          % (c, ratio(med("ours", "cpu%d" % c), med("squid", "cpu%d" % c))))
print("errors at c128 through ours: %d  (target 0)" % sum(vals[("ours", "err128")]))
if before:
    for c in (16, 128):
        print("HTTP c%-3d ours / before: req/s %.2f, CPU/req %.2f" % (c,
              ratio(med("ours", "rps%d" % c), med("before", "rps%d" % c)),
              ratio(med("ours", "cpu%d" % c), med("before", "cpu%d" % c))))
if socks:
    print("\nSOCKS5 upstream (microsocks), ours beside privoxy with forward-socks5:")
    for c in (16, 128):
        print("req/s c%-3d ours / privoxy: %.2f; CPU/req ours / privoxy: %.2f"
              % (c, ratio(med("ours-socks", "rps%d" % c), med("privoxy-socks", "rps%d" % c)),
                 ratio(med("ours-socks", "cpu%d" % c), med("privoxy-socks", "cpu%d" % c))))
    print("errors through ours over SOCKS5: %d  (target 0)"
          % (sum(vals[("ours-socks", "err16")]) + sum(vals[("ours-socks", "err128")])))

# strace -c: "% time seconds usecs/call calls [errors] syscall", then a "total" line.
lines = open(sys.argv[2]).read().split("\n")
if lines and lines[0].startswith("requests "):
    reqs = int(lines[0].split()[1])
    calls = []
    for line in lines[1:]:
        f = line.split()
        if len(f) < 5 or not f[3].isdigit() or f[-1] == "total":
            continue
        errors = int(f[4]) if len(f) == 6 else 0
        calls.append((int(f[3]), errors, f[-1]))
    calls.sort(reverse=True)
    total = sum(c for c, _, _ in calls)
    if reqs > 0:
        print("\nsystem calls per request of ours (strace -c -f, %d requests at c16): %.1f  "
              "(target <= 14)" % (reqs, total / reqs))
        print("  " + ", ".join("%s %.2f%s" % (name, c / reqs,
                               " (%.2f failed)" % (e / reqs) if e else "")
                               for c, e, name in calls if c / reqs >= 0.01))
EOF
