# Plot script for norvi: the four ratios against the Mach number, from the
# plot data file norvi.dat (columns: M, A/A*, T/T*, p/p*, u/u*), into norvi.png.
set terminal png size 900,600
set output 'norvi.png'
set title 'Isentropic flow of a perfect gas'
set xlabel 'M'
set ylabel 'ratio to the sonic state'
set grid
set key top left
plot 'norvi.dat' using 1:2 with linespoints title 'A/A*', \
     ''          using 1:3 with linespoints title 'T/T*', \
     ''          using 1:4 with linespoints title 'p/p*', \
     ''          using 1:5 with linespoints title 'u/u*'
