*     PROBES: LOG may be left out (read with MORV_GREF, 'none' without
*     it); N is needed. A negative N ends with the task's own status 3.
      SUBROUTINE PROBES(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IL, IN, N, LENGTH
      CHARACTER*40 LOG

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('LOG', IL, STATUS)
      IF (.NOT. MORV_GREF(IL, LOG, LENGTH)) LOG = 'none'
      CALL MORV_FINDPAR('N', IN, STATUS)
      CALL MORV_GET0I(IN, N, STATUS)
      IF (STATUS .NE. 0) RETURN
      CALL MORV_WRITE('log: ' // LOG, STATUS)
      IF (N .LT. 0) STATUS = 3
      END
