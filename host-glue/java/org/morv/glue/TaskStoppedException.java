package org.morv.glue;

/**
 * The task ended the process before it returned: a Fortran {@code STOP},
 * {@code STOP n}, {@code ERROR STOP} or a call of {@code exit}. The run was
 * ended and the library deactivated; the values the task stored until then
 * stay in the parameter list.
 */
public class TaskStoppedException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** The code the task gave to STOP or exit. */
  private final int exitCode;

  /**
   * A task that asked to end the process with {@code exitCode}.
   *
   * @param exitCode the code given to STOP or exit
   */
  public TaskStoppedException(int exitCode) {
    super("the task ended the process with STOP (code " + exitCode + ")");
    this.exitCode = exitCode;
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
