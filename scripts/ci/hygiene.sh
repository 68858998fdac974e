#!/usr/bin/env bash
# The code's hygiene, failing on any finding: every C++ file as the
# project's .clang-format lays it out, shellcheck on every shell script, and
# ESLint (pinned in scripts/lint/package-lock.json) on the page's
# JavaScript, its server, the browser tests and the page's benchmarks.
# All three run, each saying what it found, before the step fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install clang-format shellcheck
command -v npm >/dev/null 2>&1 || torveld_install npm

failed=()

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
echo "clang-format: ${#sources[@]} files"
clang-format --style=file --dry-run -Werror "${sources[@]}" || failed+=(clang-format)

mapfile -t scripts < <(git ls-files '*.sh' run test .ci/run)
echo "shellcheck: ${#scripts[@]} scripts"
shellcheck --external-sources "${scripts[@]}" || failed+=(shellcheck)

(cd scripts/lint && npm ci --no-audit --no-fund --loglevel=error)
mapfile -t javascript < <(git ls-files '*.js' '*.mjs' | grep -v '^scripts/lint/')
echo "eslint: ${#javascript[@]} files"
scripts/lint/node_modules/.bin/eslint --max-warnings 0 --config scripts/lint/eslint.config.mjs \
  "${javascript[@]}" || failed+=(eslint)

if [ "${#failed[@]}" -ne 0 ]; then
  echo "error: hygiene: findings from ${failed[*]} (above)" >&2
  exit 1
fi
echo "hygiene: no findings"
