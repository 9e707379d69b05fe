# Plot script for norvi: the four ratios against the Mach number, from the
# plot data file norvi.dat (columns: M, A/A*, T/T*, p/p*, u/u*).
# The plot is shown in a window when the plotting program has one: wgnuplot's
# own on Windows, or the terminal that the Linux stand-in names when there is
# a display. It stays until the window is closed. Otherwise it goes to
# norvi.png, and a line on standard output says so.
window = exists("norvi_window_terminal") ? norvi_window_terminal : ""
if (window eq "" && strstrt(" ".GPVAL_TERMINALS." ", " windows ") > 0) window = "windows"
if (window ne "") {
  eval "set terminal ".window." size 900,600 title 'norvi'"
} else {
  set terminal png size 900,600
  set output 'norvi.png'
  set print "-"
  print "norvi.gnu: no window to show the plot in; it is written to norvi.png"
}
set title 'Isentropic flow of a perfect gas'
set xlabel 'M'
set ylabel 'ratio to the sonic state'
set grid
set key top left
plot 'norvi.dat' using 1:2 with linespoints title 'A/A*', \
     ''          using 1:3 with linespoints title 'T/T*', \
     ''          using 1:4 with linespoints title 'p/p*', \
     ''          using 1:5 with linespoints title 'u/u*'
if (window ne "") pause mouse close
