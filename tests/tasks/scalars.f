*     SCALARS: reads one value of each type and stores each back,
*     changed so that a test sees both directions: N and X doubled,
*     D halved, FLAG negated, TEXT in brackets.
      SUBROUTINE SCALARS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      INTEGER IN, IX, ID, IL, IT, N, L
      REAL X
      DOUBLE PRECISION D
      LOGICAL FLAG
      CHARACTER*40 TEXT
      CHARACTER*42 BRACKT

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('N', IN, STATUS)
      CALL MORV_GET0I(IN, N, STATUS)
      CALL MORV_FINDPAR('X', IX, STATUS)
      CALL MORV_GET0R(IX, X, STATUS)
      CALL MORV_FINDPAR('D', ID, STATUS)
      CALL MORV_GET0D(ID, D, STATUS)
      CALL MORV_FINDPAR('FLAG', IL, STATUS)
      CALL MORV_GET0L(IL, FLAG, STATUS)
      CALL MORV_FINDPAR('TEXT', IT, STATUS)
      CALL MORV_GET0C(IT, TEXT, STATUS)
      IF (STATUS .NE. 0) RETURN

      L = 40
   10 IF (L .GT. 1 .AND. TEXT(L:L) .EQ. ' ') THEN
         L = L - 1
         GO TO 10
      END IF
      BRACKT = '[' // TEXT(1:L) // ']'

      CALL MORV_PUT0I(IN, 2 * N, STATUS)
      CALL MORV_PUT0R(IX, 2.0 * X, STATUS)
      CALL MORV_PUT0D(ID, D / 2.0D0, STATUS)
      CALL MORV_PUT0L(IL, .NOT. FLAG, STATUS)
      CALL MORV_PUT0C(IT, BRACKT, STATUS)
      END
