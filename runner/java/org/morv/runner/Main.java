package org.morv.runner;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.morv.batch.Batch;
import org.morv.batch.BatchMerge;
import org.morv.batch.OutputLock;
import org.morv.embedding.ProcessLimits;
import org.morv.embedding.TaskLoadException;
import org.morv.files.Console;
import org.morv.files.UsageException;
import org.morv.glue.ElfFile;
import org.morv.glue.TaskGlue;

/**
 * morv-run's main class: reads the command line and hands it to what it
 * asks for (a single run, a batch, a merge, a task's entries, the help or
 * the version). The launcher also asks it, under --gdb, for the symbols of
 * an entry, so that gdb stops where the glue calls in.
 */
public final class Main {
  // The launcher's question before gdb starts: the entry's symbols, one a line.
  private static final String ENTRY_SYMBOLS = "--entry-symbols";

  private Main() {}

  /**
   * Runs morv-run, and exits with the status that tells how it went.
   *
   * @param args the command line
   */
  public static void main(String[] args) {
    System.exit(exitStatus(args));
  }

  /**
   * Runs morv-run in this process as {@link #main} does, but returns the
   * exit status instead of exiting: for a process that serves one command
   * line after another (a warm run's worker).
   *
   * @param args the command line
   * @return the exit status that tells how it went
   */
  public static int exitStatus(String[] args) {
    if (args.length == 1 && args[0].equals(WarmUp.FLAG)) return WarmUp.run();
    if (args.length == 2 && args[0].equals(ENTRY_SYMBOLS)) {
      for (String symbol : TaskGlue.entrySymbols(args[1])) Console.OUT.line(symbol);
      return ExitStatus.afterOutput(ExitStatus.OK).code;
    }
    Crashes.keepFolderPrivate();
    // What escapes another thread is told in one line, never as a stack trace.
    Thread.setDefaultUncaughtExceptionHandler((thread, e) -> {
      String limit = ProcessLimits.explain(e);
      Console.error((limit != null ? limit : "internal error: " + e) + " (in the thread "
          + thread.getName() + ")");
    });
    try {
      return run(args).code;
    } catch (RuntimeException | Error e) {
      // A limit of the process (a thread, a file) is told as such; no stack trace either way.
      String limit = ProcessLimits.explain(e);
      Console.error(limit != null ? limit : "internal error: " + e);
      return ExitStatus.HOST.code;
    }
  }

  /**
   * Loads what a single run does in Java and runs it once, without a task
   * and without a word on standard output or error: for a process that
   * serves single runs later, each of which then costs only its own work.
   */
  public static void warmUpSingleRun() {
    try {
      WarmUp.singleRun();
    } catch (UsageException | ReflectiveOperationException | ElfFile.Malformed | IOException
        | RuntimeException e) {
      // A run meets the same, and tells it.
    }
  }

  /**
   * Whether a command line asks for each report as it is made ({@code
   * --reports}), as its run reads it: morv's native libraries are loaded
   * once per process, holding reports or showing them, so a process that
   * serves one command line after another must know before it takes one.
   *
   * @param args the command line
   * @return true for {@code --reports}; false otherwise, a command line that
   *     is refused (and loads nothing) included
   */
  public static boolean showsReports(String[] args) {
    try {
      return CommandLine.parse(args).showReports();
    } catch (UsageException | RuntimeException e) {
      return false;
    }
  }

  // No switch over the mode: its map would be one more class for every run to load.
  static ExitStatus run(String[] args) {
    try {
      Arguments.check(args);
      Request request = CommandLine.parse(args);
      Request.Mode mode = request.mode();
      if (mode == Request.Mode.HELP) {
        Console.OUT.print(Usage.text());
        return ExitStatus.afterOutput(ExitStatus.OK);
      }
      if (mode == Request.Mode.VERSION) {
        Console.OUT.print(Version.text());
        return ExitStatus.afterOutput(ExitStatus.OK);
      }
      if (mode == Request.Mode.LIST) return EntryList.print(request.task());
      request = Outputs.check(request);
      // A batch writing the same FILE is its only writer until it ends.
      if (mode != Request.Mode.BATCH) OutputLock.refuseIfTaken(request.results());
      if (mode == Request.Mode.MERGE) return BatchMerge.run(request.parts(), request.results(),
          request.tables().analysis());
      if (mode == Request.Mode.BATCH) return batch(request);
      return SingleRun.run(request);
    } catch (UsageException e) {
      Console.error(e.getMessage());
      // A file that could not be opened for a limit of the process: not the command line's fault.
      if (ProcessLimits.told(e.getMessage())) return ExitStatus.HOST;
      Console.ERR.line("Try 'morv-run --help'.");
      return ExitStatus.USAGE;
    }
  }

  private static ExitStatus batch(Request request) throws UsageException {
    List<String[]> common = new ArrayList<>();
    for (GivenValues.Given given : GivenValues.of(request)) {
      common.add(new String[] {given.name(), given.value()});
    }
    String taskPath;
    try {
      taskPath = TaskCheck.path(request.task());
    } catch (TaskLoadException e) {
      Console.error(e.getMessage());
      if (request.results() != null) request.results().removeStale();
      return ExitStatus.LOAD;
    }
    return Batch.run(request, common, request.results(), taskPath);
  }
}
