*     AREA: the area of a rectangle. WIDTH has no default; HEIGHT has
*     the dynamic default 1.0, and a null HEIGHT (!) makes a square.
      SUBROUTINE AREA(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv.inc'
      INTEGER STATUS
      INTEGER IW, IH, IA
      REAL WIDTH, HEIGHT

      IF (STATUS .NE. 0) RETURN
      CALL MORV_FINDPAR('WIDTH', IW, STATUS)
      CALL MORV_GET0R(IW, WIDTH, STATUS)
      IF (STATUS .NE. 0) RETURN

      CALL MORV_FINDPAR('HEIGHT', IH, STATUS)
      CALL MORV_DEF0R(IH, 1.0, STATUS)
      CALL MORV_GET0R(IH, HEIGHT, STATUS)
      IF (STATUS .EQ. STATUS_NULL_VALUE) THEN
         STATUS = 0
         HEIGHT = WIDTH
      END IF

      CALL MORV_FINDPAR('AREA', IA, STATUS)
      CALL MORV_PUT0R(IA, WIDTH * HEIGHT, STATUS)
      END
