*     Tasks that find their parameters by walking the list with
*     MORV_INDEX, never by name.
*
*     READS: each parameter read as the type its name's first letter
*     says (I INTEGER, R REAL, D DOUBLE PRECISION, L LOGICAL, C
*     CHARACTER, J an INTEGER array), and a message line of what it
*     read: NAME: the value, ! for null, !! for abort, or ? when it
*     could not be read. It ends with status 0 whatever it read.
      SUBROUTINE READS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, ID, STATE, I, K, N, IS(5)
      REAL R
      DOUBLE PRECISION D
      LOGICAL L
      CHARACTER*40 C, KEY
      CHARACTER*80 LINE
      IF (STATUS .NE. 0) RETURN
      ID = 0
   10 CALL MORV_INDEX(ID, STATUS)
      IF (ID .EQ. 0 .OR. STATUS .NE. 0) RETURN
      CALL MORV_GETKEY(ID, KEY, STATUS)
      CALL MORV_STATE(ID, STATE, STATUS)
      IF (STATUS .NE. 0) RETURN
      LINE = ' '
      IF (STATE .EQ. 2) THEN
         LINE = '!'
      ELSE IF (STATE .EQ. 3) THEN
         LINE = '!!'
      ELSE IF (KEY(1:1) .EQ. 'I') THEN
         CALL MORV_GET0I(ID, I, STATUS)
         IF (STATUS .EQ. 0) WRITE (LINE, '(I0)') I
      ELSE IF (KEY(1:1) .EQ. 'R') THEN
         CALL MORV_GET0R(ID, R, STATUS)
         IF (STATUS .EQ. 0) WRITE (LINE, '(F0.3)') R
      ELSE IF (KEY(1:1) .EQ. 'D') THEN
         CALL MORV_GET0D(ID, D, STATUS)
         IF (STATUS .EQ. 0) WRITE (LINE, '(F0.3)') D
      ELSE IF (KEY(1:1) .EQ. 'L') THEN
         CALL MORV_GET0L(ID, L, STATUS)
         IF (STATUS .EQ. 0) WRITE (LINE, '(L1)') L
      ELSE IF (KEY(1:1) .EQ. 'J') THEN
         CALL MORV_GET1I(ID, 5, IS, N, STATUS)
         IF (STATUS .EQ. 0) WRITE (LINE, '(5(I0, :, 1X))')
     :      (IS(K), K = 1, N)
      ELSE
         CALL MORV_GET0C(ID, C, STATUS)
         IF (STATUS .EQ. 0) LINE = '[' // C(1:LEN_TRIM(C)) // ']'
      END IF
      IF (STATUS .NE. 0) LINE = '?'
      STATUS = 0
      CALL MORV_WRITE(KEY(1:LEN_TRIM(KEY)) // ': ' // LINE, STATUS)
      GO TO 10
      END

*     ECHOES: each parameter's keyword and its value as MORV_GREF reads
*     it, as a message line.
      SUBROUTINE ECHOES(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, ID, LR
      CHARACTER*40 REF, KEY
      IF (STATUS .NE. 0) RETURN
      ID = 0
   10 CALL MORV_INDEX(ID, STATUS)
      IF (ID .EQ. 0 .OR. STATUS .NE. 0) RETURN
      CALL MORV_GETKEY(ID, KEY, STATUS)
      IF (MORV_GREF(ID, REF, LR)) THEN
         CALL MORV_WRITE(KEY(1:LEN_TRIM(KEY)) // ' is ' // REF(1:LR),
     :                   STATUS)
      ELSE
         CALL MORV_WRITE(KEY(1:LEN_TRIM(KEY)) // ' has no value',
     :                   STATUS)
      END IF
      GO TO 10
      END
