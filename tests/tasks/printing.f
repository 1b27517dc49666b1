*     TALK: the task's own PRINT and WRITE(*,*) lines between its message
*     lines; then it stores a value.
      SUBROUTINE TALK(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IX
      IF (STATUS .NE. 0) RETURN
      CALL MORV_WRITE('message 1', STATUS)
      PRINT '(A)', 'print 1'
      CALL MORV_WRITE('message 2', STATUS)
      WRITE (*, '(A)') 'write 2'
      CALL MORV_WRITE('message 3', STATUS)
      CALL MORV_FINDPAR('X', IX, STATUS)
      CALL MORV_PUT0I(IX, 42, STATUS)
      END

*     CHATTY: N message lines, then stores N.
      SUBROUTINE CHATTY(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS, IN, N, I
      CHARACTER*20 LINE
      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('N', IN, STATUS)
      CALL MORV_GET0I(IN, N, STATUS)
      DO 10 I = 1, N
         WRITE (LINE, '(A, I6)') 'line', I
         CALL MORV_WRITE(LINE, STATUS)
   10 CONTINUE
      CALL MORV_PUT0I(IN, N, STATUS)
      END
