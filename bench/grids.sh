# The grids the whole-run benchmarks time (run.sh, read_ahead.sh), sourced by them.
#   bench_grids                                    one line each: name kind rows columns density
#   generate_bench_grid GENERATOR PATH KIND ROWS COLUMNS DENSITY
#                                                  writes that grid to PATH with bench/generate_grid
bench_grids() {
  cat <<'GRIDS'
random_3000x20000_0.5 random 3000 20000 0.5
random_5000x20000_0.5 random 5000 20000 0.5
random_2000x2000_0.7 random 2000 2000 0.7
random_20x1000000_0.5 random 20 1000000 0.5
random_100000x100_0.6 random 100000 100 0.6
comb_100000 comb 2 100000 0
comb_1000000 comb 2 1000000 0
random_1000x10000_0.5 random 1000 10000 0.5
short_30000_under_1000001 short 30000 1000001 0
GRIDS
}

generate_bench_grid() {
  local generator=$1 path=$2 kind=$3 rows=$4 columns=$5 density=$6
  case "$kind" in
    comb) "$generator" "$path" comb "$columns" ;;
    short) "$generator" "$path" short "$rows" "$columns" ;;
    *) "$generator" "$path" random "$rows" "$columns" "$density" 12345 ;;
  esac
}
