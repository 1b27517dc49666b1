package org.morv.embedding;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What one run of a {@link Task} did: its final status, the message lines
 * the task sent, and the values it stored. Immutable; reports went to
 * standard error as they were made.
 *
 * <p>A task that ended the process with {@code STOP} (or {@code exit}) gave
 * no final status: {@link #stopped()} is then true, {@link #stopCode()} is
 * the code it gave, {@link #status()} is {@link #STATUS_BRIDGE_ERROR} and
 * {@link #statusName()} is {@code STOPPED}; the messages and values are
 * those of the run until it stopped.
 *
 * <p>A run of a {@link TaskPool} can also end with its worker process:
 * {@link #crashed()}, {@link #timedOut()} or {@link #workerFailed()} (killed
 * from outside, or dead of anything else) is then true, the status is
 * {@link #STATUS_BRIDGE_ERROR}, {@link #statusName()} is {@code CRASHED},
 * {@code TIMED_OUT} or {@code WORKER_FAILED}, {@link #failure()} says what
 * happened, and no values are kept (they died with the worker). A run whose
 * host raised an exception has {@link #statusName()} {@code HOST_FAILED}.
 *
 * <p>A result keeps a bounded part of a run's lines, whatever the run
 * wrote: its first lines up to {@link RunLines#KEPT_BYTES} (64 KiB) and its
 * last lines up to as many again. A run that wrote more has the lines
 * between left out: {@link #linesLeftOut()} counts them, and one line of
 * its own stands in their place in {@link #lines()} (and, for a run in this
 * process, in {@link #messages()}; a pool's worker keeps its messages by the
 * same bound). A line sink given to the run sees every line as it comes.
 */
public final class Result {
  /** A JNI lookup or call failed, a host value could not be read, or memory ran out. */
  public static final int STATUS_BRIDGE_ERROR = 0x08AA83FB;
  /** The host holds more values than the task's array can take. */
  public static final int STATUS_TOO_MANY_VALUES = 0x08AA8373;
  /** A parameter has the null value, or no value at all. */
  public static final int STATUS_NULL_VALUE = 0x08BE833B;
  /** A parameter has the abort value. */
  public static final int STATUS_ABORT_VALUE = 0x08BE8343;

  private static final int[] NAMED_STATUSES = {
    STATUS_BRIDGE_ERROR, STATUS_TOO_MANY_VALUES, STATUS_NULL_VALUE, STATUS_ABORT_VALUE
  };
  private static final String[] STATUS_NAMES = {
    "STATUS_BRIDGE_ERROR", "STATUS_TOO_MANY_VALUES", "STATUS_NULL_VALUE", "STATUS_ABORT_VALUE"
  };

  /** Whether a status is one of the library's own, named. */
  static boolean isNamed(int status) {
    for (int named : NAMED_STATUSES) {
      if (status == named) return true;
    }
    return false;
  }

  /**
   * A library status's name, and its number, for a person: "STATUS_NULL_VALUE (146703163)".
   *
   * @param status a status a run ended with
   * @return its name and number, or the number alone for a task's own status
   */
  public static String describe(int status) {
    return isNamed(status) ? statusName(status) + " (" + status + ")" : Integer.toString(status);
  }

  /** How a run ended, besides its status. */
  public enum End {
    /** The task returned, with its status. */
    RETURNED(null),
    /** The task ended with STOP ({@link #stopped()}). */
    STOPPED("STOPPED"),
    /** The host raised an exception while the task ran. */
    HOST_FAILED("HOST_FAILED"),
    /** The task crashed its worker ({@link #crashed()}). */
    CRASHED("CRASHED"),
    /** The run passed its timeout and its worker was ended ({@link #timedOut()}). */
    TIMED_OUT("TIMED_OUT"),
    /** The run lost its worker otherwise ({@link #workerFailed()}). */
    WORKER_FAILED("WORKER_FAILED");

    final String word;

    End(String word) {
      this.word = word;
    }
  }

  private final int status;
  private final End end;
  private final int stopCode;
  private final String failure;
  private final List<String> messages;
  private final List<String> lines;
  private final long linesLeftOut;
  private final Map<String, Object> values;
  // What the runner needs beyond the public view; empty for a caller's own run.
  private final RunRecord record;

  Result(int status, End end, int stopCode, String failure, List<String> messages,
      RunLines lines, Map<String, Object> values, RunRecord record) {
    this.status = end == End.RETURNED ? status : STATUS_BRIDGE_ERROR;
    this.end = end;
    this.stopCode = stopCode;
    this.failure = failure;
    this.messages = List.copyOf(messages);
    this.lines = lines.kept();
    this.linesLeftOut = lines.leftOut();
    this.values = copyOf(values);
    this.record = record;
  }

  /**
   * A run's result as a worker process of a pool told it: what the worker
   * replied, with the lines read from its output.
   *
   * @param status the task's final status (for a run that returned)
   * @param end how the run ended
   * @param stopCode the code a STOP gave
   * @param failure what failed in the host, or null; for a run that
   *     stopped, how it did ({@link #stoppedBy()})
   * @param messages the run's message lines, as the worker kept them
   * @param lines the lines the run wrote, as the pool kept them
   * @param values the values it stored
   * @param record what the runner tells of it beyond its result
   * @return the result
   */
  public static Result of(int status, End end, int stopCode, String failure,
      List<String> messages, RunLines lines, Map<String, Object> values, RunRecord record) {
    return new Result(status, end, stopCode, failure, messages, lines, values, record);
  }

  /**
   * A run that ended with its worker: no values, no status of the task's.
   *
   * @param end how it ended: crashed, timed out, or its worker failed
   * @param failure what happened, for a person
   * @param lines the lines the run wrote before, as the pool kept them
   * @return the result
   */
  public static Result ofWorkerEnd(End end, String failure, RunLines lines) {
    return new Result(STATUS_BRIDGE_ERROR, end, 0, failure, List.of(), lines, Map.of(),
        RunRecord.EMPTY);
  }

  /**
   * The name of a status: {@code STATUS_BRIDGE_ERROR}, {@code
   * STATUS_TOO_MANY_VALUES}, {@code STATUS_NULL_VALUE} or {@code
   * STATUS_ABORT_VALUE} for the library's own, the number in decimal for any
   * other ({@code "0"} for success, {@code "42"} for a task's own status).
   *
   * @param status a task's final status
   * @return the status's name or number
   */
  public static String statusName(int status) {
    for (int i = 0; i < NAMED_STATUSES.length; i++) {
      if (status == NAMED_STATUSES[i]) return STATUS_NAMES[i];
    }
    return Integer.toString(status);
  }

  /**
   * The task's final status: 0 when it ended well.
   *
   * @return the final status, {@link #STATUS_BRIDGE_ERROR} for a task that stopped
   */
  public int status() {
    return status;
  }

  /**
   * The final status by name, as {@link #statusName(int)} gives it, or
   * {@code STOPPED} for a task that ended the process.
   *
   * @return the status's name
   */
  public String statusName() {
    return end.word != null ? end.word : statusName(status);
  }

  /**
   * Whether the run ended well: the task returned with status 0.
   *
   * @return true for status 0 and a task that returned
   */
  public boolean ok() {
    return status == 0 && end == End.RETURNED;
  }

  /**
   * Whether the task ended the process ({@code STOP}, {@code ERROR STOP},
   * {@code exit}) instead of returning; the process went on.
   *
   * @return true for a task that stopped
   */
  public boolean stopped() {
    return end == End.STOPPED;
  }

  /**
   * Whether the task crashed its worker process (SIGSEGV, SIGBUS, SIGFPE,
   * SIGILL or an abort); only a {@link TaskPool} run survives that.
   *
   * @return true for a run that crashed
   */
  public boolean crashed() {
    return end == End.CRASHED;
  }

  /**
   * Whether the run passed its timeout and its worker was ended.
   *
   * @return true for a run that timed out
   */
  public boolean timedOut() {
    return end == End.TIMED_OUT;
  }

  /**
   * Whether the run's worker process died of something other than the task's
   * crash, STOP or timeout (a kill from outside, the out-of-memory killer).
   *
   * @return true for a run whose worker died
   */
  public boolean workerFailed() {
    return end == End.WORKER_FAILED;
  }

  /**
   * What ended a run that did not end with a status of its own: the crash,
   * the timeout, the worker's death or the host's exception, for a person.
   *
   * @return the text, or null for a run that returned or stopped
   */
  public String failure() {
    return end == End.STOPPED ? null : failure;
  }

  /**
   * How a task that {@link #stopped() stopped} ended the process: {@code
   * STOP} for the Fortran run time's STOP, ERROR STOP or EXIT, {@code exit}
   * for a call of C's exit from the task's own code.
   *
   * @return {@code STOP} or {@code exit}; null for a run that did not stop
   */
  public String stoppedBy() {
    if (end != End.STOPPED) return null;
    return failure == null ? "STOP" : failure;
  }

  /**
   * The code the task gave to {@code STOP} or {@code exit}.
   *
   * @return the stop code; 0 for a plain {@code STOP} and for a task that returned
   */
  public int stopCode() {
    return stopCode;
  }

  /**
   * The message lines the task sent, in order, without trailing blanks,
   * within the bound the class's description gives.
   *
   * @return an unmodifiable list of lines
   */
  public List<String> messages() {
    return messages;
  }

  /**
   * The lines the run wrote, in the order it wrote them, within the bound
   * the class's description gives: for a {@link
   * TaskPool} run, the task's own output ({@code PRINT}, {@code WRITE}), its
   * message lines, the reports shown and a crash's line; for a run in this
   * process, the message lines (the task's own output and the reports go to
   * this process's standard output and error).
   *
   * @return an unmodifiable list of lines
   */
  public List<String> lines() {
    return lines;
  }

  /**
   * The values the task stored, by parameter name (the name as given, or
   * as the task asked for it), in the order first stored. A value is an
   * {@code Integer} (INTEGER), {@code Float} (REAL), {@code Double} (DOUBLE
   * PRECISION), {@code Boolean} (LOGICAL) or {@code String} (CHARACTER), or
   * an array {@code int[]}, {@code float[]}, {@code double[]}, {@code
   * boolean[]} or {@code String[]}; arrays are copies of their own.
   *
   * @return an unmodifiable map of the stored values
   */
  public Map<String, Object> values() {
    return copyOf(values);
  }

  /**
   * One stored value, named in any case.
   *
   * @param name the parameter's name
   * @return the value as {@link #values()} gives it, or null when the task
   *     stored none under that name
   */
  public Object value(String name) {
    for (Map.Entry<String, Object> value : values.entrySet()) {
      if (value.getKey().equalsIgnoreCase(name)) return copyOfValue(value.getValue());
    }
    return null;
  }

  /**
   * How many of the run's lines were left out of {@link #lines()}, between
   * its first and its last lines kept.
   *
   * @return the count, 0 when every line was kept
   */
  public long linesLeftOut() {
    return linesLeftOut;
  }

  /** The status, the number of messages and the names stored, for a log line. */
  @Override
  public String toString() {
    return "Result[" + statusName() + (stopped() ? " " + stopCode : "") + ", " + messages.size()
        + " message lines, stored " + values.keySet() + "]";
  }

  /**
   * What the run did with its parameters, in the form a command line reads
   * back: each stored value's text, the given values the task never read,
   * and those it read without a value.
   *
   * @return the run's record
   */
  public RunRecord record() {
    return record;
  }

  /**
   * How the run ended, besides its status.
   *
   * @return its end
   */
  public End end() {
    return end;
  }

  private static Map<String, Object> copyOf(Map<String, Object> values) {
    Map<String, Object> copy = new LinkedHashMap<>();
    for (Map.Entry<String, Object> value : values.entrySet()) {
      copy.put(value.getKey(), copyOfValue(value.getValue()));
    }
    return Collections.unmodifiableMap(copy);
  }

  private static Object copyOfValue(Object value) {
    if (value instanceof Object[]) return ((Object[]) value).clone();
    if (value instanceof int[]) return ((int[]) value).clone();
    if (value instanceof float[]) return ((float[]) value).clone();
    if (value instanceof double[]) return ((double[]) value).clone();
    if (value instanceof boolean[]) return ((boolean[]) value).clone();
    return value;
  }
}
