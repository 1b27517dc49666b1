! Every routine of morv_interfaces.inc called in each way that Fortran
! 77 allows: an array element as the start of an array, a constant or
! an expression for an argument only read, CHARACTER variables and
! substrings of any length. Written in the form that reads as fixed and
! as free form alike, so one file checks the include file in both.
      SUBROUTINE CALLS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv_interfaces.inc'
      INTEGER STATUS
      INTEGER ID, N, NMAX, IA(10), STATE, PTYPE, FLAG, LREF
      REAL R, RA(10)
      DOUBLE PRECISION D, DA(10)
      LOGICAL L, LA(10)
      CHARACTER*1 C1
      CHARACTER*8 C, CA(10)
      CHARACTER*200 LONG, LONGA(3)

      NMAX = 10
      CALL MORV_FINDPAR('X', ID, STATUS)
      CALL MORV_FINDPAR(LONG(3:9), ID, STATUS)
      CALL MORV_FINDPAR('PRE' // C, IA(2), STATUS)

! Scalars: variables, array elements, constants and expressions.
      CALL MORV_GET0C(ID, C, STATUS)
      CALL MORV_GET0C(ID, C1, STATUS)
      CALL MORV_GET0C(ID, LONG(10:20), STATUS)
      CALL MORV_GET0C(IA(2), CA(3), STATUS)
      CALL MORV_GET0D(ID, D, STATUS)
      CALL MORV_GET0D(ID, DA(4), STATUS)
      CALL MORV_GET0I(ID, N, STATUS)
      CALL MORV_GET0L(ID, L, STATUS)
      CALL MORV_GET0R(ID, RA(1), STATUS)
      CALL MORV_PUT0C(ID, 'literal', STATUS)
      CALL MORV_PUT0C(ID, C // LONG, STATUS)
      CALL MORV_PUT0D(ID, 1.5D0, STATUS)
      CALL MORV_PUT0D(ID, D * 2, STATUS)
      CALL MORV_PUT0I(ID, N + 1, STATUS)
      CALL MORV_PUT0L(ID, .TRUE., STATUS)
      CALL MORV_PUT0L(ID, N .GT. 0, STATUS)
      CALL MORV_PUT0R(ID, R, STATUS)
      CALL MORV_DEF0C(ID, 'data', STATUS)
      CALL MORV_DEF0D(ID, 3D0, STATUS)
      CALL MORV_DEF0I(ID, 2, STATUS)
      CALL MORV_DEF0L(ID, .FALSE., STATUS)
      CALL MORV_DEF0R(ID, 3.0, STATUS)

! Arrays: whole, from an element on, and constants to store.
      CALL MORV_GET1C(ID, NMAX, CA, N, STATUS)
      CALL MORV_GET1C(ID, 3, LONGA, N, STATUS)
      CALL MORV_GET1C(ID, NMAX - 2, CA(3), N, STATUS)
      CALL MORV_GET1D(ID, NMAX, DA, N, STATUS)
      CALL MORV_GET1D(ID, 5, DA(6), N, STATUS)
      CALL MORV_GET1I(ID, NMAX, IA, N, STATUS)
      CALL MORV_GET1L(ID, NMAX, LA, N, STATUS)
      CALL MORV_GET1R(ID, NMAX - 1, RA(2), IA(1), STATUS)
      CALL MORV_GETVC(ID, NMAX, CA, N, STATUS)
      CALL MORV_GETVD(ID, NMAX, DA, N, STATUS)
      CALL MORV_GETVI(ID, 9, IA(2), N, STATUS)
      CALL MORV_GETVL(ID, NMAX, LA, N, STATUS)
      CALL MORV_GETVR(ID, NMAX, RA, N, STATUS)
      CALL MORV_PUT1C(ID, N, CA, STATUS)
      CALL MORV_PUT1C(ID, 1, C, STATUS)
      CALL MORV_PUT1C(ID, 2, (/ 'one', 'two' /), STATUS)
      CALL MORV_PUT1D(ID, 2, DA(9), STATUS)
      CALL MORV_PUT1D(ID, 2, (/ 1D0, 2D0 /), STATUS)
      CALL MORV_PUT1I(ID, N, IA, STATUS)
      CALL MORV_PUT1L(ID, 3, LA(2), STATUS)
      CALL MORV_PUT1R(ID, N, RA, STATUS)

! Questions about one parameter.
      CALL MORV_GETNAME(ID, C, STATUS)
      CALL MORV_FETCHC(ID, LONG, STATUS)
      CALL MORV_CURVAL(ID, CA(1), STATUS)
      CALL MORV_GETKEY(ID, C, STATUS)
      CALL MORV_PARNAME(ID, LONG, N, STATUS)
      CALL MORV_STATE(ID, STATE, STATUS)
      CALL MORV_PARTYPE(ID, PTYPE, STATUS)
! The locator is any variable at all.
      CALL MORV_GETLOC(ID, FLAG, N, STATUS)
      CALL MORV_GETLOC(ID, FLAG, C, STATUS)
      CALL MORV_GETLOC(ID, FLAG, DA, STATUS)
      CALL MORV_GETLOC(ID, FLAG, 0, STATUS)

      ID = 0
      CALL MORV_INDEX(ID, STATUS)
      CALL MORV_CANCL(ID, STATUS)
      IF (MORV_GREF(ID, LONG, LREF)) THEN
         CALL MORV_WRITE(LONG(1:LREF), STATUS)
      END IF
      L = MORV_GREF(2, C, LREF) .AND. LREF .GT. 0

! Message lines.
      CALL MORV_WRITE('a line', STATUS)
      CALL MORV_WRMSG(C, STATUS)
      CALL MORV_WRERR(LONG(1:N) // ' failed', STATUS)

! Every status value, used as tasks use them.
      IF (STATUS .EQ. STATUS_NULL_VALUE) STATUS = 0
      IF (STATUS .EQ. STATUS_ABORT_VALUE) RETURN
      IF (STATUS .EQ. STATUS_TOO_MANY_VALUES) STATUS = 1
      IF (STATUS .EQ. STATUS_BRIDGE_ERROR) STATUS = 1
      END
