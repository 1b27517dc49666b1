package org.morv.host;

/** Raised when a parameter is read that was answered with an abort request. */
public class ParameterAbortException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /**
   * The exception.
   *
   * @param message which parameter, and why
   */
  public ParameterAbortException(String message) {
    super(message);
  }
}
