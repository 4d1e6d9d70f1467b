#!/usr/bin/env bash
# The WebAssembly build and what is built on it: vorn.wasm from the same
# sources with Debian's emscripten (cmake --preset wasm), then the Node tests
# (node --test web/test/*.test.mjs): the module against the native vorn
# program for a table of generated images under both models, the npm tarball
# installed into an empty directory and read there (its declarations checked
# by tsc), and the page in Debian's chromium, headless, driven by
# puppeteer-core (web/package-lock.json; it downloads no browser). A short run
# of the polling benchmark keeps its script working. Installs what it needs;
# the time of the installs and of the rest are shown apart.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

start=$(date +%s)
need_packages emscripten chromium
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || need_packages nodejs npm
(cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
installed=$(date +%s)
echo "---- installs: $(( installed - start )) s (node $(node --version), $(emcc --version | head -n 1))"

cmake --preset wasm >/dev/null
cmake --build --preset wasm
echo "---- vorn.wasm: $(stat -c %s build-wasm/web/npm/vorn.wasm) bytes, $(gzip -9 -c build-wasm/web/npm/vorn.wasm | wc -c) gzipped"

# The tests compare with the native program of the Quick start's build.
[ -x build/tools/vorn ] || { cmake -S . -B build >/dev/null && cmake --build build -j4 --target vorn_program; }
(cd web && VORN_WASM_BUILD="$PWD/../build-wasm" VORN_PROGRAM="$PWD/../build/tools/vorn" node --test test/*.test.mjs)
node web/bench/polling.mjs build-wasm --iterations 3
echo "---- build and tests: $(( $(date +%s) - installed )) s"
