*     SPAWN: runs COMMAND through the shell, as a task starts a program
*     (CALL SYSTEM, a GNU extension); what the program prints is its own.
      SUBROUTINE SPAWN(STATUS)
      IMPLICIT NONE
      INTEGER STATUS
      INTEGER IC
      CHARACTER*200 COMMAND

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('COMMAND', IC, STATUS)
      CALL MORV_GET0C(IC, COMMAND, STATUS)
      IF (STATUS .NE. 0) RETURN
      CALL SYSTEM(COMMAND)
      END
