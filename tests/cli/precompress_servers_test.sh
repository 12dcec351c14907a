#!/usr/bin/env bash
# The copies of --precompress as real web servers send them: Debian's nginx with gzip_static and
# brotli_static, and Caddy with file_server's precompressed, each serving a crunched folder on a
# free local port, run as the current user with its configuration, pid and logs in the test's
# temporary folder, and stopped by its process id. curl with each Accept-Encoding must get the
# copy in that encoding, marked as such, whose bytes decompress to the page; a file without copies
# and a request that accepts none get the file as it is.
# Usage: precompress_servers_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
server=
stop_server() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        server=
    fi
}
trap 'stop_server; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1
# A server that drops its rights (nginx's workers, when started by root) must still read the site.
chmod 755 "$work"

mkdir -p site/docs
for i in $(seq 80); do printf '<p>\n\t line %s of a page served compressed  </p>\n' "$i"; done >site/index.html
for i in $(seq 60); do printf '<li> entry %s of the docs </li>\n' "$i"; done >site/docs/list.html
for i in $(seq 80); do printf '.rule-%s { color: blue }\n' "$i"; done >site/style.css
printf '<p> tiny </p>\n' >site/tiny.html # no copy: too small to gain
"$crunch" --precompress=gzip,br,zstd -t out site 2>err
check "the site is crunched with its copies" test $? -eq 0 -a -f out/index.html.br -a -f out/docs/list.html.zst -a ! -e out/tiny.html.gz
chmod -R a+rX out

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_server NAME COMMAND...: starts COMMAND (its configuration naming $port) in the background
# and waits until it answers on that port; a port another process took in between makes it end at
# once, and another port is tried. Returns 1 when it never answers.
start_server() {
    local name=$1 attempt
    shift
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        write_config
        "$@" >"$work/$name.out" 2>&1 &
        server=$!
        until curl -s -o /dev/null "http://127.0.0.1:$port/tiny.html"; do
            if ended "$server"; then
                wait "$server" 2>/dev/null
                server=
                break
            fi
            sleep 0.05
        done
        [ -n "$server" ] && return 0
    done
    echo "$name never answered:" >&2
    cat "$work/$name.out" "$work"/*.log >&2 2>/dev/null
    return 1
}

# served NAME ENCODINGS: checks each page with each Accept-Encoding: the Content-Encoding the
# server names and the bytes it sends, decompressed, against the file in out.
served() {
    local name=$1 encoding path header decode suffix
    shift
    for path in index.html docs/list.html style.css tiny.html; do
        for encoding in "$@" identity; do
            curl -s -D headers -o body -H "Accept-Encoding: $encoding" "http://127.0.0.1:$port/$path"
            header=$(tr -d '\r' <headers | sed -n 's/^[Cc]ontent-[Ee]ncoding: *//p')
            case $encoding in
            gzip) decode="gzip -dc" suffix=gz ;;
            br) decode="brotli -dc" suffix=br ;;
            zstd) decode="zstd -qdc" suffix=zst ;;
            identity) decode=cat suffix= ;;
            esac
            if [ "$path" = tiny.html ] || [ "$encoding" = identity ]; then
                check "$name, $path, Accept-Encoding $encoding: sent as it is" test -z "$header"
                check "$name, $path, Accept-Encoding $encoding: the file itself" cmp -s body "out/$path"
            else
                check "$name, $path, Accept-Encoding $encoding: Content-Encoding $encoding" test "$header" = "$encoding"
                check "$name, $path, Accept-Encoding $encoding: its copy, which decompresses to the page" \
                    bash -c "cmp -s body 'out/$path.$suffix' && $decode body | cmp -s - 'out/$path'"
            fi
        done
    done
}

# nginx: as the current user, with every file it writes in the temporary folder. Its brotli module
# is loaded from where Debian installs it.
write_nginx_config() {
    mkdir -p "$work/nginx"
    {
        [ "$(id -u)" -eq 0 ] && echo "user $(id -un) $(id -gn);"
        cat <<EOF
load_module /usr/lib/nginx/modules/ngx_http_brotli_static_module.so;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/html html; text/css css; }
    server {
        listen 127.0.0.1:$port;
        root $work/out;
        gzip_static on;
        brotli_static on;
    }
}
EOF
    } >"$work/nginx/nginx.conf"
}
write_config() { write_nginx_config; }
if start_server nginx nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"; then
    # nginx sends no zstd copies: gzip and br.
    served nginx gzip br
    stop_server
else
    check "nginx starts" false
fi

# Caddy: no admin endpoint, no HTTPS, its data and configuration folders in the temporary folder.
write_caddy_config() {
    mkdir -p "$work/caddy"
    cat >"$work/caddy/Caddyfile" <<EOF
{
    admin off
    auto_https off
}
http://127.0.0.1:$port {
    root * $work/out
    file_server {
        precompressed br zstd gzip
    }
}
EOF
}
write_config() { write_caddy_config; }
if start_server caddy env HOME="$work/caddy" XDG_DATA_HOME="$work/caddy/data" XDG_CONFIG_HOME="$work/caddy/config" \
    caddy run --config "$work/caddy/Caddyfile" --adapter caddyfile; then
    served caddy gzip br zstd
    stop_server
else
    check "caddy starts" false
fi

finish
