package org.morv.embedding;

import java.util.List;

/**
 * What the runner tells of a run beyond its {@link Result}: each stored
 * value in the form a command line reads back, the given values the task
 * never read, and those it read without a value.
 *
 * @param stored the stored values in the order first stored
 * @param unused the names of given values that the task neither asked for
 *     nor read, in the order given
 * @param unvalued the names of parameters not given whose read failed for
 *     want of a value where the reports tell it (not in a probe), and that
 *     the task did not store
 * @param asked the names the task asked for that were not given, in the order asked
 */
public record RunRecord(List<Stored> stored, List<String> unused, List<String> unvalued,
    List<String> asked) {
  /** The record of a run that tells nothing more: one given no values, or that never ran. */
  public static final RunRecord EMPTY = new RunRecord(List.of(), List.of(), List.of(), List.of());

  /**
   * A record of its own copies of the lists, which no one can change.
   *
   * @param stored the stored values in the order first stored
   * @param unused the given values' names the task never read
   * @param unvalued the names read without a value
   * @param asked the names asked for and not given
   */
  public RunRecord {
    stored = List.copyOf(stored);
    unused = List.copyOf(unused);
    unvalued = List.copyOf(unvalued);
    asked = List.copyOf(asked);
  }

  /**
   * A stored value.
   *
   * @param name the parameter's name
   * @param text its value's text, as a command line reads it back
   * @param array whether the value is an array
   * @param place its place among the run's parameters (the given ones
   *     first, in the order given, then the others in the order the task
   *     asked for them)
   */
  public record Stored(String name, String text, boolean array, int place) {}
}
