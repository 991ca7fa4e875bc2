#  The order screen's layout: definition 1 (Cobrar) and definition 2
#  (Imprimir) differ in their caption only. "1RRCCFFNNLLT" is a field (row,
#  column, data file, field, length, type: A text, 2 a number with two
#  decimals), "0RRCC" a text at row RR, column CC, "<?>" the caption.
L0100101<?>Cobrar|
L0100101Pedido|
L0110108000018A|
L0100201Total|
L01102120000092|
L0100401Ok imprime y cierra|
L0200101<?>Imprimir ticket|
L0200101Pedido|
L0210108000018A|
L0200201Total|
L02102120000092|
L0200401Ok imprime y cierra|
