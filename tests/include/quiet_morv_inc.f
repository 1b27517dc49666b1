*     A Fortran 77 task that uses one status value of morv.inc and not
*     MORV_GREF: gfortran -Wall -Wextra has nothing to say about it.
      SUBROUTINE QUIET(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      INTEGER ID
      REAL LEVEL

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('LEVEL', ID, STATUS)
      CALL MORV_GET0R(ID, LEVEL, STATUS)
      IF (STATUS .EQ. STATUS_NULL_VALUE) THEN
         STATUS = 0
         LEVEL = 1.0
      END IF
      CALL MORV_PUT0R(ID, LEVEL * 2.0,
     :                STATUS)
      END

*     And one that includes it and uses none of it.
      SUBROUTINE NONE(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      CALL MORV_WRITE('nothing of morv.inc', STATUS)
      END
