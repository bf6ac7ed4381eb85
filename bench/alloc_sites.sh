#!/bin/bash
# Names the busiest allocation sites recorded by the level benchmark:
#   PLONK_ALLOC_SITES=/tmp/sites build/bin/plonkaroo-level-bench --benchmark_filter=BotMove --benchmark_min_time=0.2
#   bench/alloc_sites.sh /tmp/sites [build/bin/plonkaroo-level-bench]
# or, for ordinary moves once the pools are warm:
#   PLONK_ALLOC_SITES=/tmp/sites PLONK_ALLOC_SITES_WARMUP=20000 build/bin/plonkaroo-level-bench --benchmark_filter=Ordinary --benchmark_min_time=2
set -euo pipefail
sites=${1:?sites file}
bin=${2:-build/bin/plonkaroo-level-bench}
names=$(mktemp)
trap 'rm -f "$names"' EXIT
addrs=$(tr ' ' '\n' <"$sites" | grep . | sort -u)
paste <(echo "$addrs") <(sed 's/^/0x/' <<<"$addrs" | addr2line -f -C -e "$bin" | awk 'NR % 2 == 1' | sed 's/(.*//') >"$names"
python3 - "$sites" "$names" <<'PY'
import sys
from collections import Counter
names = dict(l.rstrip('\n').split('\t', 1) for l in open(sys.argv[2]))
generic = ('operator new', 'std::', '__gnu', 'nlohmann', 'void std', '??', 'allocate', '_M_')
first, chains, total = Counter(), Counter(), 0
for line in open(sys.argv[1]):
    ours = [f for f in (names.get(a, '?') for a in line.split()) if f and not f.startswith(generic)]
    total += 1
    if ours:
        first[ours[0]] += 1
        chains[' < '.join(ours[:3])] += 1
print(f'{total} allocations')
print('-- by the first function of ours')
for k, v in first.most_common(30): print(f'{v:7d}  {k[:160]}')
print('-- by call chain')
for k, v in chains.most_common(30): print(f'{v:7d}  {k[:200]}')
PY
