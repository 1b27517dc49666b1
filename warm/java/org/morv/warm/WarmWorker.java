package org.morv.warm;

import java.io.BufferedInputStream;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.TaskLoadException;
import org.morv.files.Console;
import org.morv.glue.TaskGlue;
import org.morv.runner.ExitStatus;
import org.morv.runner.Main;

/**
 * A warm server's worker: a Java VM that loads a task ahead of its runs,
 * then serves single runs of morv-run, one after another, each with its
 * caller's standard input, output and error and environment, through the
 * runner's own code, as a cold run would make it.
 *
 * <p>Started by the warm server as {@code morv-run --warm-worker TASK},
 * with its socket's descriptor in {@code MORV_WARM_LINK}. It retires (the
 * server ends it) after a run that ended the process's part of the task
 * (a STOP), that left a thread of the task's own running, that failed in
 * the host, that changed the current folder or umask, or that read its
 * standard input (what the Fortran library read ahead would be the next
 * caller's input).
 */
public final class WarmWorker {
  private WarmWorker() {}

  /**
   * Runs the worker until the server closes its link.
   *
   * @param args the task's path
   */
  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("morv-run: --warm-worker is started by the warm server, not by hand");
      System.exit(ExitStatus.USAGE.code);
    }
    try {
      CallerLink.load(System.getProperty("morv.warm.library", ""));
    } catch (UnsatisfiedLinkError e) {
      System.err.println("morv-run: cannot load the warm link: " + e.getMessage());
      System.exit(ExitStatus.LOAD.code);
    }
    warmUp(args[0]);
    Charset arguments = argumentCharset();
    // Loaded once per process, reports held or shown: a run that asks the
    // other way than the first is left to a cold run, before it begins.
    Boolean showing = null;
    try {
      CallerLink.ready(System.getProperty("morv.crash.log", ""),
          Integer.parseInt(System.getProperty("morv.crash.keep", "0")));
      for (byte[][] given; (given = CallerLink.next()) != null; ) {
        String[] command = new String[given.length];
        for (int i = 0; i < given.length; i++) command[i] = new String(given[i], arguments);
        boolean shows = Main.showsReports(command);
        if (showing != null && shows != showing) break;
        showing = shows;
        takeStreams();
        CallerLink.begun();
        int status = Main.exitStatus(command);
        System.out.flush();
        System.err.flush();
        boolean retire = status == ExitStatus.STOPPED.code || status == ExitStatus.HOST.code
            || TaskGlue.leftThreadRunning();
        CallerLink.done(status, retire);
      }
    } catch (IOException e) {
      System.err.println("morv-run: the warm worker ends: " + e.getMessage());
    }
    Runtime.getRuntime().halt(0);
  }

  // What a cold run loads before its task runs, loaded before the first run:
  // the native pieces and the task's shared object. What fails here fails
  // again in the run, which tells it as a cold run does.
  private static void warmUp(String task) {
    try {
      NativeLibraries natives = NativeLibraries.find();
      TaskGlue.open(natives.glue().toString(), natives.reportService().toString(),
          natives.library().toString(), natives.holdsReports());
      CallerLink.preload(task);
      TaskGlue.watchThreads();
    } catch (TaskLoadException | org.morv.glue.GlueLoadException | RuntimeException e) {
      // Told by the run.
    }
    // The runner's own path short of loading natives its way (which a
    // run's --reports decides): its command line, the values, the task's
    // checks and symbols.
    CallerLink.quiet(true);
    try {
      Main.warmUpSingleRun();
      Main.exitStatus(new String[] {"--list", task});
    } finally {
      CallerLink.quiet(false);
    }
  }

  // New streams over the caller's descriptors: nothing buffered for one
  // caller reaches another, and a caller's closed pipe is not the next one's.
  private static void takeStreams() {
    System.setIn(new BufferedInputStream(new FileInputStream(FileDescriptor.in)));
    System.setOut(new PrintStream(new FileOutputStream(FileDescriptor.out), true));
    System.setErr(new PrintStream(new FileOutputStream(FileDescriptor.err), true));
    Console.forgetFailures();
  }

  // As the Java launcher decodes a command line's bytes.
  private static Charset argumentCharset() {
    try {
      return Charset.forName(System.getProperty("sun.jnu.encoding", "UTF-8"));
    } catch (IllegalArgumentException e) {
      return StandardCharsets.UTF_8;
    }
  }
}
