# What a process tree costs, for the desktop benchmarks (sourced; needs $seconds and $hz).
tree() {  # a process and all its descendants
  local p=$1
  [ -d "/proc/$p" ] || return 0
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
ticks() {  # user + system clock ticks of the given processes
  local sum=0 t
  for p in "$@"; do
    t=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null) || t=0
    sum=$((sum + ${t:-0}))
  done
  echo "$sum"
}
memory() {  # "PSS private RSS" in kB, summed over the given processes
  local pss=0 priv=0 rss=0 a b c
  for p in "$@"; do
    read -r a b c < <(awk '/^Pss:/ {a = $2} /^Private_(Clean|Dirty):/ {b += $2} /^Rss:/ {c = $2} END {print a + 0, b + 0, c + 0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null || echo 0 0 0)
    pss=$((pss + a)); priv=$((priv + b)); rss=$((rss + c))
  done
  echo "$pss $priv $rss"
}
# measure PID [SECONDS]: "tree% own% pss_kB private_kB" over SECONDS ($seconds)
measure() {
  local pid=$1 span=${2:-$seconds} procs t0 o0 t1 o1
  procs=$(tree "$pid")
  t0=$(ticks $procs); o0=$(ticks "$pid")
  sleep "$span"
  procs=$(tree "$pid")
  t1=$(ticks $procs); o1=$(ticks "$pid")
  read -r pss priv _ < <(memory $procs)
  awk -v t=$((t1 - t0)) -v o=$((o1 - o0)) -v hz="$hz" -v s="$span" -v p="$pss" -v q="$priv" \
    'BEGIN { printf "%.2f %.2f %d %d\n", 100 * t / hz / s, 100 * o / hz / s, p, q }'
}
# measure_moods PID CASE...: puts the pet in each case in turn and measures it into the arrays
# nk_tree, nk_own, nk_pss and nk_priv (declared by the caller). Cases: idle, pointer (moving near:
# `wiggle` runs meanwhile, `still` after), walk, sleep (its first 20 s), deep (asleep deeply, from
# $deep_after seconds asleep). The caller gives `mood MOOD` (an event that puts the pet in MOOD),
# `wiggle`, `still`, and $settle: seconds for each mood to take hold before it is measured.
deep_after=22  # seconds asleep until the pet sleeps deeply, and a little more
measure_moods() {
  local pid=$1 c wig left slept
  shift
  slept=$(date +%s)
  for c in "$@"; do
    case $c in
      idle | pointer) mood idle ;;
      walk) mood walk ;;
      sleep) mood sleep; slept=$(date +%s) ;;
    esac
    if [ "$c" = deep ]; then
      left=$((slept + deep_after - $(date +%s)))
      sleep $((left > 0 ? left : 0))
    else
      sleep "$settle"
    fi
    wig=""
    if [ "$c" = pointer ]; then wiggle & wig=$!; pids+=("$wig"); fi
    read -r "nk_tree[$c]" "nk_own[$c]" "nk_pss[$c]" "nk_priv[$c]" < <(measure "$pid")
    if [ -n "$wig" ]; then kill "$wig" 2>/dev/null || true; still; fi
  done
}
