#!/usr/bin/env bash
# Builds the engines four ways (g++ and clang++, at -O2 as distributions build and at -O3 as
# CMake's Release does) and prints, for each, the median and range over PROCESSES separate
# processes of engine_ratio's in-process ratio to libcrypto (above 1: the engine is faster):
#   SHA-1 as dispatched, against libcrypto's SHA-1 as it runs on this CPU;
#   SHA-1 built DIGEST_PORTABLE_ONLY, against libcrypto with its SHA extensions masked;
#   SHA-1's AVX2 path itself (where the CPU has AVX2 and BMI2), against libcrypto masked alike;
#   RC4 KeystreamFill on 1024-byte fills, against libcrypto's RC4().
#
#   bench/engine_matrix.sh [PROCESSES] [ROUNDS]     defaults: 5 processes of 61 rounds
set -euo pipefail
cd "$(dirname "$0")/.."
processes=${1:-5}
rounds=${2:-61}

build() { # DIR CXX FLAGS [CMAKE ARGS...]
    local dir=$1 cxx=$2 flags=$3
    shift 3
    CXX=$cxx CXXFLAGS='' cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="$flags" \
        -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON "$@" >/dev/null
    cmake --build "$dir" --target engine_ratio >/dev/null
}

# median, least and greatest of the first field of PROCESSES runs
spread() {
    for _ in $(seq "$processes"); do "$@" | cut -d' ' -f1; done | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
sha=$(grep -qw sha_ni /proc/cpuinfo && echo "with" || echo "without")
echo "CPU: $cpu, $(nproc) cores, $sha SHA extensions; $(date -u +%F)"
echo "Each cell: median (least-greatest) of $processes processes, each the best of $rounds alternating rounds"
echo
printf '| %-18s | %-22s | %-34s | %-30s | %-22s |\n' build "SHA-1 / libcrypto" "SHA-1 portable / libcrypto, masked" "SHA-1 AVX2 / libcrypto, masked" "RC4 / libcrypto"
printf '|%s|%s|%s|%s|%s|\n' "--------------------" "------------------------" "------------------------------------" "--------------------------------" "------------------------"
for cxx in g++ clang++; do
    for level in -O2 -O3; do
        dir=build/matrix/$cxx$level
        build "$dir" "$cxx" "$level"
        build "$dir-portable" "$cxx" "$level" -DDIGEST_PORTABLE_ONLY=ON
        dispatched=$(spread "$dir/bin/engine_ratio" sha1 "$rounds")
        portable=$(OPENSSL_ia32cap=":~0x20000000" spread "$dir-portable/bin/engine_ratio" sha1 "$rounds")
        if grep -qw avx2 /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo; then
            avx2=$(OPENSSL_ia32cap=":~0x20000000" spread "$dir/bin/engine_ratio" sha1-avx2 "$rounds")
        else
            avx2="no AVX2 and BMI2 here"
        fi
        rc4=$(spread "$dir/bin/engine_ratio" rc4 "$rounds")
        printf '| %-18s | %-22s | %-34s | %-30s | %-22s |\n' "$("$cxx" -dumpversion | sed "s/^/$cxx /") $level" "$dispatched" "$portable" "$avx2" "$rc4"
    done
done
