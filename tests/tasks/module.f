*     MODTASK is a procedure of the module TASKS, and nothing else: its
*     symbol is the module's (__tasks_MOD_modtask), which no caller
*     outside Fortran can name, so it is no entry.
      MODULE TASKS
      IMPLICIT NONE
      CONTAINS
      SUBROUTINE MODTASK(STATUS)
      INTEGER STATUS
      IF (STATUS .NE. 0) RETURN
      END SUBROUTINE
      END MODULE
