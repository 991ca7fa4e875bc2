#  The line form's layout, definition 1. A line is one character, the
#  definition's number, the line itself and one closing character.
#  "1RRCCFFNNLLT" is a field: row, column, data file, field of that file,
#  length, type (A text, N number, 2 a number with two decimals);
#  "0RRCC" a text at row RR, column CC; "<?>" at row 1, column 1 the
#  window's caption. Fields are numbered in the order of their lines.
L0100101<?>Añadir línea|
L0100101Cantidad|
L0110112000003N|
L0110201010220A|
L0110401010105A|
L0100301Precio|
L01103120103092|
