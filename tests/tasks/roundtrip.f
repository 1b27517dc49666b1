*     KEEPS stores texts that are hard to print under T1 to T(NTEXT), and
*     CHARACTER arrays of them under A1 to A(NARR): first fixed cases,
*     then pseudo-random ones. AGAIN reads the same names back and
*     compares each with what KEEPS stored; it writes a line for each
*     difference, and ends with status 1 when there is one.
      SUBROUTINE KEEPS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INCLUDE 'roundtrip.inc'
      INTEGER STATUS, I, ID, NEL
      CHARACTER*(LTEXT) TEXT, ELEMS(MAXEL)
      CHARACTER*8 NAME
      IF (STATUS .NE. 0) RETURN
      DO 10 I = 1, NTEXT
         CALL MAKEV(I, TEXT)
         WRITE (NAME, '(A, I0)') 'T', I
         CALL MORV_FINDPAR(NAME, ID, STATUS)
         CALL MORV_PUT0C(ID, TEXT, STATUS)
   10 CONTINUE
      DO 30 I = 1, NARR
         CALL MAKEA(I, ELEMS, NEL)
         WRITE (NAME, '(A, I0)') 'A', I
         CALL MORV_FINDPAR(NAME, ID, STATUS)
         CALL MORV_PUT1C(ID, NEL, ELEMS, STATUS)
   30 CONTINUE
      END

      SUBROUTINE AGAIN(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INCLUDE 'roundtrip.inc'
      INTEGER STATUS, I, J, ID, NEL, NGOT, NBAD
      CHARACTER*(LTEXT) TEXT, GOT, ELEMS(MAXEL), GOTEL(MAXEL)
      CHARACTER*8 NAME
      CHARACTER*80 LINE
      IF (STATUS .NE. 0) RETURN
      NBAD = 0
      DO 10 I = 1, NTEXT
         CALL MAKEV(I, TEXT)
         WRITE (NAME, '(A, I0)') 'T', I
         CALL MORV_FINDPAR(NAME, ID, STATUS)
         CALL MORV_GET0C(ID, GOT, STATUS)
         IF (STATUS .NE. 0) RETURN
         IF (GOT .NE. TEXT) THEN
            NBAD = NBAD + 1
            CALL MORV_WRITE(NAME // ' differs: [' // GOT(1:40) // ']',
     :                      STATUS)
         END IF
   10 CONTINUE
      DO 30 I = 1, NARR
         CALL MAKEA(I, ELEMS, NEL)
         WRITE (NAME, '(A, I0)') 'A', I
         CALL MORV_FINDPAR(NAME, ID, STATUS)
         CALL MORV_GET1C(ID, MAXEL, GOTEL, NGOT, STATUS)
         IF (STATUS .NE. 0) RETURN
         IF (NGOT .NE. NEL) THEN
            NBAD = NBAD + 1
            WRITE (LINE, '(A, A, I3, A, I3)') NAME, ' has', NGOT,
     :             ' elements, not', NEL
            CALL MORV_WRITE(LINE, STATUS)
         ELSE
            DO 20 J = 1, NEL
               IF (GOTEL(J) .NE. ELEMS(J)) THEN
                  NBAD = NBAD + 1
                  WRITE (LINE, '(A, A, I3, A)') NAME, ' element', J,
     :                   ' differs: [' // GOTEL(J)(1:30) // ']'
                  CALL MORV_WRITE(LINE, STATUS)
               END IF
   20       CONTINUE
         END IF
   30 CONTINUE
      WRITE (LINE, '(I5, A, I5, A)') NTEXT, ' texts and', NARR,
     :       ' arrays read back'
      CALL MORV_WRITE(LINE, STATUS)
      IF (NBAD .GT. 0) STATUS = 1
      END

*     Value I: a fixed case, or pieces drawn by a generator of our own
*     (the same on every machine) from a table of awkward ones.
      SUBROUTINE MAKEV(I, TEXT)
      IMPLICIT NONE
      INCLUDE 'roundtrip.inc'
      INTEGER I
      CHARACTER*(*) TEXT
      INTEGER NFIX, NPIECE, NASCII
      PARAMETER (NFIX = 30, NASCII = 16, NPIECE = 29)
      CHARACTER*14 FIXED(NFIX)
      CHARACTER*3 PIECE(NASCII)
      CHARACTER*6 P6
      INTEGER PLEN(NASCII)
      INTEGER SEED, K, N, P, L, LP
      DATA FIXED /'!', '!!', 'a,b', 'say "hi"', 'x=y', '#hash',
     :  '  lead', 'back\slash', ' ', '"', '""', ',', '!,!!',
     :  '"a, b",c', ' , ', 'a"b"c', '"x"', '!x',
     :  'E"x"', 'E""', 'E"a\u0000b"', '\u0000', 'e"x"', 'E',
     :  ' !!', ' !', '"E""x"""', 'E"\\"', 'E"a"b', 'x E"y"'/
      DATA PIECE /'a', 'Z', '0', ' ', ',', '"', '!', '#', '=', '\',
     :  '''', ';', 'x', '.', '**', '-'/
      DATA PLEN /1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1/
      TEXT = ' '
      IF (I .LE. NFIX) THEN
         TEXT = FIXED(I)
         RETURN
      END IF
*     Pieces after the ASCII ones are bytes no DATA statement holds:
*     line ends, controls, the modified UTF-8 of NUL and surrogates.
      SEED = I * 79
      CALL NEXTR(SEED, N)
      N = MOD(N, 14)
      L = 0
      DO 10 K = 1, N
         CALL NEXTR(SEED, P)
         P = MOD(P, NPIECE) + 1
         IF (P .LE. NASCII) THEN
            P6 = PIECE(P)
            LP = PLEN(P)
         ELSE
            CALL SPECIAL(P - NASCII, P6, LP)
         END IF
         IF (L + LP .GT. LEN(TEXT)) RETURN
         TEXT(L + 1:L + LP) = P6(1:LP)
         L = L + LP
   10 CONTINUE
      END

*     Special piece K, of LP bytes.
      SUBROUTINE SPECIAL(K, P6, LP)
      IMPLICIT NONE
      INTEGER K, LP
      CHARACTER*6 P6
      P6 = ' '
      IF (K .EQ. 1) THEN
*        o with diaeresis
         P6 = CHAR(195) // CHAR(182)
         LP = 2
      ELSE IF (K .EQ. 2) THEN
         P6 = CHAR(13)
         LP = 1
      ELSE IF (K .EQ. 3) THEN
         P6 = CHAR(10)
         LP = 1
      ELSE IF (K .EQ. 4) THEN
         P6 = CHAR(13) // CHAR(10)
         LP = 2
      ELSE IF (K .EQ. 5) THEN
         P6 = CHAR(9)
         LP = 1
      ELSE IF (K .EQ. 6) THEN
*        ESC [ 2 J: a terminal's clear screen
         P6 = CHAR(27) // '[2J'
         LP = 4
      ELSE IF (K .EQ. 7) THEN
*        U+0000, as modified UTF-8 writes it
         P6 = CHAR(192) // CHAR(128)
         LP = 2
      ELSE IF (K .EQ. 8) THEN
*        U+D800, a high surrogate alone
         P6 = CHAR(237) // CHAR(160) // CHAR(128)
         LP = 3
      ELSE IF (K .EQ. 9) THEN
*        U+DC00, a low surrogate alone
         P6 = CHAR(237) // CHAR(176) // CHAR(128)
         LP = 3
      ELSE IF (K .EQ. 10) THEN
*        U+1F600 as a surrogate pair
         P6 = CHAR(237) // CHAR(160) // CHAR(189) // CHAR(237) //
     :        CHAR(184) // CHAR(128)
         LP = 6
      ELSE IF (K .EQ. 11) THEN
*        DEL, and U+0085 (NEL)
         P6 = CHAR(127) // CHAR(194) // CHAR(133)
         LP = 3
      ELSE IF (K .EQ. 12) THEN
*        U+FEFF, the byte order mark
         P6 = CHAR(239) // CHAR(187) // CHAR(191)
         LP = 3
      ELSE
*        U+2028, the line separator
         P6 = CHAR(226) // CHAR(128) // CHAR(168)
         LP = 3
      END IF
      END

*     Array I: one to MAXEL elements, each a value of MAKEV.
      SUBROUTINE MAKEA(I, ELEMS, NEL)
      IMPLICIT NONE
      INCLUDE 'roundtrip.inc'
      INTEGER I, NEL, J, SEED, R
      CHARACTER*(*) ELEMS(*)
      SEED = I * 1031
      CALL NEXTR(SEED, NEL)
      NEL = MOD(NEL, MAXEL) + 1
      DO 10 J = 1, NEL
         CALL NEXTR(SEED, R)
         CALL MAKEV(MOD(R, 400) + 1, ELEMS(J))
   10 CONTINUE
      END

*     A linear congruential generator whose products fit in 32 bits.
      SUBROUTINE NEXTR(SEED, R)
      IMPLICIT NONE
      INTEGER SEED, R
      SEED = MOD(MOD(SEED, 65537) * 75 + 74, 65537)
      R = SEED
      END
