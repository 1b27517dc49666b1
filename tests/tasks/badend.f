*     BADEND: ends with a status of its own.
      SUBROUTINE BADEND(STATUS)
      INTEGER STATUS
      IF (STATUS .NE. 0) RETURN
      STATUS = 42
      END
