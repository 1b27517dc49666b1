package org.morv.embedding;

/**
 * A {@link TaskPool} can no longer run: it is closed, its workers keep
 * ending as they start, or the task file changed under it. A run's own
 * failures (a crash, a STOP, a timeout) are told by its {@link Result}.
 */
public final class TaskPoolException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /**
   * A pool that cannot run, for the reason given.
   *
   * @param why the reason, for a person
   */
  public TaskPoolException(String why) {
    super(why);
  }
}
