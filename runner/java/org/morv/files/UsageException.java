package org.morv.files;

/**
 * What the user gave cannot be used: the command line, a values file, a
 * table or a results file read back. morv-run tells the message and ends
 * with its usage exit status.
 */
public final class UsageException extends Exception {
  private static final long serialVersionUID = 1L;

  /**
   * A refusal.
   *
   * @param message what is wrong and what to do, as morv-run shows it
   */
  public UsageException(String message) {
    super(message);
  }
}
