*+
*  Name:
*     CATSEL
*
*  Purpose:
*     Selects from a star catalogue the stars brighter than a limiting
*     magnitude, leaving out variable stars unless asked to keep them.
*
*  Parameters:
*     NAMES = CHARACTER array (read)
*        The stars' names.
*     HR = INTEGER array (read)
*        Their catalogue numbers.
*     MAGS = REAL array (read)
*        Their visual magnitudes.
*     VARIABLE = LOGICAL array (read)
*        True for a variable star.
*     LIMIT = REAL (read)
*        The faintest magnitude kept. Dynamic default 6.0, the
*        naked-eye limit.
*     KEEPVAR = LOGICAL (read)
*        Keep variable stars too. Dynamic default FALSE.
*     TITLE = CHARACTER (read)
*        A heading for the list; none when not given or null (!).
*     SELECTED = CHARACTER array (write)
*     SELHR = INTEGER array (write)
*        Names and catalogue numbers of the stars kept.
*     NSEL = INTEGER (write)
*        How many were kept.
*     KEPT = LOGICAL array (write)
*        For each star of the catalogue, whether it was kept.
*-
      SUBROUTINE CATSEL(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv_interfaces.inc'
      INTEGER STATUS

      INTEGER MAXSTR
      PARAMETER (MAXSTR = 500)
*     A task's own status: the catalogue's columns differ in length.
      INTEGER COLERR
      PARAMETER (COLERR = 2)

      CHARACTER*16 NAMES(MAXSTR), SELNAM(MAXSTR)
      INTEGER HR(MAXSTR), SELHR(MAXSTR)
      REAL MAGS(MAXSTR), LIMIT
      LOGICAL VARBL(MAXSTR), KEPT(MAXSTR), KEEPV
      CHARACTER*60 TITLE
      CHARACTER*20 LIMTXT
      CHARACTER*72 LINE
      INTEGER ID, NNAMES, NHR, NMAGS, NVAR, NSEL, I
      CHARACTER*4 VARMRK
      EXTERNAL VARMRK

      IF (STATUS .NE. 0) RETURN

*  The catalogue: four columns of equal length.
      CALL MORV_FINDPAR('NAMES', ID, STATUS)
      CALL MORV_GET1C(ID, MAXSTR, NAMES, NNAMES, STATUS)
      CALL MORV_FINDPAR('HR', ID, STATUS)
      CALL MORV_GET1I(ID, MAXSTR, HR, NHR, STATUS)
      CALL MORV_FINDPAR('MAGS', ID, STATUS)
      CALL MORV_GET1R(ID, MAXSTR, MAGS, NMAGS, STATUS)
      CALL MORV_FINDPAR('VARIABLE', ID, STATUS)
      CALL MORV_GET1L(ID, MAXSTR, VARBL, NVAR, STATUS)
      IF (STATUS .NE. 0) RETURN
      IF (NHR .NE. NNAMES .OR. NMAGS .NE. NNAMES .OR.
     :    NVAR .NE. NNAMES) THEN
         WRITE (LINE, '(A, 4I4)') 'CATSEL: columns differ in length:',
     :      NNAMES, NHR, NMAGS, NVAR
         CALL MORV_WRERR(LINE, STATUS)
         STATUS = COLERR
         RETURN
      END IF

*  The selection.
      CALL MORV_FINDPAR('LIMIT', ID, STATUS)
      CALL MORV_DEF0R(ID, 6.0, STATUS)
      CALL MORV_GET0R(ID, LIMIT, STATUS)
*     The limit as text, as given or as defaulted.
      CALL MORV_CURVAL(ID, LIMTXT, STATUS)
      CALL MORV_FINDPAR('KEEPVAR', ID, STATUS)
      CALL MORV_DEF0L(ID, .FALSE., STATUS)
      CALL MORV_GET0L(ID, KEEPV, STATUS)
      IF (STATUS .NE. 0) RETURN

*  An optional title: null or absent means none.
      CALL MORV_FINDPAR('TITLE', ID, STATUS)
      CALL MORV_GET0C(ID, TITLE, STATUS)
      IF (STATUS .EQ. STATUS_NULL_VALUE) THEN
         STATUS = 0
         TITLE = ' '
      END IF
      IF (STATUS .NE. 0) RETURN
      IF (TITLE .NE. ' ') CALL MORV_WRITE(TITLE, STATUS)

      NSEL = 0
      DO 10 I = 1, NNAMES
         KEPT(I) = MAGS(I) .LE. LIMIT .AND.
     :             (KEEPV .OR. .NOT. VARBL(I))
         IF (KEPT(I)) THEN
            NSEL = NSEL + 1
            SELNAM(NSEL) = NAMES(I)
            SELHR(NSEL) = HR(I)
            WRITE (LINE, '(A, I5, 2X, A16, F6.2, A)') '  HR', HR(I),
     :         NAMES(I), MAGS(I), VARMRK(VARBL(I))
            CALL MORV_WRITE(LINE, STATUS)
         END IF
   10 CONTINUE
      WRITE (LINE, '(I4, A, I4, A, A)') NSEL, ' of', NNAMES,
     :   ' stars brighter than magnitude ', LIMTXT
      CALL MORV_WRITE(LINE, STATUS)

*  Results.
      CALL MORV_FINDPAR('SELECTED', ID, STATUS)
      CALL MORV_PUT1C(ID, NSEL, SELNAM, STATUS)
      CALL MORV_FINDPAR('SELHR', ID, STATUS)
      CALL MORV_PUT1I(ID, NSEL, SELHR, STATUS)
      CALL MORV_FINDPAR('NSEL', ID, STATUS)
      CALL MORV_PUT0I(ID, NSEL, STATUS)
      CALL MORV_FINDPAR('KEPT', ID, STATUS)
      CALL MORV_PUT1L(ID, NNAMES, KEPT, STATUS)
      END

*  The mark after a variable star in the list.
      CHARACTER*4 FUNCTION VARMRK(VARBL)
      IMPLICIT NONE
      LOGICAL VARBL
      VARMRK = ' '
      IF (VARBL) VARMRK = '  v'
      END
