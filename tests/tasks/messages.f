*     GREET: message lines in order, a dynamic default for text, and
*     an error line; WHO defaults to 'world'.
      SUBROUTINE GREET(STATUS)
      IMPLICIT NONE
      INTEGER STATUS
      INTEGER IW, IC, I
      INTEGER COUNT
      CHARACTER*20 WHO
      CHARACTER*40 LINE

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('WHO', IW, STATUS)
      CALL MORV_DEF0C(IW, 'world', STATUS)
      CALL MORV_GET0C(IW, WHO, STATUS)
      CALL MORV_FINDPAR('COUNT', IC, STATUS)
      CALL MORV_DEF0I(IC, 2, STATUS)
      CALL MORV_GET0I(IC, COUNT, STATUS)
      DO 10 I = 1, COUNT
         WRITE (LINE, '(A, I2, A, A)') 'line', I, ': hello, ', WHO
         CALL MORV_WRITE(LINE, STATUS)
   10 CONTINUE
      CALL MORV_WRMSG('    ', STATUS)
      CALL MORV_WRERR('done, with an error line', STATUS)
      END
