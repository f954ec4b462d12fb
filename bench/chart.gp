# SPDX-License-Identifier: MIT
# Throughput against block size, encoding and decoding side by side.
#   gnuplot -e "data='<prefix>'; out='benchmarks.png'; cpu='...'" chart.gp
# reads <prefix>-encode.dat and <prefix>-decode.dat (written by report.py).
# The column of the 32-bit DLL (named "lumiqar.dll ..."), where there is one,
# is drawn dashed and thicker.
set terminal pngcairo size 1400,620 font "sans,10"
set output out
set datafile separator "\t"
set key left top font ",9" spacing 0.9
set logscale xy
set xlabel "block size (raw bytes)"
set ylabel "throughput (GB/s of raw bytes)"
set xtics ("48 B" 48, "1,200 B" 1200, "64 KiB" 65536, "1 MiB" 1048576)
set xrange [35:1500000]
set grid
set multiplot layout 1,2 title "lumiqar and its peers, ".cpu
do for [direction in "encode decode"] {
    file = data."-".direction.".dat"
    n = int(system("head -1 '".file."' | awk -F'\\t' '{print NF}'"))
    dll = int(system("head -1 '".file."' | awk -F'\\t' '{for (i = 1; i <= NF; i++) if ($i ~ /^lumiqar\\.dll/) {print i; exit} print 0}'"))
    set title direction
    plot for [i=2:n] file using 1:i with linespoints lw (i == dll ? 3 : 2) dt 1 + (i == dll) pt 7 ps 0.8 title columnhead(i)
}
unset multiplot
