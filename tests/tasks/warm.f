*     Tasks for warm runs (tests/warm): each shows one thing a run takes
*     from its caller, or keeps in its process from run to run.

*     ECHOIN: reads a line from standard input and stores it as LINE
*     ("(end of input)" when there is none).
      SUBROUTINE ECHOIN(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IL
      CHARACTER*80 LINE
      IF (STATUS .NE. 0) RETURN
      READ (*, '(A)', END=10) LINE
      GO TO 20
   10 LINE = '(end of input)'
   20 CALL MORV_FINDPAR('LINE', IL, STATUS)
      CALL MORV_PUT0C(IL, LINE, STATUS)
      END

*     WRITES: writes one line to FILE, a path as given (a relative one is
*     the current folder's).
      SUBROUTINE WRITES(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IFILE
      CHARACTER*80 FILE
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('FILE', IFILE, STATUS)
      CALL MORV_GET0C(IFILE, FILE, STATUS)
      IF (STATUS .NE. 0) RETURN
      OPEN (UNIT=21, FILE=FILE, STATUS='REPLACE')
      WRITE (21, '(A)') 'written by the task'
      CLOSE (21)
      END

*     ENVVAR: stores VALUE, the value of the environment variable NAME in
*     the task's process ("(unset)" when it has none).
      SUBROUTINE ENVVAR(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IN, IV, LENGTH, ENVST
      CHARACTER*40 NAME
      CHARACTER*80 VALUE
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('NAME', IN, STATUS)
      CALL MORV_GET0C(IN, NAME, STATUS)
      IF (STATUS .NE. 0) RETURN
      CALL GET_ENVIRONMENT_VARIABLE(NAME, VALUE, LENGTH, ENVST)
      IF (ENVST .NE. 0) VALUE = '(unset)'
      CALL MORV_FINDPAR('VALUE', IV, STATUS)
      CALL MORV_PUT0C(IV, VALUE, STATUS)
      END

*     COUNTS: stores RUNS, the runs of COUNTS so far in this process, kept
*     in COMMON; with STOPS true it then ends the process with STOP.
      SUBROUTINE COUNTS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IR, IS, NRUNS
      LOGICAL STOPS
      COMMON /WRUNS/ NRUNS
      IF (STATUS .NE. 0) RETURN
      NRUNS = NRUNS + 1
      CALL MORV_FINDPAR('STOPS', IS, STATUS)
      CALL MORV_DEF0L(IS, .FALSE., STATUS)
      CALL MORV_GET0L(IS, STOPS, STATUS)
      CALL MORV_FINDPAR('RUNS', IR, STATUS)
      CALL MORV_PUT0I(IR, NRUNS, STATUS)
      IF (STATUS .NE. 0) RETURN
      IF (STOPS) STOP
      END

      BLOCK DATA WRUNS0
      INTEGER NRUNS
      COMMON /WRUNS/ NRUNS
      DATA NRUNS /0/
      END
