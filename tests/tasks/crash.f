*     Tasks that crash after a message line and a stored value: SEGV
*     writes through an array whose address is 0, FPE divides by zero,
*     ABRT calls abort; SIGBUS and SIGILL are in crash_signals.c.
      SUBROUTINE SEGV(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      CALL BEFORE(STATUS)
      CALL POKE(%VAL(0), 1)
      END

      SUBROUTINE POKE(A, N)
      INTEGER N, A(*)
      A(N) = 1
      END

      SUBROUTINE FPE(STATUS)
      IMPLICIT NONE
      INTEGER STATUS, I, ZERO
      CALL BEFORE(STATUS)
      ZERO = STATUS
      I = 7 / ZERO
      STATUS = I
      END

      SUBROUTINE ABRT(STATUS)
      IMPLICIT NONE
      INTEGER STATUS
      CALL BEFORE(STATUS)
      CALL ABORT
      END

      SUBROUTINE BEFORE(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IX
      CALL MORV_WRITE('about to crash', STATUS)
      CALL MORV_FINDPAR('X', IX, STATUS)
      CALL MORV_PUT0I(IX, 1, STATUS)
      END
