C     Calls every routine without effect as application code would, with
C     typed arguments and a status, then counts the variables that did not
C     keep their values. ISTAT is the status to call with.
      SUBROUTINE INERTC(ISTAT, NCHG)
      INTEGER ISTAT, NCHG
      CHARACTER*12 C, CA(3)
      INTEGER NC, N, I, IA(4), ST, K
      DOUBLE PRECISION D, DA(3)
      LOGICAL L, LA(2)
      REAL R, RA(3)

      C = 'ABCDEFGHIJKL'
      DO 10 K = 1, 3
         CA(K) = 'ELEMENT'
         DA(K) = 1.5D0 * K
         RA(K) = 2.5 * K
   10 CONTINUE
      DO 20 K = 1, 4
         IA(K) = 100 + K
   20 CONTINUE
      LA(1) = .TRUE.
      LA(2) = .FALSE.
      NC = 7
      N = 3
      I = -42
      D = 3.25D0
      L = .TRUE.
      R = -0.5
      ST = ISTAT

      CALL MORV_GETNC(NC, N, CA, I, ST)
      CALL MORV_GETND(NC, N, DA, I, ST)
      CALL MORV_GETNI(NC, N, IA, I, ST)
      CALL MORV_GETNL(NC, N, LA, I, ST)
      CALL MORV_GETNR(NC, N, RA, I, ST)
      CALL MORV_DEF1C(NC, N, CA, ST)
      CALL MORV_DEF1D(NC, N, DA, ST)
      CALL MORV_DEF1I(NC, N, IA, ST)
      CALL MORV_DEF1L(NC, N, LA, ST)
      CALL MORV_DEF1R(NC, N, RA, ST)
      CALL MORV_DEFNC(NC, N, CA, ST)
      CALL MORV_DEFND(NC, N, DA, ST)
      CALL MORV_DEFNI(NC, N, IA, ST)
      CALL MORV_DEFNL(NC, N, LA, ST)
      CALL MORV_DEFNR(NC, N, RA, ST)
      CALL MORV_MAXC(NC, C, ST)
      CALL MORV_MAXD(NC, D, ST)
      CALL MORV_MAXI(NC, I, ST)
      CALL MORV_MAXL(NC, L, ST)
      CALL MORV_MAXR(NC, R, ST)
      CALL MORV_MINC(NC, C, ST)
      CALL MORV_MIND(NC, D, ST)
      CALL MORV_MINI(NC, I, ST)
      CALL MORV_MINL(NC, L, ST)
      CALL MORV_MINR(NC, R, ST)
      CALL MORV_PUTNC(NC, N, CA, ST)
      CALL MORV_PUTND(NC, N, DA, ST)
      CALL MORV_PUTNI(NC, N, IA, ST)
      CALL MORV_PUTNL(NC, N, LA, ST)
      CALL MORV_PUTNR(NC, N, RA, ST)
      CALL MORV_PUTVC(NC, N, CA, ST)
      CALL MORV_PUTVD(NC, N, DA, ST)
      CALL MORV_PUTVI(NC, N, IA, ST)
      CALL MORV_PUTVL(NC, N, LA, ST)
      CALL MORV_PUTVR(NC, N, RA, ST)
      CALL MORV_SYNC(ST)
      CALL MORV_PROMT(NC, C, ST)
      CALL MORV_PUTLOC(NC, I, ST)
      CALL MORV_PUTFLOC(NC, L, ST)
      CALL MORV_UNSET(NC, ST)
      CALL MORV_ADMUS(C, ST)
      CALL MORV_PUTNAME(NC, C, ST)
      CALL MORV_UPDAT(NC, ST)
      CALL MORV_DATDEF(NC, C, ST)
      CALL MORV_EXIST(NC, L, ST)
      CALL MORV_CREAT(C, I, NC, ST)
      CALL MORV_ASSOC(NC, C, I, ST)
      CALL MORV_INIT(ST)
      CALL TASK_GET_NAME(C, ST)

      NCHG = 0
      IF (C .NE. 'ABCDEFGHIJKL') NCHG = NCHG + 1
      DO 30 K = 1, 3
         IF (CA(K) .NE. 'ELEMENT') NCHG = NCHG + 1
         IF (DA(K) .NE. 1.5D0 * K) NCHG = NCHG + 1
         IF (RA(K) .NE. 2.5 * K) NCHG = NCHG + 1
   30 CONTINUE
      DO 40 K = 1, 4
         IF (IA(K) .NE. 100 + K) NCHG = NCHG + 1
   40 CONTINUE
      IF (.NOT. LA(1)) NCHG = NCHG + 1
      IF (LA(2)) NCHG = NCHG + 1
      IF (NC .NE. 7) NCHG = NCHG + 1
      IF (N .NE. 3) NCHG = NCHG + 1
      IF (I .NE. -42) NCHG = NCHG + 1
      IF (D .NE. 3.25D0) NCHG = NCHG + 1
      IF (.NOT. L) NCHG = NCHG + 1
      IF (R .NE. -0.5) NCHG = NCHG + 1
      IF (ST .NE. ISTAT) NCHG = NCHG + 1
      END
