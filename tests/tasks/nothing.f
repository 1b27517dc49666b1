*     Tasks that call nothing: one with a plain name, one whose name
*     holds an underscore.
      SUBROUTINE NOTHING(STATUS)
      INTEGER STATUS
      END

      SUBROUTINE NO_OP(STATUS)
      INTEGER STATUS
      END
