# Plot script for norvi: the four ratios against the Mach number, from the
# plot data file norvi.dat (columns: M, A/A*, T/T*, p/p*, u/u*).
# The plot is shown in a window when the plotting program has one: wgnuplot's
# own on Windows, the terminal that the Linux stand-in names when there is a
# display, or the web page's plot panel (svg). A window with a mouse stays
# until it is closed. Otherwise the plot goes to norvi.png, and a line on
# standard output says so.
window = exists("norvi_window_terminal") ? norvi_window_terminal : ""
if (window eq "" && strstrt(" ".GPVAL_TERMINALS." ", " windows ") > 0) window = "windows"
if (window ne "") {
  # The page's svg panel takes a size but no window title.
  eval "set terminal ".window." size 900,600".(window eq "svg" ? "" : " title 'norvi'")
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
# A gnuplot built without a mouse (gnuplot-nox, the page's) cannot wait for
# one; the window it drew into stays as it is.
if (window ne "" && strstrt(GPVAL_COMPILE_OPTIONS, "+USE_MOUSE") > 0) pause mouse close
