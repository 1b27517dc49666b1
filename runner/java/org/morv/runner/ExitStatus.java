package org.morv.runner;

import java.io.IOException;
import org.morv.embedding.Result;
import org.morv.files.Console;
import org.morv.files.Reason;

/** The exit statuses of morv-run: one table, read by --help, the README and the tests. */
public enum ExitStatus {
  /** A run, a batch or a merge that went well. */
  OK(0, "the task ended with status 0"),
  /** Never given by the runner: the Java VM (or the launcher) exits so when the VM cannot start. */
  NO_JVM(1, "the Java VM did not start (its own message says why)"),
  /** Refused before anything ran; the message says what to change. */
  USAGE(2, "bad command line, values file, table or results file; nothing was run"),
  /** The task could not be loaded (file, word size, entry, a routine it calls). */
  LOAD(3, "the task file, its entry or a library of morv could not be loaded"),
  /** The host failed, the results could not be written, or the process met a limit. */
  HOST(4, "the host failed, the results could not be written, a limit of the process"
      + " (ulimit -u, -v, -n) was met, or TMPDIR could not be used"),
  /** The task returned a status of its own, not 0. */
  OTHER_STATUS(5, "the task ended with a status other than the four below"),
  /** The task ended the process before it returned. */
  STOPPED(6, "the task ended the process before it returned (STOP, ERROR STOP, CALL EXIT, exit, _exit, a signal)"),
  /** The task crashed; the crash report says where. */
  CRASHED(7, "the task crashed (SIGSEGV, SIGBUS, SIGFPE, SIGILL or an abort)"),
  /** The task returned STATUS_BRIDGE_ERROR. */
  BRIDGE_ERROR(10, "the task ended with STATUS_BRIDGE_ERROR"),
  /** The task returned STATUS_TOO_MANY_VALUES. */
  TOO_MANY_VALUES(11, "the task ended with STATUS_TOO_MANY_VALUES"),
  /** The task returned STATUS_NULL_VALUE. */
  NULL_VALUE(12, "the task ended with STATUS_NULL_VALUE"),
  /** The task returned STATUS_ABORT_VALUE. */
  ABORT_VALUE(13, "the task ended with STATUS_ABORT_VALUE"),
  /** A batch ran whole, and some row did not end with status 0 (or was not run). */
  BATCH_FAILED(14, "a batch ran, and a row did not end with status 0"),
  /** A batch was stopped by a signal; its finished rows are kept. */
  INTERRUPTED(15, "a batch was interrupted (SIGTERM, SIGINT, SIGHUP): finished rows kept, the rest NOT_RUN");

  /** The number the process exits with. */
  public final int code;
  final String meaning;

  ExitStatus(int code, String meaning) {
    this.code = code;
    this.meaning = meaning;
  }

  /** The exit status for a task's final status. */
  static ExitStatus of(int status) {
    if (status == 0) return OK;
    switch (status) {
      case Result.STATUS_BRIDGE_ERROR:
        return BRIDGE_ERROR;
      case Result.STATUS_TOO_MANY_VALUES:
        return TOO_MANY_VALUES;
      case Result.STATUS_NULL_VALUE:
        return NULL_VALUE;
      case Result.STATUS_ABORT_VALUE:
        return ABORT_VALUE;
      default:
        return OTHER_STATUS;
    }
  }

  /**
   * The outcome, unless standard output failed: that turns any outcome into
   * a failure. A reader that has gone (a closed pipe) is told nothing more.
   *
   * @param outcome the exit status of what was done
   * @return it, or HOST for an outcome OK whose output failed
   */
  public static ExitStatus afterOutput(ExitStatus outcome) {
    IOException failure = Console.OUT.failure();
    if (failure == null) return outcome;
    if (!Console.OUT.readerGone()) Console.error("cannot write to standard output: " + Reason.of(failure));
    return outcome == ExitStatus.OK ? ExitStatus.HOST : outcome;
  }

  /** The table as --help prints it. */
  static String table() {
    StringBuilder text = new StringBuilder();
    for (ExitStatus status : values()) {
      text.append(String.format("  %3d  %s%n", status.code, status.meaning));
    }
    return text.toString();
  }
}
