*     WHICH: stores TASK, which of two builds of this file the task is:
*     'warm' (in warm.so), or 'other' built with -DOTHER_BUILD (a task
*     file copied over the first is told by what it stores).
      SUBROUTINE WHICH(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IT
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('TASK', IT, STATUS)
#ifdef OTHER_BUILD
      CALL MORV_PUT0C(IT, 'other', STATUS)
#else
      CALL MORV_PUT0C(IT, 'warm', STATUS)
#endif
      END
