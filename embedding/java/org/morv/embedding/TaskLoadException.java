package org.morv.embedding;

/** A library, a task's shared object or its entry could not be loaded. */
public class TaskLoadException extends Exception {
  private static final long serialVersionUID = 1L;

  /**
   * A load that failed.
   *
   * @param message what could not be loaded, and why
   */
  public TaskLoadException(String message) {
    super(message);
  }
}
