*     ANSWER: a task whose runs end in each of the ways a Result tells.
*     It sends the message line 'before the end' first, then reads N as
*     INTEGER and stores TWICE = 2 * N. MODE picks how it ends: 0 returns;
*     1 crashes (SIGSEGV); 2 ends with STOP 4; 3 hangs, asleep; 4 fails with
*     status 7; 5 reads N and, told it cannot, returns with status 0 all
*     the same (it dealt with what it was told); 6 probes PROBE, which no
*     run is given, with MORV_GREF, and fails with status 7 without it;
*     7 probes PROBE 1500 times, and returns; 8 sends a message line that
*     holds a line feed, and returns.
      SUBROUTINE ANSWER(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IP, MODE, N, LENGTH, I
      CHARACTER*16 REF
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('MODE', IP, STATUS)
      CALL MORV_DEF0I(IP, 0, STATUS)
      CALL MORV_GET0I(IP, MODE, STATUS)
      CALL MORV_WRITE('before the end', STATUS)
      IF (STATUS .NE. 0) RETURN
      IF (MODE .EQ. 6) THEN
         CALL MORV_FINDPAR('PROBE', IP, STATUS)
         IF (.NOT. MORV_GREF(IP, REF, LENGTH)) STATUS = 7
         RETURN
      END IF
      IF (MODE .EQ. 7) THEN
         CALL MORV_FINDPAR('PROBE', IP, STATUS)
         DO 20 I = 1, 1500
            IF (MORV_GREF(IP, REF, LENGTH)) RETURN
   20    CONTINUE
         RETURN
      END IF
      IF (MODE .EQ. 8) THEN
         CALL MORV_WRITE('two'//CHAR(10)//'lines', STATUS)
         RETURN
      END IF
      N = 0
      CALL MORV_FINDPAR('N', IP, STATUS)
      CALL MORV_DEF0I(IP, 0, STATUS)
      CALL MORV_GET0I(IP, N, STATUS)
      IF (MODE .EQ. 5) STATUS = 0
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('TWICE', IP, STATUS)
      CALL MORV_PUT0I(IP, 2 * N, STATUS)
      IF (MODE .EQ. 1) CALL POKE0(%VAL(0), 1)
      IF (MODE .EQ. 2) STOP 4
*     A hang that leaves the machine's cores to the other tests.
   10 IF (MODE .EQ. 3) THEN
         CALL SLEEP(1)
         GO TO 10
      END IF
      IF (MODE .EQ. 4) STATUS = 7
      END

*     Writes through an array whose address is 0: a SIGSEGV in the task.
      SUBROUTINE POKE0(A, N)
      INTEGER N, A(*)
      A(N) = 1
      END
