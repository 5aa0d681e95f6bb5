# Self-oscillation frequency against the cutoff; data from zelka_response.
# gnuplot -e "data='pitch.dat'; out='pitch.png'; limit=7875; term='pngcairo'" pitch.gp
# Data indices: 0, 1 resonance 1.001 (whole range, fine scan near the limit);
# 2, 3 resonance 1.05 (the same).
if (!exists("term")) term = "pngcairo"
if (term eq "pngcairo") {
    set terminal pngcairo size 1000,760 font "Sans,11" linewidth 1.5 noenhanced
} else {
    set terminal png size 1000,760 font "DejaVuSans,10" noenhanced
}
set output out
set logscale x
set xrange [0.3:30000]
set grid xtics ytics lc rgb "#dddddd"
set xtics ("0.5" 0.5, "1" 1, "2" 2, "5" 5, "10" 10, "20" 20, "50" 50, "100" 100, "200" 200, \
           "500" 500, "1k" 1000, "2k" 2000, "5k" 5000, "10k" 10000, "20k" 20000)
set arrow 1 from limit, graph 0 to limit, graph 1 nohead dt 2 lc rgb "#b2182b"
set multiplot layout 2,1 title "zelka~ engine at 48 kHz: self-oscillation with zero input, noise at its floor"
set title "ring frequency against cutoff"
set logscale y
set yrange [0.3:30000]
set ytics ("0.5" 0.5, "5" 5, "50" 50, "500" 500, "5k" 5000, "20k" 20000)
set ylabel "ring frequency (Hz)"
set key top left opaque box
set label 1 sprintf("21/128 of the rate = %g Hz", limit) at limit/1.15, 2 right tc rgb "#b2182b"
plot x with lines lc rgb "#999999" dt 2 lw 1.5 title "ideal: ring = cutoff", \
     data index 2 using 1:2 with linespoints pt 7 ps 0.5 lc rgb "#3f78b5" title "measured, resonance 1.05"
set title "pitch error (1 cent = 0.058 %; points beyond the scale are left out)"
unset logscale y
set yrange [-8:4]
set ytics auto
set ylabel "ring / cutoff (cents)"
set xlabel "cutoff (Hz)"
unset label 1
set label 2 "above the limit the ring falls behind" at limit/1.15, -7 right tc rgb "#b2182b"
set key bottom left opaque box
plot 0 with lines lc rgb "#999999" dt 2 notitle, \
     data index 0 using 1:3 with linespoints pt 7 ps 0.4 lc rgb "#e08214" title "resonance 1.001", \
     data index 1 using 1:3 with lines lc rgb "#e08214" notitle, \
     data index 2 using 1:3 with linespoints pt 7 ps 0.4 lc rgb "#3f78b5" title "resonance 1.05", \
     data index 3 using 1:3 with lines lc rgb "#3f78b5" notitle
unset multiplot
