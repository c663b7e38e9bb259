# SPDX-License-Identifier: GPL-2.0
#
# plot_ticks.gp - histograms of the keep-alive tick's periods and, beside
# them, the peer module's bare 1000 ms delayed work, one row per guest
# configuration. bench/report.py runs it with:
#
#   dir      folder holding NAME.tick and NAME.peer (one period in ms a line)
#   configs  the configuration names, blank-separated, in row order
#   out      the PNG to write
#   wheel_ms the period the timer wheel gives a 1000 ms delayed work here
#            (0: unknown, not marked)
#
# Both panels of a row share one x range, so a row reads as one comparison.
# Bins are 1 ms wide and centred on whole milliseconds: the periods crowd
# around the timer wheel's whole-jiffy period (1024 ms at HZ=250, a jiffy
# being 4 ms), which bins with edges on whole milliseconds would split in two.

binw = 1.0
bin(x) = binw * floor(x / binw + 0.5)
if (!exists("wheel_ms")) wheel_ms = 0

rows = words(configs)
set terminal pngcairo size 1400, 300 * rows + 60 font "sans,10"
set output out

set style fill solid 0.7 border -1
set boxwidth binw * 0.9
set grid ytics lc rgb "#dddddd"
set key off
set xlabel "period (ms)" offset 0, 0.5
set ylabel "count"
set ytics nomirror
set mxtics 5
set offsets 0, 0, graph 0.15, 0	# room above the tallest bar for the marks' labels

nonempty(f) = system("test -s '" . f . "' && echo 1 || echo 0") + 0

set multiplot layout rows, 2 \
	title "Keep-alive tick periods (left) beside the peer module's bare 1000 ms delayed work (right), same guest, same seconds" \
	font "sans,12"
do for [i = 1:rows] {
	name = word(configs, i)
	tick = dir . "/" . name . ".tick"
	peer = dir . "/" . name . ".peer"
	havepeer = nonempty(peer)

	# One x range for both panels: the periods' span, always with 1000 ms
	# and the wheel's period in view.
	stats tick using 1 name "T" nooutput
	lo = T_min
	hi = T_max
	if (havepeer) {
		stats peer using 1 name "P" nooutput
		lo = P_min < lo ? P_min : lo
		hi = P_max > hi ? P_max : hi
	}
	lo = floor(lo < 995 ? lo - 3 : 995)
	hi = ceil(hi > 1035 ? hi + 3 : 1035)
	hi = wheel_ms > 0 && hi < wheel_ms + 10 ? wheel_ms + 10 : hi
	set xrange [lo:hi]
	set yrange [0:*]

	unset arrow
	unset label
	set arrow 1 from 1000, graph 0 to 1000, graph 1 nohead dt 2 lw 1.5 lc rgb "#000000" front
	set label 1 "1000 ms" at 1000, graph 0.84 left offset 0.5, 0 font "sans,9" front
	if (wheel_ms > 0) {
		set arrow 2 from wheel_ms, graph 0 to wheel_ms, graph 1 nohead dt 3 lw 1.5 lc rgb "#c00000" front
		set label 2 sprintf("%g ms (timer wheel)", wheel_ms) at wheel_ms, graph 0.93 left offset 0.5, 0 \
			tc rgb "#c00000" font "sans,9" front
	}

	set title sprintf("%s: tick, %d periods, mean %.2f ms, stdev %.3f ms", name, T_records, T_mean, T_ssd)
	plot tick using (bin($1)):(1) smooth frequency with boxes lc rgb "#3060b0"

	if (havepeer) {
		set title sprintf("%s: peer delayed work, %d periods, mean %.2f ms, stdev %.3f ms", \
			name, P_records, P_mean, P_ssd)
		plot peer using (bin($1)):(1) smooth frequency with boxes lc rgb "#e08020"
	} else {
		set title sprintf("%s: no peer module in this guest", name)
		set yrange [0:1]
		plot NaN notitle
	}
}
unset multiplot
