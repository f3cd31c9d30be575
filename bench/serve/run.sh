#!/usr/bin/env bash
# Loopback file-serving benchmark. Serves one folder with `kivra serve`,
# `python3 -m http.server` and nginx, all bound to 127.0.0.1, and measures:
#   - requests per second for a 20 KB file with 16 concurrent connections (wrk)
#   - MB/s for one 1 GB file (curl, best of three downloads)
#   - kivra's resident memory around the 1 GB downloads (it must stay flat)
# Figures are printed as ratios to nginx measured in the same run. Not a test.
#
# Env: KIVRA_BIN (default build/kivra), KIVRA_BUILD_DIR, BENCH_SECONDS (wrk run, default 10).
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${KIVRA_BUILD_DIR:-build}
KIVRA=${KIVRA_BIN:-$BUILD_DIR/kivra}
SECONDS_PER_RUN=${BENCH_SECONDS:-10}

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

requests_per_second() { # base url
  wrk -t2 -c16 -d2s "${1}panoramas/small.jpg" > /dev/null # warm-up
  wrk -t2 -c16 -d"${SECONDS_PER_RUN}s" "${1}panoramas/small.jpg" | awk '/^Requests\/sec:/ { print $2 }'
}

megabytes_per_second() { # base url; best of three downloads of the 1 GB file
  local best=0
  for _ in 1 2 3; do
    local rate
    rate=$(curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "${1}videos/big.mp4" |
      awk '$1 != 1073741824 { print "short"; exit } { printf "%.1f\n", $1 / $2 / 1e6 }')
    if [ "$rate" = short ]; then
      echo "incomplete download from $1" >&2
      return 1
    fi
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "$best"
}

echo "Measuring requests/s (20 KB file, 16 connections, ${SECONDS_PER_RUN}s each)..." >&2
RPS_NGINX=$(requests_per_second "$NGINX_URL")
RPS_KIVRA=$(requests_per_second "$KIVRA_URL")
RPS_PY=$(requests_per_second "$PY_URL")

echo "Measuring MB/s (1 GB file)..." >&2
MBS_NGINX=$(megabytes_per_second "$NGINX_URL")
MBS_PY=$(megabytes_per_second "$PY_URL")

# kivra's memory: before, sampled during, and the high-water mark after its 1 GB downloads.
RSS_BEFORE=$(rss_kb "$KIVRA_PID" VmRSS)
HWM_BEFORE=$(rss_kb "$KIVRA_PID" VmHWM)
( max=0
  for _ in $(seq 1 6000); do # at most 10 minutes
    [ -f "$WORK/stop-sampling" ] && break
    now=$(rss_kb "$KIVRA_PID" VmRSS || echo 0)
    [ "${now:-0}" -gt "$max" ] && max=$now
    echo "$max" > "$WORK/rss-max"
    sleep 0.05
  done ) &
SAMPLER=$!
MBS_KIVRA=$(megabytes_per_second "$KIVRA_URL")
touch "$WORK/stop-sampling"
wait "$SAMPLER"
RSS_DURING=$(cat "$WORK/rss-max")
HWM_AFTER=$(rss_kb "$KIVRA_PID" VmHWM)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

echo
printf '%-20s %14s %8s %12s %8s\n' "server" "20KB req/s" "ratio" "1GB MB/s" "ratio"
printf '%-20s %14s %8s %12s %8s\n' "nginx" "$RPS_NGINX" "1.00" "$MBS_NGINX" "1.00"
printf '%-20s %14s %8s %12s %8s\n' "kivra serve" "$RPS_KIVRA" "$(ratio "$RPS_KIVRA" "$RPS_NGINX")" \
  "$MBS_KIVRA" "$(ratio "$MBS_KIVRA" "$MBS_NGINX")"
printf '%-20s %14s %8s %12s %8s\n' "python3 http.server" "$RPS_PY" "$(ratio "$RPS_PY" "$RPS_NGINX")" \
  "$MBS_PY" "$(ratio "$MBS_PY" "$MBS_NGINX")"
echo
echo "kivra serve resident memory around three 1 GB downloads:"
echo "  before: $(mb "$RSS_BEFORE") (peak so far $(mb "$HWM_BEFORE"))"
echo "  highest sampled during: $(mb "$RSS_DURING")"
echo "  peak (VmHWM) after: $(mb "$HWM_AFTER")"
