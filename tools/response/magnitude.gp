# Magnitude response of both routings; data from zelka_response.
# gnuplot -e "data='magnitude.dat'; out='magnitude.png'; term='pngcairo'" magnitude.gp
if (!exists("term")) term = "pngcairo"
if (term eq "pngcairo") {
    set terminal pngcairo size 1000,760 font "Sans,11" linewidth 1.5 noenhanced
} else {
    set terminal png size 1000,760 font "DejaVuSans,10" noenhanced
}
set output out
set logscale x
set xrange [10:24000]
set yrange [-80:35]
set grid xtics ytics mxtics lc rgb "#dddddd"
set ylabel "gain (dB)"
set key top left opaque box samplen 2
set xtics ("10" 10, "20" 20, "50" 50, "100" 100, "200" 200, "500" 500, "1k" 1000, \
           "2k" 2000, "5k" 5000, "10k" 10000, "20k" 20000)
colors = "#9ab8d8 #3f78b5 #b2182b"
res = "0 0.5 0.9"
set multiplot layout 2,1 title "zelka~ engine at 48 kHz: magnitude response, cutoffs 125 Hz, 1 kHz, 8 kHz (dashed), input -40 dBFS"
do for [t=0:1] {
    set title (t == 0 ? "lowpass routing (type 0)" : "highpass routing (type 1)")
    if (t == 1) { set xlabel "frequency (Hz)" }
    unset arrow
    do for [c in "125 1000 8000"] {
        set arrow from c+0, graph 0 to c+0, graph 1 nohead dt 2 lc rgb "#777777"
    }
    plot for [i=0:8] data index (9*t + i) using 1:2 with lines \
         lc rgb word(colors, i % 3 + 1) lw 1.6 \
         title (i < 3 ? "resonance ".word(res, i % 3 + 1) : "")
}
unset multiplot
