! A task that calls two routines of morv_interfaces.inc and uses no
! status value and not MORV_GREF: gfortran -Wall -Wextra has nothing
! to say about it, in fixed form or in free form.
      SUBROUTINE QUIET(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv_interfaces.inc'
      INTEGER STATUS
      INTEGER ID
      REAL LEVEL

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('LEVEL', ID, STATUS)
      CALL MORV_GET0R(ID, LEVEL, STATUS)
      END

! And one that uses a status value only.
      SUBROUTINE NULL(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv_interfaces.inc'
      INTEGER STATUS
      IF (STATUS .EQ. STATUS_NULL_VALUE) STATUS = 0
      END
