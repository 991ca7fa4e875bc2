#  Productos, definition 1: each line is a character, the definition's
#  number, the line and a closing character. "1RRCCFFNNLLT" is a field
#  (row, column, data file, field, length, type: A text, 2 a number with
#  two decimals...); "0RRCC" a text at
#  row RR, column CC; "<?>" at row 1, column 1 the window's caption.
L0100101<?>Productos|
L0100101Código|
L0100201Nombre|
L0100301Precio|
L0110108010105A|
L0110208010220A|
L01103080103092|
