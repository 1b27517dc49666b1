/* A shared object that defines functions, none of them a Fortran
   subroutine (a name ending in one underscore): not a task. */
int twice(int x) { return 2 * x; }
int twice__(int x) { return 2 * x; }
