*     QUERIES: the text of a parameter's value with MORV_GREF, its
*     current value with MORV_CURVAL and its keyword with MORV_GETKEY,
*     as message lines; a missing reference makes MORV_GREF false
*     and touches no status.
      SUBROUTINE QUERIES(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      INTEGER IR, IM, LR
      CHARACTER*30 REF, CUR, KEY
      CHARACTER*72 LINE

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('REF', IR, STATUS)
      IF (MORV_GREF(IR, REF, LR)) THEN
         WRITE (LINE, '(A, A, A, I3)') 'REF is ', REF(1:LR),
     :      ', length', LR
      ELSE
         LINE = 'REF has no value'
      END IF
      CALL MORV_WRITE(LINE, STATUS)
      CALL MORV_CURVAL(IR, CUR, STATUS)
      CALL MORV_GETKEY(IR, KEY, STATUS)
      LINE = 'current value of ' // KEY(1:8) // ': ' // CUR
      CALL MORV_WRITE(LINE, STATUS)

      CALL MORV_FINDPAR('MISSING', IM, STATUS)
      IF (.NOT. MORV_GREF(IM, REF, LR)) THEN
         WRITE (LINE, '(A, I3)') 'MISSING has no value, status', STATUS
         CALL MORV_WRITE(LINE, STATUS)
      END IF
      END
