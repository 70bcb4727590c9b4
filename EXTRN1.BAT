cvmodem --attach MODEM.1 -- sh /tmp/cvn-board-WC03Ax/PUBLIC/EXDOOR.SH JOHN 30
