package org.morv.batch;

import java.io.IOException;
import java.time.Duration;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;
import org.morv.embedding.Result;
import org.morv.files.Console;
import org.morv.files.Reason;
import org.morv.runner.ExitStatus;
import org.morv.runner.RunMessages;

/**
 * Each row that ended, into the journal: its STATUS word and what it stored,
 * and a line that says how it ended where its own lines do not. Called on
 * the senders' threads, many rows at once; it also counts the rows recorded
 * and keeps the given names some row's task read.
 *
 * <p>A row is recorded under the batch's recording lock ({@link
 * BatchLife#recording()}), taken before the journal's monitor, so that no
 * row is recorded once the batch has begun to end.
 */
final class RowRecorder implements RowSender.Ended {
  private final String entry;
  private final Duration rowTimeout;
  private final BatchJournal journal;
  private final MessageSink sink;
  private final BatchLife life;
  private final AtomicInteger done = new AtomicInteger();
  private final AtomicInteger failed = new AtomicInteger();
  // The given names (columns and common values) some row's task read, in upper case.
  private final Set<String> used = ConcurrentHashMap.newKeySet();
  // The given names some row that finished did not read, in upper case: only
  // those can be "not used" (a row that did not finish may have been about to).
  private final Set<String> unread = ConcurrentHashMap.newKeySet();

  RowRecorder(String entry, Duration rowTimeout, BatchJournal journal, MessageSink sink,
      BatchLife life) {
    this.entry = entry;
    this.rowTimeout = rowTimeout;
    this.journal = journal;
    this.sink = sink;
    this.life = life;
  }

  /** How many rows this run recorded so far, counted as they are recorded. */
  AtomicInteger done() {
    return done;
  }

  /** How many of them did not end with status 0. */
  int failed() {
    return failed.get();
  }

  @Override
  public void ended(int row, Set<String> given, Result result) {
    String word;
    String said = null;
    boolean ranInWorker = true;
    switch (result.outcome()) {
      case OK:
      case FAILED:
        word = Result.statusName(result.status());
        if (result.status() != 0) said = RunMessages.ended(entry, result.status());
        break;
      case STOPPED:
        word = BatchResults.Word.STOPPED.name();
        said = RunMessages.stopped(entry, result);
        break;
      case HOST_FAILED:
        word = BatchResults.Word.HOST_FAILED.name();
        said = result.failure();
        // A row that did not finish tells nothing of the names it would have read.
        ranInWorker = false;
        break;
      case CRASHED:
        // The crash's own line, among the row's, says what crashed; without
        // it, the worker's end does.
        word = BatchResults.Word.CRASHED.name();
        if (!hasCrashLine(result)) said = result.failure();
        ranInWorker = false;
        break;
      case TIMED_OUT:
        word = BatchResults.Word.TIMED_OUT.name();
        said = "the row ran longer than --row-timeout " + seconds(rowTimeout) + " and was ended";
        ranInWorker = false;
        break;
      default:
        word = BatchResults.Word.WORKER_FAILED.name();
        said = result.failure();
        ranInWorker = false;
    }
    if (said != null) sink.line(row, Console.PROGRAM + ": " + said);
    if (ranInWorker) {
      List<String> unused = result.record().unused();
      for (String name : given) {
        String upper = name.toUpperCase(Locale.ROOT);
        if (unused.contains(name)) {
          unread.add(upper);
        } else {
          used.add(upper);
        }
      }
    }
    IOException failure = null;
    if (!life.recording()) return;
    try {
      journal.append(row, word, result.record().stored());
    } catch (IOException e) {
      failure = e;
    } finally {
      life.recorded();
    }
    if (failure != null) {
      // Stopped outside the recording lock, whose write side the stop takes.
      life.stop(ExitStatus.HOST, "cannot write the batch's journal " + journal.file + ": "
          + Reason.of(failure));
      return;
    }
    if (!"0".equals(word)) failed.incrementAndGet();
    done.incrementAndGet();
  }

  /**
   * Warns of each column or common value that no row's task read, though a
   * row that finished was given it: most likely a misspelt name.
   */
  void warnUnused(BatchTable table, List<String[]> common) {
    if (done.get() == 0) return;
    for (String name : table.names()) {
      String upper = name.toUpperCase(Locale.ROOT);
      if (unread.contains(upper) && !used.contains(upper)) {
        Console.error("warning: column " + name + " of " + table.name()
            + " was not used: no row's " + entry + " read a parameter of that name");
      }
    }
    for (String[] value : common) {
      String upper = value[0].toUpperCase(Locale.ROOT);
      if (unread.contains(upper) && !used.contains(upper)) {
        Console.error("warning: " + value[0] + " was given but not used: no row's " + entry
            + " read a parameter of that name");
      }
    }
  }

  // Whether the row's lines hold the glue's own line of its crash.
  private static boolean hasCrashLine(Result result) {
    String start = Console.PROGRAM + ": task ";
    for (String line : result.lines()) {
      if (line.startsWith(start) && line.contains(", crashed")) return true;
    }
    return false;
  }

  private static String seconds(Duration duration) {
    if (duration == null) return "";
    double seconds = duration.toNanos() / 1e9;
    return (seconds == Math.rint(seconds) ? Long.toString((long) seconds)
        : Double.toString(seconds)) + " s";
  }
}
