*     WORK: a task for worker pools and batches. Stores TWICE = 2 * N and
*     RUNS, the runs so far in its process (kept with SAVE). MODE picks
*     how it ends: 0 returns; 1 crashes (SIGSEGV); 2 ends with STOP 4;
*     3 hangs; 4 writes its own lines and message lines in turn and ends
*     without a line end; 5 writes the bytes of a run's marks; 6 fails
*     with status 1 after a message line; 7 spins for SPIN million steps;
*     8 waits, a second at a time, until the file GATE exists; 9 writes
*     LINES lines, its own and message lines in turn, each numbered;
*     10 stores TEXT back as ECHOED, and its length in bytes (as the
*     host handed it over) as BYTES; 11 writes numbered lines without
*     end; 12 writes without end and without a line end; 13 sends the
*     message line 'hangs', then hangs as 3 does (it is seen to have begun).
*     SAY, when given, is sent as a message line as the task ends; STORE,
*     when given, names a parameter that the task stores 'x' to before
*     MODE takes effect (so that a row that stops or fails has it too).
*     ORDER, when not 0, has it store LAST, the N of the run before in its
*     process (0 for the first).
      SUBROUTINE WORK(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IP, N, MODE, SPIN, RUNS, I, LINES, ORDER, LASTN
      DOUBLE PRECISION X
      LOGICAL THERE
      CHARACTER*32 TEXT
      CHARACTER*256 GATE
      CHARACTER*65536 LONG
      SAVE RUNS, LASTN
      DATA RUNS /0/, LASTN /0/
      IF (STATUS .NE. 0) RETURN
      RUNS = RUNS + 1
      CALL MORV_FINDPAR('N', IP, STATUS)
      CALL MORV_DEF0I(IP, 0, STATUS)
      CALL MORV_GET0I(IP, N, STATUS)
      CALL MORV_FINDPAR('MODE', IP, STATUS)
      CALL MORV_DEF0I(IP, 0, STATUS)
      CALL MORV_GET0I(IP, MODE, STATUS)
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('TWICE', IP, STATUS)
      CALL MORV_PUT0I(IP, 2 * N, STATUS)
      CALL MORV_FINDPAR('RUNS', IP, STATUS)
      CALL MORV_PUT0I(IP, RUNS, STATUS)
      CALL MORV_FINDPAR('ORDER', IP, STATUS)
      CALL MORV_DEF0I(IP, 0, STATUS)
      CALL MORV_GET0I(IP, ORDER, STATUS)
      IF (ORDER .NE. 0) THEN
         CALL MORV_FINDPAR('LAST', IP, STATUS)
         CALL MORV_PUT0I(IP, LASTN, STATUS)
      END IF
      LASTN = N
      CALL MORV_FINDPAR('STORE', IP, STATUS)
      CALL MORV_DEF0C(IP, ' ', STATUS)
      CALL MORV_GET0C(IP, TEXT, STATUS)
      IF (TEXT .NE. ' ') THEN
         CALL MORV_FINDPAR(TEXT, IP, STATUS)
         CALL MORV_PUT0C(IP, 'x', STATUS)
      END IF
      IF (MODE .EQ. 1) CALL ZAP(%VAL(0), 1)
      IF (MODE .EQ. 2) STOP 4
      IF (MODE .EQ. 13) THEN
         CALL MORV_WRITE('hangs', STATUS)
         MODE = 3
      END IF
      IF (MODE .EQ. 3) THEN
         X = 0
   10    X = X + 1
         IF (X .GT. -1) GO TO 10
      END IF
      IF (MODE .EQ. 4) THEN
         PRINT '(A,I0)', 'print ', N
         CALL MORV_WRITE('message one', STATUS)
         WRITE (6, '(A)') 'write two'
         CALL MORV_WRITE('message two', STATUS)
         WRITE (*, '(A,$)') 'no line end'
      END IF
      IF (MODE .EQ. 5) THEN
         CALL MORV_WRITE(CHAR(30)//'morv-end x', STATUS)
         WRITE (*, '(A,$)') CHAR(30)//'0123'//CHAR(30)
         PRINT '(A)', CHAR(30)//CHAR(30)//'after'
      END IF
      IF (MODE .EQ. 6) THEN
         CALL MORV_WRITE('N failed', STATUS)
         STATUS = 1
      END IF
      IF (MODE .EQ. 7) THEN
         CALL MORV_FINDPAR('SPIN', IP, STATUS)
         CALL MORV_DEF0I(IP, 1, STATUS)
         CALL MORV_GET0I(IP, SPIN, STATUS)
         X = 0
         DO 20 I = 1, SPIN * 1000000
            X = X + SQRT(DBLE(I))
   20    CONTINUE
         CALL MORV_FINDPAR('SUM', IP, STATUS)
         CALL MORV_PUT0D(IP, X, STATUS)
      END IF
      IF (MODE .EQ. 8) THEN
         CALL MORV_FINDPAR('GATE', IP, STATUS)
         CALL MORV_GET0C(IP, GATE, STATUS)
         IF (STATUS .NE. 0) RETURN
   30    INQUIRE (FILE=GATE, EXIST=THERE)
         IF (.NOT. THERE) THEN
            CALL SLEEP(1)
            GO TO 30
         END IF
      END IF
      IF (MODE .EQ. 9) THEN
         CALL MORV_FINDPAR('LINES', IP, STATUS)
         CALL MORV_DEF0I(IP, 1, STATUS)
         CALL MORV_GET0I(IP, LINES, STATUS)
         DO 40 I = 1, LINES
            IF (MOD(I, 2) .EQ. 1) THEN
               PRINT '(A,I0)', 'print ', I
            ELSE
               WRITE (TEXT, '(A,I0)') 'message ', I
               CALL MORV_WRITE(TEXT, STATUS)
            END IF
   40    CONTINUE
      END IF
      IF (MODE .EQ. 10) THEN
         CALL MORV_FINDPAR('TEXT', IP, STATUS)
         CALL MORV_GET0C(IP, LONG, STATUS)
         IF (STATUS .NE. 0) RETURN
         CALL MORV_FINDPAR('BYTES', IP, STATUS)
         CALL MORV_PUT0I(IP, LEN_TRIM(LONG), STATUS)
         CALL MORV_FINDPAR('ECHOED', IP, STATUS)
         CALL MORV_PUT0C(IP, LONG, STATUS)
      END IF
      IF (MODE .EQ. 11) THEN
         I = 0
   50    I = I + 1
         PRINT '(A,I0)', 'endless ', I
         GO TO 50
      END IF
      IF (MODE .EQ. 12) THEN
   60    WRITE (*, '(A,$)') 'endless '
         GO TO 60
      END IF
      CALL MORV_FINDPAR('SAY', IP, STATUS)
      CALL MORV_DEF0C(IP, ' ', STATUS)
      CALL MORV_GET0C(IP, TEXT, STATUS)
      IF (TEXT .NE. ' ') CALL MORV_WRITE(TEXT, STATUS)
      END

*     Writes through an array whose address is 0: a SIGSEGV in the task.
      SUBROUTINE ZAP(A, N)
      INTEGER N, A(*)
      A(N) = 1
      END
