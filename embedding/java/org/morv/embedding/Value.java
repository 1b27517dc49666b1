package org.morv.embedding;

/**
 * The two values a parameter may be given besides a Java value: the null
 * value and the abort value, {@code !} and {@code !!} on a morv-run command
 * line. A task that reads a parameter given either of them gets the matching
 * status, whatever dynamic default it set.
 */
public enum Value {
  /** The null value: reading the parameter ends with {@code STATUS_NULL_VALUE}. */
  NULL,
  /** The abort value: reading the parameter ends with {@code STATUS_ABORT_VALUE}. */
  ABORT
}
