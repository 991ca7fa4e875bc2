#  The order screen's layout: definition 1 (Cobrar) and definition 2
#  (Imprimir) differ in their caption only. "1RRCCFFNNLLT" is a field (row,
#  column, data file, field, length, type: 2 a number with two decimals),
#  "0RRCC" a text at row RR, column CC, "<?>" the window's caption.
L0100101<?>Cobrar|
L0100101Total|
L01101120000092|
L0100301Ok imprime y cierra|
L0200101<?>Imprimir ticket|
L0200101Total|
L02101120000092|
L0200301Ok imprime y cierra|
