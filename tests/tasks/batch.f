*     ROWS: a task for batches. Stores TWICE = 2 * N and ECHO = TEXT, and
*     RUNS, the number of runs so far in this process (kept with SAVE).
*     N = 13 crashes the process, N = 666 ends it with STOP 4, and a
*     negative N fails with status 1 after a message line.
      SUBROUTINE ROWS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IN, IT, IR, N, RUNS
      CHARACTER*40 TEXT
      SAVE RUNS
      DATA RUNS /0/
      IF (STATUS .NE. 0) RETURN
      RUNS = RUNS + 1
      CALL MORV_FINDPAR('N', IN, STATUS)
      CALL MORV_GET0I(IN, N, STATUS)
      CALL MORV_FINDPAR('TEXT', IT, STATUS)
      CALL MORV_DEF0C(IT, 'none', STATUS)
      CALL MORV_GET0C(IT, TEXT, STATUS)
      IF (STATUS .NE. 0) RETURN
      IF (N .EQ. 13) CALL ABORT
      IF (N .EQ. 666) STOP 4
      IF (N .LT. 0) THEN
         CALL MORV_WRITE('N is negative', STATUS)
         STATUS = 1
         RETURN
      END IF
      CALL MORV_FINDPAR('TWICE', IR, STATUS)
      CALL MORV_PUT0I(IR, 2 * N, STATUS)
      CALL MORV_FINDPAR('ECHO', IR, STATUS)
      CALL MORV_PUT0C(IR, TEXT, STATUS)
      CALL MORV_FINDPAR('RUNS', IR, STATUS)
      CALL MORV_PUT0I(IR, RUNS, STATUS)
      END
