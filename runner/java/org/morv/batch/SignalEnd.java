package org.morv.batch;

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
  private final MessageSink sink;
  private final FinalTable end;
  private final Thread hook = new Thread(this::interrupted, "morv-batch-interrupted");

  private SignalEnd(BatchLife life, MessageSink sink, FinalTable end) {
    this.life = life;
    this.sink = sink;
    this.end = end;
  }

  /** The hook in place, from now until {@link #leave()}. */
  static SignalEnd install(BatchLife life, MessageSink sink, FinalTable end) {
    SignalEnd signalEnd = new SignalEnd(life, sink, end);
    Runtime.getRuntime().addShutdownHook(signalEnd.hook);
    return signalEnd;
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
      // The batch was finishing anyway: let it end, then leave with its status.
      Runtime.getRuntime().halt(life.awaitFinished().code);
    }
    RowSender.endAll();
    sink.progressDone();
    Console.error("interrupted by a signal: the rows not finished are NOT_RUN; run again with"
        + " --resume to finish them");
    ExitStatus status = end.finish(true);
    Runtime.getRuntime().halt(status == ExitStatus.HOST ? status.code
        : ExitStatus.INTERRUPTED.code);
  }
}
