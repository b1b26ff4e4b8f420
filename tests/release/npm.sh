#!/usr/bin/env bash
# The npm package, installed by npm from the tarball alone into an empty
# project: its manifest and exports map, and its types (TypeScript compiles a
# use of every entry); then each entry (the two WebAssembly builds), imported
# under Node.js as a game imports it, chats with the local chat service through
# the package's session, and is imported by a page in headless Chromium
# straight from node_modules, without a bundler.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${RELEASE_CHECK_PACKAGES[@]}"
# Node.js and npm come with the machine's Node.js (its own package carries npm).
command -v node >/dev/null && command -v npm >/dev/null || { echo "npm check: Node.js and npm are required" >&2; exit 1; }
. tests/release/support/listeners.sh
entries=(ezu-chat ezu-chat/wasm-exceptions)
work=$(mktemp -d "${TMPDIR:-/tmp}/ezu-release-npm.XXXXXX")
trap 'stop_listeners; rm -rf "$work"' EXIT
project=$work/project
mkdir "$project"
echo '{"name": "release-check", "private": true, "type": "module"}' >"$project/package.json"
npm install --prefix "$project" --offline --no-audit --no-fund --no-package-lock \
  --cache "$work/npm-cache" "$EZU_DIST/ezu-chat-$EZU_VERSION.tgz"

installed=$project/node_modules/ezu-chat
node - "$installed" "$EZU_VERSION" <<'CHECK'
const fs = require('node:fs');
const path = require('node:path');
const [installed, version] = process.argv.slice(2);
const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
const problems = [];
if (manifest.name !== 'ezu-chat' || manifest.version !== version) {
  problems.push(`package.json names ${manifest.name} ${manifest.version}`);
}
const targets = Object.values(manifest.exports).flatMap((target) =>
  typeof target === 'string' ? [target] : Object.values(target));
for (const file of [...targets, 'LICENSE', 'README.md', 'ezu_chat.wasm', 'wasm-exceptions/ezu_chat.wasm']) {
  if (!fs.existsSync(path.join(installed, file))) problems.push(`${file} is missing`);
}
for (const problem of problems) console.log(`npm package: ${problem}`);
process.exit(problems.length ? 1 : 0);
CHECK
passed=1

cp tests/release/npm_types.ts "$project/"
(cd "$project" && tsc --noEmit --strict --module nodenext --moduleResolution nodenext \
  --target es2022 --lib es2022,dom npm_types.ts)
echo "types: npm_types.ts compiles against every entry"
passed=$((passed + 1))

start_listener chat_url "$work/service.log" chat /usr/bin/python3 tools/service/ezu_service.py
cp tests/release/node_chat.mjs "$project/"
for entry in "${entries[@]}"; do
  node --experimental-websocket --no-warnings "$project/node_chat.mjs" "$chat_url" "$entry"
  passed=$((passed + 1))
done

cp tests/release/npm_page.html "$project/page.html"
start_listener site "$work/site.log" http /usr/bin/python3 tests/release/support/static_server.py "$project"
for module in ezu.mjs wasm-exceptions/ezu.mjs; do
  module=./node_modules/ezu-chat/$module
  page="${site}page.html?entry=$module"
  result=$(timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" --virtual-time-budget=20000 --dump-dom "$page" 2>"$work/chromium.log" |
    sed -n 's/.*<pre id="result">\(.*\)<\/pre>.*/\1/p')
  echo "page importing $module: $result"
  if [ "$result" != "result: true state,send" ]; then
    cat "$work/chromium.log" >&2
    exit 1
  fi
  passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
