package org.morv.glue;

/**
 * The task ended the process before it returned: a Fortran {@code STOP},
 * {@code STOP n}, {@code ERROR STOP}, {@code CALL EXIT}, or a call of C's
 * {@code exit} from the task's own code ({@link #byExit}). The run was
 * ended and the library deactivated; the values the task stored until then
 * stay in the parameter list.
 */
public class TaskStoppedException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** The code the task gave to STOP or exit. */
  private final int exitCode;
  /** Whether C's exit ended it, not the Fortran run time. */
  private final boolean byExit;

  /**
   * A task that asked to end the process with {@code exitCode} through the
   * Fortran run time.
   *
   * @param exitCode the code given to STOP or exit
   */
  public TaskStoppedException(int exitCode) {
    this(exitCode, false);
  }

  /**
   * A task that asked to end the process with {@code exitCode}.
   *
   * @param exitCode the code given to STOP or exit
   * @param byExit whether the task's own code called C's {@code exit},
   *     rather than the Fortran run time's STOP, ERROR STOP or EXIT
   */
  public TaskStoppedException(int exitCode, boolean byExit) {
    super("the task ended the process with " + how(byExit) + " (code " + exitCode + ")");
    this.exitCode = exitCode;
    this.byExit = byExit;
  }

  /**
   * The word for how a task ended the process, as its messages say it.
   *
   * @param byExit whether C's {@code exit} ended it
   * @return {@code exit}, or {@code STOP} for the Fortran run time
   */
  public static String how(boolean byExit) {
    return byExit ? "exit" : "STOP";
  }

  /**
   * Whether the task's own code called C's {@code exit}, rather than the
   * Fortran run time's STOP, ERROR STOP or EXIT.
   *
   * @return true for C's exit
   */
  public boolean byExit() {
    return byExit;
  }

  /**
   * The code the task gave to STOP or exit.
   *
   * @return the code: 0 for a plain {@code STOP}
   */
  public int exitCode() {
    return exitCode;
  }
}
