package org.morv.host;

/** Raised when a parameter is read that holds the null value or no value at all. */
public class ParameterNullException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /**
   * The exception.
   *
   * @param message which parameter, and why
   */
  public ParameterNullException(String message) {
    super(message);
  }
}
