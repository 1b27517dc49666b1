*     STOPS: stores CODE + 1, prints a line of its own, then ends the
*     process: CODE 0 with STOP, 3 with STOP 3, 99 with ERROR STOP, any
*     other with CALL EXIT(CODE).
      SUBROUTINE STOPS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IC, CODE
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('CODE', IC, STATUS)
      CALL MORV_GET0I(IC, CODE, STATUS)
      CALL MORV_WRITE('stopping', STATUS)
      PRINT *, 'printed by the task'
      CALL MORV_PUT0I(IC, CODE + 1, STATUS)
      IF (CODE .EQ. 0) STOP
      IF (CODE .EQ. 3) STOP 3
      IF (CODE .EQ. 99) ERROR STOP
      CALL EXIT(CODE)
      END

*     STOPBAD: a report, then STOP: the held report belongs to a run
*     that failed.
      SUBROUTINE STOPBAD(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IX, N
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('N', IX, STATUS)
      CALL MORV_GET0I(IX, N, STATUS)
      STOP 2
      END

*     STOPNUL: takes a null N and deals with it (the status set back to
*     0), then STOP: a run that did not return shows its reports all the
*     same.
      SUBROUTINE STOPNUL(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IX, N
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('N', IX, STATUS)
      CALL MORV_GET0I(IX, N, STATUS)
      IF (STATUS .EQ. STATUS_NULL_VALUE) STATUS = 0
      STOP 1
      END
