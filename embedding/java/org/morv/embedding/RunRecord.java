package org.morv.embedding;

import java.util.List;

/**
 * What the runner tells of a run beyond its {@link Result}: each stored
 * value in the form a command line reads back, the given values the task
 * never read, and those it read without a value.
 */
public final class RunRecord {
  /** The record of a run that tells nothing more: one given no values, or that never ran. */
  public static final RunRecord EMPTY = new RunRecord(List.of(), List.of(), List.of(), List.of());

  /**
   * A stored value: the parameter's name, its text, whether it is an array,
   * and its place among the run's parameters (the given ones first, in the
   * order given, then the others in the order the task asked for them).
   */
  public static final class Stored {
    public final String name;
    public final String text;
    public final boolean array;
    public final int place;

    public Stored(String name, String text, boolean array, int place) {
      this.name = name;
      this.text = text;
      this.array = array;
      this.place = place;
    }
  }

  /** The stored values in the order first stored. */
  public final List<Stored> stored;
  /** The names of given values that the task neither asked for nor read, in the order given. */
  public final List<String> unused;
  /**
   * The names of parameters not given whose read failed for want of a value
   * where the reports tell it (not in a probe), and that the task did not store.
   */
  public final List<String> unvalued;
  /** The names the task asked for that were not given, in the order asked. */
  public final List<String> asked;

  public RunRecord(List<Stored> stored, List<String> unused, List<String> unvalued, List<String> asked) {
    this.stored = List.copyOf(stored);
    this.unused = List.copyOf(unused);
    this.unvalued = List.copyOf(unvalued);
    this.asked = List.copyOf(asked);
  }
}
