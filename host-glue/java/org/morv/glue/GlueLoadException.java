package org.morv.glue;

/** The glue, the report service, libmorv.so, a task's shared object or its entry could not be loaded. */
public class GlueLoadException extends Exception {
  private static final long serialVersionUID = 1L;

  /**
   * A load failure.
   *
   * @param message what could not be loaded, and why
   */
  public GlueLoadException(String message) {
    super(message);
  }
}
