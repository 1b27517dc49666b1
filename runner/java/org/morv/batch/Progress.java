package org.morv.batch;

import java.nio.file.Path;
import java.time.Duration;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.function.IntSupplier;

/**
 * A batch's progress: rows done of all, rate, time left and rows failed so
 * far. On a terminal a line below the messages, drawn again four times a
 * second; off a terminal (a cluster's log) a line on standard error at a
 * steady pace, the first once one pace has passed, so that a short batch
 * writes none. Also the batch's first line, which names its rows and its
 * journal.
 */
final class Progress {
  /** The pace of the progress lines off a terminal, where --progress does not set it. */
  static final Duration PACE = Duration.ofSeconds(60);
  private static final long TERMINAL_NANOS = TimeUnit.MILLISECONDS.toNanos(250);

  private final Thread thread;
  private final Runnable show;

  private Progress(Thread thread, Runnable show) {
    this.thread = thread;
    this.show = show;
  }

  /**
   * The batch's first line on standard error: its part (in a slice, and
   * where a job array's task got it from), its rows, its journal, and for a
   * resume how many rows an earlier run kept.
   *
   * @param slice the rows this run takes
   * @param part whether the run writes a part (a slice was given)
   * @param rows how many rows the whole table has
   * @param table the table's name, as given
   * @param journal the journal's file
   * @param temporary whether the journal is removed at the end (no -o FILE)
   * @param resumed the text of the resume ({@link #resumed}), or null
   * @return the line, without "morv-run: "
   */
  static String firstLine(Slice slice, boolean part, int rows, String table, Path journal,
      boolean temporary, String resumed) {
    String which = part
        ? "batch part " + slice.part() + " of " + slice.parts() + ": " + slice.rowsText(rows)
            + " of " + table + slice.origin()
        : "batch of " + rows + (rows == 1 ? " row" : " rows") + " of " + table;
    return which + "; journal " + journal + (temporary ? " (removed at the end)" : "")
        + (resumed == null ? "" : "; " + resumed) + slice.advice();
  }

  /**
   * What a resume says, in the first line and the messages file.
   *
   * @param kept the rows an earlier run finished, kept
   * @param total the rows this run takes
   * @return the text
   */
  static String resumed(int kept, int total) {
    return "resumed: " + kept + " of " + total + (total == 1 ? " row" : " rows")
        + " kept from an earlier run, " + (total - kept) + " to run";
  }

  /**
   * Starts showing the progress: a thread that draws or writes the line.
   *
   * @param sink where the line goes
   * @param pace --progress: the pace off a terminal, null for {@link #PACE}, zero for none
   * @param total the rows this run takes
   * @param kept the rows an earlier run finished, kept (a resume), counted as done
   * @param keptFailed those among them that did not end with status 0
   * @param done the rows this run recorded so far
   * @param failed those among them that did not end with status 0
   * @return the progress, to be stopped
   */
  static Progress start(MessageSink sink, Duration pace, int total, int kept, int keptFailed,
      IntSupplier done, IntSupplier failed) {
    boolean terminal = sink.terminal();
    Duration every = pace == null ? PACE : pace;
    if (every.isZero()) return new Progress(null, () -> { });
    long started = System.nanoTime();
    Runnable show = () -> {
      int count = done.getAsInt();
      double seconds = (System.nanoTime() - started) / 1e9;
      double rate = seconds > 0 ? count / seconds : 0;
      int left = total - kept - count;
      String text = String.format(Locale.ROOT, "%d of %d %s done, %.1f rows/s, %s left, %d failed",
          kept + count, total, total == 1 ? "row" : "rows", rate, left <= 0 ? "0:00" : rate > 0 ? duration(left / rate) : "?",
          keptFailed + failed.getAsInt());
      if (terminal) {
        sink.progress("morv-run: " + text);
      } else {
        sink.steady(text);
      }
    };
    long step = terminal ? TERMINAL_NANOS : every.toNanos();
    Thread thread = new Thread(() -> {
      // Each line at its time from the start, however long the one before took.
      // (a process stopped a while does not make up for the lines it missed).
      for (long next = started + step; ; next = Math.max(next + step, System.nanoTime())) {
        try {
          TimeUnit.NANOSECONDS.sleep(Math.max(0, next - System.nanoTime()));
        } catch (InterruptedException e) {
          return;
        }
        show.run();
      }
    }, "progress");
    thread.setDaemon(true);
    try {
      thread.start();
    } catch (RuntimeException | Error e) {
      // No thread to spare: the batch goes on without its progress line.
      return new Progress(null, () -> { });
    }
    // Only on a terminal is the line drawn a last time as the batch ends.
    return new Progress(thread, terminal ? show : () -> { });
  }

  /** Stops the line; on a terminal it is drawn a last time, with the counts at the end. */
  void stop() {
    if (thread == null) return;
    thread.interrupt();
    Batch.joinQuietly(thread);
    show.run();
  }

  private static String duration(double seconds) {
    long s = Math.round(seconds);
    return s >= 3600 ? String.format(Locale.ROOT, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60)
        : String.format(Locale.ROOT, "%d:%02d", s / 60, s % 60);
  }
}
