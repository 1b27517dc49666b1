*     WHICH, as another build of tests/tasks/warm.f makes it: a task file
*     copied over that one is told by what it stores.
      SUBROUTINE WHICH(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IT
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('TASK', IT, STATUS)
      CALL MORV_PUT0C(IT, 'other', STATUS)
      END
