#!/usr/bin/env bash
# Fuzzes every target for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer, seeded from the kept inputs in fuzz/corpus/
# (plus the query corpora in ../shared/corpus/ when that folder exists).
#
#   fuzz/run.sh [target...]        default: all targets
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_JOBS (build jobs),
# FUZZ_BUILD (build directory, default build/fuzz), FUZZ_KEEP=1 to merge the
# new interesting inputs back into fuzz/corpus/<target>/.
#
# A crash, a sanitizer report, a hang (one input longer than 10 s) or memory
# above 2 GB fails the run; libFuzzer writes the input to
# $FUZZ_BUILD/artifacts/. Once the fault is fixed, keep that input as
# fuzz/corpus/<target>/<name> so that the replay test guards it; while it is
# open, keep it in fuzz/crashes-open/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${FUZZ_SECONDS:-60}
JOBS=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=${FUZZ_BUILD:-build/fuzz}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_parse fuzz_validate fuzz_schema_json)

# clang and its sanitizer and fuzzer runtimes, from Debian.
if ! command -v clang++-14 >/dev/null || [ ! -e "$(clang++-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev >/dev/null
fi

cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRAPHWARDEN_SANITIZE=ON -DGRAPHWARDEN_FUZZ=ON -DGRAPHWARDEN_BUILD_MODULE=OFF \
  -DGRAPHWARDEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

ARTIFACTS="$BUILD/artifacts"
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SHARED_CORPUS=../shared/corpus

# Writes up to $2 query texts of the JSON-lines file $1 into folder $3, one
# file each.
corpus_seeds() {
  [ -f "$1" ] || return 0
  python3 - "$1" "$2" "$3" <<'EOF'
import hashlib, json, pathlib, sys
path, limit, out = sys.argv[1], int(sys.argv[2]), pathlib.Path(sys.argv[3])
with open(path, encoding="utf-8") as f:
    for _, line in zip(range(limit), f):
        data = json.loads(line)["cypher"].encode("utf-8", "replace")
        (out / hashlib.sha1(data).hexdigest()).write_bytes(data)
EOF
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${TARGETS[@]}"; do
  seeds="$WORK/$target"
  mkdir -p "$seeds"
  cp fuzz/corpus/"$target"/* "$seeds"/
  dict=fuzz/cypher.dict
  if [ "$target" = fuzz_schema_json ]; then
    dict=fuzz/json.dict
    if [ -f "$SHARED_CORPUS/text2cypher_schemas.json" ]; then
      cp "$SHARED_CORPUS/text2cypher_schemas.json" "$seeds/shared_schemas.json"
    fi
  else
    corpus_seeds "$SHARED_CORPUS/text2cypher_gpt4turbo.jsonl" 400 "$seeds"
    corpus_seeds "$SHARED_CORPUS/opencypher_tck.jsonl" 400 "$seeds"
  fi
  echo "== $target: $(ls "$seeds" | wc -l) seeds, ${SECONDS_PER_TARGET}s"
  if ! "$BUILD/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
      -rss_limit_mb=2048 -max_len=4096 -dict="$dict" -print_final_stats=1 \
      -artifact_prefix="$ARTIFACTS/$target-" "$seeds" >"$WORK/$target.log" 2>&1; then
    tail -n 60 "$WORK/$target.log"
    echo "!! $target failed; the input is in $ARTIFACTS/" >&2
    status=1
    continue
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$WORK/$target.log" || true
  if [ "${FUZZ_KEEP:-0}" = 1 ]; then
    "$BUILD/fuzz/$target" -merge=1 -max_len=4096 fuzz/corpus/"$target" "$seeds" >/dev/null 2>&1
  fi
done
exit $status
