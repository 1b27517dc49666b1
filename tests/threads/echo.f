*     ECHO: reads TEXT, sends it as a message line and stores it in
*     ECHOED, so that a caller sees whether a run met its own value.
      SUBROUTINE ECHO(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      INTEGER IT, IE
      CHARACTER*64 TEXT

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('TEXT', IT, STATUS)
      CALL MORV_GET0C(IT, TEXT, STATUS)
      CALL MORV_WRITE(TEXT, STATUS)
      CALL MORV_FINDPAR('ECHOED', IE, STATUS)
      CALL MORV_PUT0C(IE, TEXT, STATUS)
      END
