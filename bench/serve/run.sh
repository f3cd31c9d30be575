#!/usr/bin/env bash
# Loopback file-serving benchmark. Serves one folder with `kivra serve`,
# `python3 -m http.server` and nginx, all bound to 127.0.0.1, and measures in
# rounds (every server once per round, the order turning):
#   - requests per second, and the 50th and 99th percentile latency, for a
#     20 KB file with 16 concurrent connections (wrk)
#   - MB/s for one 1 GB file (curl, the better of two downloads per round)
#   - kivra's resident memory before, during and after all the rounds (it must stay flat)
# Prints the medians over the rounds and the median of each round's ratio to
# nginx. Not a test.
#
# Env: KIVRA_BIN (default build/kivra), KIVRA_BUILD_DIR, BENCH_SECONDS (wrk run,
# default 10), RUNS (rounds, default 5), WITH_PYTHON (0 leaves python out).
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${KIVRA_BUILD_DIR:-build}
KIVRA=${KIVRA_BIN:-$BUILD_DIR/kivra}
SECONDS_PER_RUN=${BENCH_SECONDS:-10}
RUNS=${RUNS:-5}

if [ ! -x "$KIVRA" ]; then
  cmake --build "$BUILD_DIR" --target kivra
fi

# --- tools --------------------------------------------------------------------
missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
command -v curl >/dev/null || missing+=(curl)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

# --- the served folder ----------------------------------------------------------
WORK=$(mktemp -d /tmp/kivra-bench-serve.XXXXXX)
chmod 755 "$WORK" # nginx workers may run as another user
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

SITE=$WORK/site
mkdir -p "$SITE/panoramas" "$SITE/videos"
echo '<!doctype html><title>bench</title>' > "$SITE/index.html"
head -c 20480 /dev/urandom > "$SITE/panoramas/small.jpg"
truncate -s 1G "$SITE/videos/big.mp4" # sparse: reads cost no disk, the same for every server
chmod -R a+rX "$SITE"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

wait_until_up() { # url
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "server at $1 did not come up" >&2
  return 1
}

# --- servers ------------------------------------------------------------------
"$KIVRA" serve "$SITE" > "$WORK/kivra.out" 2> "$WORK/kivra.err" &
KIVRA_PID=$!
PIDS+=("$KIVRA_PID")
for _ in $(seq 1 100); do
  [ -s "$WORK/kivra.out" ] && break
  sleep 0.1
done
KIVRA_URL=$(head -n 1 "$WORK/kivra.out")
wait_until_up "$KIVRA_URL"

PY_PORT=$(free_port)
python3 -m http.server "$PY_PORT" --bind 127.0.0.1 --directory "$SITE" > /dev/null 2>&1 &
PY_PID=$!
PIDS+=("$PY_PID")
PY_URL="http://127.0.0.1:$PY_PORT/"
wait_until_up "$PY_URL"

NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx"
cat > "$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { text/html html; image/jpeg jpg; video/mp4 mp4; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $SITE;
    add_header Access-Control-Allow-Origin "*";
    add_header Cache-Control "no-cache";
  }
}
EOF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2> "$WORK/nginx/stderr" &
NGINX_PID=$!
PIDS+=("$NGINX_PID")
NGINX_URL="http://127.0.0.1:$NGINX_PORT/"
wait_until_up "$NGINX_URL"

# --- measurements -------------------------------------------------------------
rss_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

# One wrk run: "requests/s p50-ms p99-ms".
wrk_run() { # url seconds
  wrk -t2 -c16 -d"$2s" --latency "$1" | awk '
    function ms(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0
      if (v ~ /s$/) return substr(v, 1, length(v) - 1) * 1000
      return v + 0
    }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    /^Requests\/sec:/ { rps = $2 }
    END { printf "%s %.3f %.3f\n", rps, p50, p99 }'
}

megabytes_per_second() { # url: the better of two downloads of the 1 GB file
  local best=0 rate
  for _ in 1 2; do
    rate=$(curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "$1" |
      awk '$1 != 1073741824 { print "short"; exit } { printf "%.1f\n", $1 / $2 / 1e6 }')
    [ "$rate" = short ] && { echo short; return; }
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "$best"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

SMALL=panoramas/small.jpg
BIG=videos/big.mp4
NAMES=(nginx kivra)
URLS=("$NGINX_URL" "$KIVRA_URL")
if [ "${WITH_PYTHON:-1}" = 1 ]; then
  NAMES+=(python)
  URLS+=("$PY_URL")
fi

for i in "${!URLS[@]}"; do
  wrk -t2 -c16 -d2s "${URLS[$i]}$SMALL" > /dev/null # warm-up
done
RSS_BEFORE=$(rss_kb "$KIVRA_PID" VmRSS)

# kivra's resident memory, sampled all through the runs below.
( max=0
  while [ ! -f "$WORK/stop-sampling" ]; do
    now=$(rss_kb "$KIVRA_PID" VmRSS || echo 0)
    [ "${now:-0}" -gt "$max" ] && max=$now
    echo "$max" > "$WORK/rss-max"
    sleep 0.05
  done ) &
SAMPLER=$!

# Rounds: every server once per round, the order turning each round, so that
# each ratio compares runs made moments apart.
RESULTS=$WORK/results
: > "$RESULTS"
for round in $(seq 1 "$RUNS"); do
  echo "Round $round/$RUNS: requests/s (20 KB file, 16 connections, ${SECONDS_PER_RUN}s each) and MB/s (1 GB file)..." >&2
  n=${#URLS[@]}
  for k in $(seq 0 $((n - 1))); do
    i=$(( (k + round) % n ))
    echo "$round ${NAMES[$i]} rps $(wrk_run "${URLS[$i]}$SMALL" "$SECONDS_PER_RUN")" >> "$RESULTS"
  done
  for k in $(seq 0 $((n - 1))); do
    i=$(( (k + round) % n ))
    rate=$(megabytes_per_second "${URLS[$i]}$BIG")
    if [ "$rate" = short ]; then
      echo "incomplete download from ${NAMES[$i]}" >&2
      exit 1
    fi
    echo "$round ${NAMES[$i]} mbs $rate" >> "$RESULTS"
  done
done
touch "$WORK/stop-sampling"
wait "$SAMPLER"
RSS_DURING=$(cat "$WORK/rss-max")
RSS_AFTER=$(rss_kb "$KIVRA_PID" VmRSS)
HWM_AFTER=$(rss_kb "$KIVRA_PID" VmHWM)

# value SERVER KIND FIELD: the medians over the rounds; FIELD 4 = rate, 5 = p50, 6 = p99.
value() {
  awk -v s="$1" -v k="$2" -v f="$3" '$2 == s && $3 == k { print $f }' "$RESULTS" | median |
    awk -v f="$3" '{ printf (f == 4 ? "%.0f" : "%.2f"), $1 }'
}
# ratio_median SERVER KIND FIELD: the median of the per-round ratios to nginx.
ratio_median() {
  awk -v s="$1" -v k="$2" -v f="$3" '
    $3 == k && $2 == "nginx" { base[$1] = $f }
    $3 == k && $2 == s { mine[$1] = $f }
    END { for (r in mine) if (base[r] > 0) printf "%.3f\n", mine[r] / base[r] }' "$RESULTS" | median |
    awk '{ printf "%.2f", $1 }'
}
spread() { # SERVER KIND FIELD: lowest-highest per-round ratio
  awk -v s="$1" -v k="$2" -v f="$3" '
    $3 == k && $2 == "nginx" { base[$1] = $f }
    $3 == k && $2 == s { mine[$1] = $f }
    END { for (r in mine) if (base[r] > 0) printf "%.3f\n", mine[r] / base[r] }' "$RESULTS" |
    sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'
}

echo
echo "Medians of $RUNS rounds; ratios are medians of each round's ratio to nginx (lowest-highest in brackets)."
printf '%-8s %10s %18s %8s %18s %8s %18s %9s %18s\n' server "20KB req/s" "ratio" "p50 ms" "ratio" "p99 ms" "ratio" "1GB MB/s" "ratio"
for i in "${!NAMES[@]}"; do
  s=${NAMES[$i]}
  if [ "$s" = nginx ]; then
    printf '%-8s %10s %18s %8s %18s %8s %18s %9s %18s\n' "$s" "$(value "$s" rps 4)" 1.00 \
      "$(value "$s" rps 5)" 1.00 "$(value "$s" rps 6)" 1.00 "$(value "$s" mbs 4)" 1.00
  else
    printf '%-8s %10s %18s %8s %18s %8s %18s %9s %18s\n' "$s" \
      "$(value "$s" rps 4)" "$(ratio_median "$s" rps 4) ($(spread "$s" rps 4))" \
      "$(value "$s" rps 5)" "$(ratio_median "$s" rps 5) ($(spread "$s" rps 5))" \
      "$(value "$s" rps 6)" "$(ratio_median "$s" rps 6) ($(spread "$s" rps 6))" \
      "$(value "$s" mbs 4)" "$(ratio_median "$s" mbs 4) ($(spread "$s" mbs 4))"
  fi
done
echo
echo "kivra serve resident memory over the whole run ($(grep -c ' kivra rps ' "$RESULTS") request runs, $(grep -c ' kivra mbs ' "$RESULTS") 1 GB downloads):"
echo "  before: $(mb "$RSS_BEFORE")"
echo "  highest sampled during: $(mb "$RSS_DURING")"
echo "  after: $(mb "$RSS_AFTER") (peak VmHWM $(mb "$HWM_AFTER"))"
