*+
*  Name:
*     STATS
*
*  Purpose:
*     Mean, standard deviation and range of a set of measurements,
*     with optional sigma clipping of outliers.
*
*  Parameters:
*     DATA = DOUBLE PRECISION array (read)
*        The measurements (at least two).
*     CLIP = REAL (read)
*        Values further than CLIP standard deviations from the mean
*        are rejected, once, before the statistics are made. The null
*        value (!) turns clipping off. Dynamic default 3.0.
*     LABEL = CHARACTER (read)
*        A name for the data in the messages. Dynamic default 'data'.
*     MEAN = DOUBLE PRECISION (write)
*     SIGMA = DOUBLE PRECISION (write)
*        Mean and standard deviation of the values kept.
*     NGOOD = INTEGER (write)
*        The number of values kept.
*     RANGE = DOUBLE PRECISION array (write)
*        The smallest and the largest value kept.
*     CLIPPED = LOGICAL (write)
*        True if any value was rejected.
*-
      SUBROUTINE STATS(STATUS)
      IMPLICIT NONE
      INCLUDE 'morv_interfaces.inc'
      INTEGER STATUS

      INTEGER MAXVAL
      PARAMETER (MAXVAL = 1000)
*     A task's own status: too few values to work with.
      INTEGER FEWERR
      PARAMETER (FEWERR = 1)

      DOUBLE PRECISION DATA(MAXVAL), RANGE(2), MEAN, SIGMA
      LOGICAL KEEP(MAXVAL), CLIPPD
      REAL CLIP
      CHARACTER*32 LABEL
      CHARACTER*72 LINE
      INTEGER ID, N, NGOOD, LLEN, I

      IF (STATUS .NE. 0) RETURN

*  The measurements.
      CALL MORV_FINDPAR('DATA', ID, STATUS)
      CALL MORV_GET1D(ID, MAXVAL, DATA, N, STATUS)
      IF (STATUS .NE. 0) RETURN
      IF (N .LT. 2) THEN
         CALL MORV_WRERR('STATS: DATA needs at least two values.',
     :      STATUS)
         STATUS = FEWERR
         RETURN
      END IF

*  A label for the messages: MORV_GREF gives its text and length, and
*  is false when it has none.
      CALL MORV_FINDPAR('LABEL', ID, STATUS)
      CALL MORV_DEF0C(ID, 'data', STATUS)
      IF (STATUS .NE. 0) RETURN
      IF (.NOT. MORV_GREF(ID, LABEL, LLEN) .OR. LLEN .LT. 1) THEN
         LABEL = 'data'
         LLEN = 4
      END IF

*  The clipping level; a null value means no clipping.
      CALL MORV_FINDPAR('CLIP', ID, STATUS)
      CALL MORV_DEF0R(ID, 3.0, STATUS)
      IF (STATUS .NE. 0) RETURN
      CALL MORV_GET0R(ID, CLIP, STATUS)
      IF (STATUS .EQ. STATUS_NULL_VALUE) THEN
         STATUS = 0
         CLIP = 0.0
      END IF
      IF (STATUS .NE. 0) RETURN

*  Statistics of all values, then of those within CLIP sigma.
      DO 10 I = 1, N
         KEEP(I) = .TRUE.
   10 CONTINUE
      CALL STATS1(N, DATA, KEEP, NGOOD, MEAN, SIGMA, RANGE)
      CLIPPD = .FALSE.
      IF (CLIP .GT. 0.0) THEN
         DO 20 I = 1, N
            IF (ABS(DATA(I) - MEAN) .GT. CLIP * SIGMA) THEN
               KEEP(I) = .FALSE.
               CLIPPD = .TRUE.
            END IF
   20    CONTINUE
         IF (CLIPPD) CALL STATS1(N, DATA, KEEP, NGOOD, MEAN, SIGMA,
     :                           RANGE)
      END IF

*  Report.
      IF (CLIP .GT. 0.0) THEN
         WRITE (LINE, '(A, A, F4.1, A)') LABEL(1:LLEN),
     :      ': clipped at', CLIP, ' sigma'
      ELSE
         LINE = LABEL(1:LLEN) // ': no clipping'
      END IF
      CALL MORV_WRITE(LINE, STATUS)
      WRITE (LINE, '(A, I11, A, I11)') '  values =', N,
     :   '    kept  =', NGOOD
      CALL MORV_WRITE(LINE, STATUS)
      WRITE (LINE, '(A, F11.4, A, F11.4)') '  mean   =', MEAN,
     :   '    sigma =', SIGMA
      CALL MORV_WRITE(LINE, STATUS)
      WRITE (LINE, '(A, F11.4, A, F11.4)') '  range  =', RANGE(1),
     :   '    to    ', RANGE(2)
      CALL MORV_WRITE(LINE, STATUS)

*  Results.
      CALL MORV_FINDPAR('MEAN', ID, STATUS)
      CALL MORV_PUT0D(ID, MEAN, STATUS)
      CALL MORV_FINDPAR('SIGMA', ID, STATUS)
      CALL MORV_PUT0D(ID, SIGMA, STATUS)
      CALL MORV_FINDPAR('NGOOD', ID, STATUS)
      CALL MORV_PUT0I(ID, NGOOD, STATUS)
      CALL MORV_FINDPAR('RANGE', ID, STATUS)
      CALL MORV_PUT1D(ID, 2, RANGE, STATUS)
      CALL MORV_FINDPAR('CLIPPED', ID, STATUS)
      CALL MORV_PUT0L(ID, CLIPPD, STATUS)
      END

*  Mean, standard deviation (n - 1) and range of the values marked KEEP.
      SUBROUTINE STATS1(N, DATA, KEEP, NGOOD, MEAN, SIGMA, RANGE)
      IMPLICIT NONE
      INTEGER N, NGOOD
      DOUBLE PRECISION DATA(N), MEAN, SIGMA, RANGE(2)
      LOGICAL KEEP(N)
      DOUBLE PRECISION SUM, SUMSQ
      INTEGER I

      NGOOD = 0
      SUM = 0.0D0
      RANGE(1) = 0.0D0
      RANGE(2) = 0.0D0
      DO 10 I = 1, N
         IF (KEEP(I)) THEN
            IF (NGOOD .EQ. 0) THEN
               RANGE(1) = DATA(I)
               RANGE(2) = DATA(I)
            END IF
            NGOOD = NGOOD + 1
            SUM = SUM + DATA(I)
            RANGE(1) = MIN(RANGE(1), DATA(I))
            RANGE(2) = MAX(RANGE(2), DATA(I))
         END IF
   10 CONTINUE
      MEAN = SUM / MAX(NGOOD, 1)
      SUMSQ = 0.0D0
      DO 20 I = 1, N
         IF (KEEP(I)) SUMSQ = SUMSQ + (DATA(I) - MEAN)**2
   20 CONTINUE
      SIGMA = 0.0D0
      IF (NGOOD .GT. 1) SIGMA = SQRT(SUMSQ / (NGOOD - 1))
      END
