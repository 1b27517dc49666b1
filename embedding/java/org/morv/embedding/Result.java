package org.morv.embedding;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What one run of a {@link Task} did, as data a caller can hand on: how it
 * ended ({@link #outcome()}) and its final status, the message lines the
 * task sent, the values it stored, every report the library made during it
 * ({@link #reports()}, shown or not), the names given that the task never
 * asked for ({@link #unusedNames()}), and the values the host could not
 * take, with why ({@link #refusals()}). Immutable. A run in this process
 * and the same run in a {@link TaskPool} give equal data.
 *
 * <pre>{@code
 * switch (result.outcome()) {
 *   case OK -> reply(200, result.values());
 *   case FAILED -> reply(422, result.refusals().isEmpty() ? result.messages() : result.refusals());
 *   case TIMED_OUT -> reply(504, result.failure());
 *   default -> reply(500, result.statusName() + ": " + result.failure());
 * }
 * }</pre>
 *
 * <p>A task that ended the process with {@code STOP} (or {@code exit}) gave
 * no final status: {@link #stopped()} is then true, {@link #stopCode()} is
 * the code it gave, {@link #status()} is {@link #STATUS_BRIDGE_ERROR} and
 * {@link #statusName()} is {@code STOPPED}; the messages, values and reports
 * are those of the run until it stopped.
 *
 * <p>A run of a {@link TaskPool} can also end with its worker process:
 * {@link #crashed()}, {@link #timedOut()} or {@link #workerFailed()} (killed
 * from outside, or dead of anything else) is then true, or its outcome is
 * {@link Outcome#CANCELLED} (under way as its pool closed); the status is
 * {@link #STATUS_BRIDGE_ERROR}, {@link #statusName()} is the outcome's name,
 * {@link #failure()} says what happened, the message lines are those sent
 * until then, and no values, reports, unused names or refusals are kept
 * (they died with the worker). A run whose host raised an exception has
 * the outcome {@code HOST_FAILED}.
 *
 * <p>A result keeps a bounded part of a run's lines, whatever the run
 * wrote: its first lines up to {@link RunLines#KEPT_BYTES} (64 KiB) and its
 * last lines up to as many again. A run that wrote more has the lines
 * between left out: {@link #linesLeftOut()} counts them, and one line of
 * its own stands in their place in {@link #lines()}; its {@link
 * #messages()} are kept by the same bound. A line sink given to the run
 * sees every line as it comes.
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

  /**
   * How a run ended, for a caller to switch on beside {@link #status()}: a
   * service maps it to its reply (OK to a success, FAILED to the task's
   * refusal of its input, TIMED_OUT to a timeout, the others to an error of
   * its own).
   */
  public enum Outcome {
    /** The task returned with status 0. */
    OK,
    /** The task returned with a status that is not 0 ({@link #status()}). */
    FAILED,
    /** The task ended the process with STOP or exit ({@link #stopCode()}). */
    STOPPED,
    /** The task crashed its worker ({@link #crashed()}): in a pool only. */
    CRASHED,
    /** The run passed its timeout and its worker was ended ({@link #timedOut()}). */
    TIMED_OUT,
    /** The run lost its worker otherwise ({@link #workerFailed()}): a kill from outside, say. */
    WORKER_FAILED,
    /** The host raised an exception while the task ran ({@link #failure()}). */
    HOST_FAILED,
    /**
     * The run was under way when its pool was closed, which ended its
     * worker. A run that its own caller cancels or interrupts gives no
     * result: {@code run} throws {@link java.util.concurrent.CancellationException},
     * and a submitted run's future is cancelled or completed as its caller said.
     */
    CANCELLED;

    /**
     * The outcome of a task that returned with a status.
     *
     * @param status its final status
     * @return OK for 0, FAILED for any other
     */
    public static Outcome returned(int status) {
      return status == 0 ? OK : FAILED;
    }

    /**
     * Whether the task returned with a status of its own: OK or FAILED.
     *
     * @return true for those two
     */
    public boolean hasStatus() {
      return this == OK || this == FAILED;
    }
  }

  /**
   * A report the library made during the run, to the report service.
   *
   * @param identifier the report's identifier, such as {@code MRV1_CHECKEXC_3}
   * @param status the status at the call, as {@link #statusName(int)} names it
   * @param text its text, its tokens expanded
   * @param shown whether it was shown (on standard error, and among a pool
   *     run's {@link #lines()}): false for a report held by a run that ended
   *     with status 0 (the task dealt with what it was told) and for one
   *     made inside a probe ({@code MORV_GREF}), whose answer replaces it
   */
  public record Report(String identifier, int status, String text, boolean shown) {}

  /**
   * A given value the host could not take as the task asked for it.
   *
   * @param name the parameter's name, as given
   * @param reason why, as the host tells it: {@code cannot read '2.5' as INTEGER}
   */
  public record Refusal(String name, String reason) {}

  /** The most reports a result keeps: a run's first, in the order made. */
  public static final int KEPT_REPORTS = 1000;

  private final int status;
  private final Outcome outcome;
  private final int stopCode;
  private final String failure;
  private final List<String> messages;
  private final List<String> lines;
  private final long linesLeftOut;
  private final Map<String, Object> values;
  private final List<Report> reports;
  private final List<Refusal> refusals;
  // What the runner needs beyond the public view; empty for a caller's own run.
  private final RunRecord record;

  private Result(int status, Outcome outcome, int stopCode, String failure, List<String> messages,
      RunLines lines, Map<String, Object> values, RunRecord record, List<Report> reports,
      List<Refusal> refusals) {
    this.outcome = outcome.hasStatus() ? Outcome.returned(status) : outcome;
    this.status = outcome.hasStatus() ? status : STATUS_BRIDGE_ERROR;
    this.stopCode = stopCode;
    this.failure = failure;
    this.messages = List.copyOf(messages);
    this.lines = lines.kept();
    this.linesLeftOut = lines.leftOut();
    this.values = copyOf(values);
    this.record = record;
    this.reports = List.copyOf(reports.subList(0, Math.min(reports.size(), KEPT_REPORTS)));
    this.refusals = List.copyOf(refusals);
  }

  /**
   * A run's result, as a run in this process or a worker process of a
   * pool tells it.
   *
   * @param status the task's final status (for a run that returned)
   * @param outcome how the run ended: OK or FAILED for one that returned
   *     (the status decides which)
   * @param stopCode the code a STOP gave
   * @param failure what failed in the host, or null; for a run that
   *     stopped, how it did ({@link #stoppedBy()})
   * @param messages the run's message lines, kept within their bound
   * @param lines the lines the run wrote, as kept
   * @param values the values it stored
   * @param record what the runner tells of it beyond its result
   * @param reports the reports it made, shown or not, in order
   * @param refusals the given values the host could not take
   * @return the result
   */
  public static Result of(int status, Outcome outcome, int stopCode, String failure,
      List<String> messages, RunLines lines, Map<String, Object> values, RunRecord record,
      List<Report> reports, List<Refusal> refusals) {
    return new Result(status, outcome, stopCode, failure, messages, lines, values, record, reports,
        refusals);
  }

  /**
   * A run that ended with its worker: no values, no status of the task's,
   * no reports (they died with the worker, though those shown are among its
   * lines).
   *
   * @param outcome how it ended: crashed, timed out, cancelled, or its worker failed
   * @param failure what happened, for a person
   * @param lines the lines the run wrote before, as the pool kept them
   * @param messages the message lines it sent before, as the pool kept them
   * @return the result
   */
  public static Result ofWorkerEnd(Outcome outcome, String failure, RunLines lines,
      List<String> messages) {
    return new Result(STATUS_BRIDGE_ERROR, outcome, 0, failure, messages, lines, Map.of(),
        RunRecord.EMPTY, List.of(), List.of());
  }

  /**
   * A run that ended with its worker, or never had one, before it sent a
   * message line.
   *
   * @param outcome how it ended
   * @param failure what happened, for a person
   * @param lines the lines the run wrote before, as the pool kept them
   * @return the result
   */
  public static Result ofWorkerEnd(Outcome outcome, String failure, RunLines lines) {
    return ofWorkerEnd(outcome, failure, lines, List.of());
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
    return outcome.hasStatus() ? statusName(status) : outcome.name();
  }

  /**
   * Whether the run ended well: the task returned with status 0.
   *
   * @return true for status 0 and a task that returned
   */
  public boolean ok() {
    return outcome == Outcome.OK;
  }

  /**
   * Whether the task ended the process ({@code STOP}, {@code ERROR STOP},
   * {@code exit}) instead of returning; the process went on.
   *
   * @return true for a task that stopped
   */
  public boolean stopped() {
    return outcome == Outcome.STOPPED;
  }

  /**
   * Whether the task crashed its worker process (SIGSEGV, SIGBUS, SIGFPE,
   * SIGILL or an abort); only a {@link TaskPool} run survives that.
   *
   * @return true for a run that crashed
   */
  public boolean crashed() {
    return outcome == Outcome.CRASHED;
  }

  /**
   * Whether the run passed its timeout and its worker was ended.
   *
   * @return true for a run that timed out
   */
  public boolean timedOut() {
    return outcome == Outcome.TIMED_OUT;
  }

  /**
   * Whether the run's worker process died of something other than the task's
   * crash, STOP or timeout (a kill from outside, the out-of-memory killer).
   *
   * @return true for a run whose worker died
   */
  public boolean workerFailed() {
    return outcome == Outcome.WORKER_FAILED;
  }

  /**
   * What ended a run that did not end with a status of its own: the crash,
   * the timeout, the worker's death or the host's exception, for a person.
   *
   * @return the text, or null for a run that returned or stopped
   */
  public String failure() {
    return outcome == Outcome.STOPPED ? null : failure;
  }

  /**
   * How a task that {@link #stopped() stopped} ended the process: {@code
   * STOP} for the Fortran run time's STOP, ERROR STOP or EXIT, {@code exit}
   * for a call of C's exit from the task's own code.
   *
   * @return {@code STOP} or {@code exit}; null for a run that did not stop
   */
  public String stoppedBy() {
    if (outcome != Outcome.STOPPED) return null;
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
   * How the run ended, beside its status.
   *
   * @return its outcome
   */
  public Outcome outcome() {
    return outcome;
  }

  /**
   * Every report the run made, shown or not, in the order made: the first
   * {@link #KEPT_REPORTS} of them. A run that ended with its worker (crashed,
   * timed out, cancelled or its worker failed) has none: those it showed are
   * among its {@link #lines()}.
   *
   * @return an unmodifiable list of the reports
   */
  public List<Report> reports() {
    return reports;
  }

  /**
   * The names given to the run that the task neither asked for nor read (a
   * misspelt name, say), in the order given; none for a run that ended with
   * its worker.
   *
   * @return an unmodifiable list of the names, as given
   */
  public List<String> unusedNames() {
    return record.unused();
  }

  /**
   * The given values that the host could not take as the task asked for
   * them, each once, in the order first refused: which name and why (the
   * run's status and reports tell what the task made of it).
   *
   * @return an unmodifiable list of the refusals
   */
  public List<Refusal> refusals() {
    return refusals;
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
