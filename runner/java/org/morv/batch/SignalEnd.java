package org.morv.batch;

import java.util.List;
import java.util.function.Supplier;
import org.morv.files.Console;
import org.morv.runner.ExitStatus;

/**
 * The end of a batch on SIGTERM, SIGINT or SIGHUP (a Slurm time limit,
 * Ctrl-C, a closed terminal), as the Java VM's shutdown hook: no more rows,
 * the workers ended, the table written with every finished row and the rest
 * NOT_RUN, then the process halts with exit status 15 (4 when the table
 * could not be written). The hook ends the process itself, so every other
 * thread of the batch that meets the shutdown waits for it ({@link #awaitHalt}).
 */
final class SignalEnd {
  private final BatchLife life;
  // Set once the batch can write its table; until then a signal ends it
  // with no table (none was read, or its journal is not made yet).
  private volatile MessageSink sink;
  private volatile FinalTable end;
  private volatile Supplier<List<Integer>> running;
  private volatile RowSender sender;
  private final Thread hook = new Thread(this::interrupted, "morv-batch-interrupted");

  private SignalEnd(BatchLife life) {
    this.life = life;
  }

  /**
   * The hook in place from the batch's first moment until {@link #leave()},
   * and the supervisor's signal pipe read (when there is one): the same end
   * for a signal sent to the Java VM and one the supervisor passes on,
   * whichever comes first.
   */
  static SignalEnd install(BatchLife life) {
    SignalEnd signalEnd = new SignalEnd(life);
    Runtime.getRuntime().addShutdownHook(signalEnd.hook);
    // Made now, while a thread can be made: a signal needs none then.
    SignalPipe.listen(signalEnd::interrupted);
    return signalEnd;
  }

  /** The batch's workers, once they start: a signal's end ends them. */
  void workers(RowSender sender) {
    this.sender = sender;
  }

  /** From now on a signal's end writes the batch's table, and names the rows running. */
  void ready(MessageSink sink, FinalTable end, Supplier<List<Integer>> running) {
    this.running = running;
    this.sink = sink;
    this.end = end;
  }

  /** Rows by their numbers, for a message: "row 7", "rows 7 and 12", "rows 3, 7 and 12". */
  static String rowsNamed(List<Integer> rows) {
    if (rows.size() == 1) return "row " + rows.get(0);
    StringBuilder text = new StringBuilder("rows ");
    for (int i = 0; i < rows.size(); i++) {
      if (i > 0) text.append(i == rows.size() - 1 ? " and " : ", ");
      text.append(rows.get(i));
    }
    return text.toString();
  }

  /** The hook out of the way of the batch's own end; false when it is running already. */
  boolean leave() {
    try {
      Runtime.getRuntime().removeShutdownHook(hook);
      return true;
    } catch (IllegalStateException e) {
      return false;
    }
  }

  /** Whether the process is ending (a signal): its hooks are running, ours among them. */
  static boolean underway() {
    Thread probe = new Thread(() -> { });
    try {
      Runtime.getRuntime().addShutdownHook(probe);
      Runtime.getRuntime().removeShutdownHook(probe);
      return false;
    } catch (IllegalStateException e) {
      return true;
    }
  }

  /**
   * Waits for the hook to end the process: never returns. For a thread that
   * finds the batch ending on a signal, whose table is the hook's to write.
   */
  static void awaitHalt() {
    while (true) {
      try {
        Thread.sleep(Long.MAX_VALUE);
      } catch (InterruptedException e) {
        // Waiting for the end.
      }
    }
  }

  private void interrupted() {
    if (!life.toEndingOnSignal()) {
      // A signal both sent to the VM and passed on by the supervisor: one end, the other waits.
      if (life.endingOnSignal()) awaitHalt();
      // The batch was finishing anyway: let it end, then leave with its status.
      Runtime.getRuntime().halt(life.awaitFinished().code);
    }
    FinalTable table = end;
    // Read before the workers are ended: the rows they run now.
    List<Integer> ran = table == null ? List.of() : running.get();
    RowSender workers = sender;
    if (workers != null) workers.endAll();
    if (table == null) {
      Console.error("interrupted by a signal before any row ran; run the batch again");
      Runtime.getRuntime().halt(ExitStatus.INTERRUPTED.code);
    }
    sink.progressDone();
    Console.error("interrupted by a signal" + (ran.isEmpty() ? "" : " while " + rowsNamed(ran)
        + " ran") + ": the rows not finished are NOT_RUN; run again with --resume to finish"
        + " them");
    table.noteRunning(ran);
    ExitStatus status = table.finish(true);
    Runtime.getRuntime().halt(status == ExitStatus.HOST ? status.code
        : ExitStatus.INTERRUPTED.code);
  }
}
