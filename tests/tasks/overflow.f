*     OVERFL: a message line and X=1 stored, then writes 16 MB past the
*     end of an array of its own, over whatever lies beyond it.
      SUBROUTINE OVERFL(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IX, I, A(16)
      COMMON /OVER/ A
      CALL MORV_WRITE('about to overflow', STATUS)
      CALL MORV_FINDPAR('X', IX, STATUS)
      CALL MORV_PUT0I(IX, 1, STATUS)
      DO 10 I = 1, 4 * 1024 * 1024
        A(I) = I
   10 CONTINUE
      END
