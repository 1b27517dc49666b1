*     STOPS: stores DONE, sends a line, then ends the process with
*     STOP 3, as a task written for a program of its own would.
      SUBROUTINE STOPS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      INTEGER ID

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('DONE', ID, STATUS)
      CALL MORV_PUT0I(ID, 1, STATUS)
      CALL MORV_WRITE('stopping', STATUS)
      STOP 3
      END
