*     MISSPELT: calls a routine the library does not have, as a typo
*     would; the task can't be loaded.
      SUBROUTINE MISSPELT(STATUS)
      INTEGER STATUS
      INTEGER N
      CALL MORV_GTE0I(1, N, STATUS)
      END
