package org.morv.glue;

import java.util.Locale;
import java.util.concurrent.locks.ReentrantLock;
import org.morv.host.Msg;
import org.morv.host.ParameterList;

/**
 * The host's native glue: runs one Fortran task, a subroutine
 * {@code SUBROUTINE name(STATUS)} in a shared object, against a parameter
 * list and a message object, within one native call.
 *
 * <p>Any thread may call {@link #run run}, and many may call it at once:
 * the library's activation state is one per process, so runs are made one
 * at a time, and a run asked for while another is under way waits for it
 * to end. A task runs on the thread that asked for it, with that thread's
 * stack.
 */
public final class TaskGlue {
  private static volatile boolean opened;
  // Process-wide: the glue library, and with it the library's state, can
  // belong to one class loader only.
  private static final ReentrantLock RUN_LOCK = new ReentrantLock();

  private TaskGlue() {}

  /**
   * Where the glue hands the reports of a run, once it has ended, when the
   * report service keeps them (the console service does; another may not,
   * and then none come).
   */
  public interface Reports {
    /**
     * One report of the run, in the order made.
     *
     * @param identifier the report's identifier, in the bytes the library gave
     * @param status the status at the call
     * @param text its text with its tokens expanded, in the bytes the
     *     library gave (UTF-8 as a rule, not checked)
     * @param shown whether the service printed it: false for one held by a
     *     run whose final status was 0, and for one made inside a probe
     *     ({@code MORV_GREF}), whose answer replaces its reports
     */
    void report(byte[] identifier, int status, byte[] text, boolean shown);
  }

  /**
   * Loads the glue library, then the report service and libmorv.so, in that
   * order, once per process; a later call only sets {@code holdReports}
   * for the runs after it.
   *
   * @param glueLibrary path of the glue library, {@code libmorv-glue.so}
   * @param reportService path of the error-report service that libmorv.so
   *     reports to, such as {@code libmorv-report-console.so}
   * @param morvLibrary path of {@code libmorv.so}
   * @param holdReports with a console report service: hold the reports of
   *     each run and print them only when it ends with a status that is not 0
   * @throws GlueLoadException when one of the three can't be loaded
   */
  public static synchronized void open(String glueLibrary, String reportService, String morvLibrary,
      boolean holdReports) throws GlueLoadException {
    if (opened) {
      openLibraries(reportService, morvLibrary, holdReports);
      return;
    }
    try {
      System.load(glueLibrary);
    } catch (UnsatisfiedLinkError e) {
      throw new GlueLoadException("cannot load the host glue " + glueLibrary + ": " + e.getMessage());
    }
    openLibraries(reportService, morvLibrary, holdReports);
    opened = true;
  }

  /**
   * Activates the library, calls the task's entry and deactivates, all in
   * one native call on the calling thread; waits first while a run on
   * another thread is under way.
   *
   * @param taskLibrary path of the task's shared object; it stays loaded
   * @param entry the Fortran name of the subroutine, in any case
   * @param parameters the run's parameters, which the task reads and stores to
   * @param messages where the task's message lines go
   * @return the task's final status: 0 when it ended well
   * @throws GlueLoadException when the task's shared object or its entry
   *     can't be loaded
   * @throws TaskStoppedException when the task ended the process (STOP)
   * @throws IllegalStateException when {@link #open open} was not called,
   *     or when called from inside a run on the same thread (a host object
   *     that starts a run while answering the task)
   */
  public static int run(String taskLibrary, String entry, ParameterList parameters, Msg messages)
      throws GlueLoadException {
    return run(taskLibrary, entry, entrySymbols(entry), parameters, messages);
  }

  /**
   * Runs the task as {@link #run(String, String, ParameterList, Msg)} does,
   * its entry found by symbols already made by {@link #entrySymbols}, for a
   * caller that runs the same entry again and again.
   *
   * @param taskLibrary path of the task's shared object; it stays loaded
   * @param entry the Fortran name of the subroutine, in any case
   * @param symbols {@code entrySymbols(entry)}
   * @param parameters the run's parameters, which the task reads and stores to
   * @param messages where the task's message lines go
   * @return the task's final status: 0 when it ended well
   * @throws GlueLoadException as {@link #run(String, String, ParameterList, Msg)}
   */
  public static int run(String taskLibrary, String entry, String[] symbols, ParameterList parameters,
      Msg messages) throws GlueLoadException {
    return run(taskLibrary, entry, symbols, parameters, messages, null);
  }

  /**
   * Runs the task as {@link #run(String, String, String[], ParameterList,
   * Msg)} does, and hands its reports to {@code reports} as it ends, on the
   * calling thread, also when it stopped or its host failed.
   *
   * @param taskLibrary path of the task's shared object; it stays loaded
   * @param entry the Fortran name of the subroutine, in any case
   * @param symbols {@code entrySymbols(entry)}
   * @param parameters the run's parameters, which the task reads and stores to
   * @param messages where the task's message lines go
   * @param reports where the run's reports go, or null
   * @return the task's final status: 0 when it ended well
   * @throws GlueLoadException as {@link #run(String, String, ParameterList, Msg)}
   */
  public static int run(String taskLibrary, String entry, String[] symbols, ParameterList parameters,
      Msg messages, Reports reports) throws GlueLoadException {
    if (!opened) throw new IllegalStateException("TaskGlue.open was not called");
    // A run inside a run would activate the library over its own state.
    if (RUN_LOCK.isHeldByCurrentThread()) {
      throw new IllegalStateException("a task can't be run from inside a run on the same thread");
    }
    RUN_LOCK.lock();
    try {
      return runTask(taskLibrary, entry, symbols, parameters, messages, reports);
    } finally {
      RUN_LOCK.unlock();
    }
  }

  /**
   * The symbols the glue looks an entry up by, in that order: GNU Fortran's
   * name of a subroutine, in lower case with one trailing underscore, then,
   * for a name that holds an underscore, g77's with a second one. The one
   * place of the rule: the glue's lookup, the embedding API's check of a
   * task and the breakpoints of morv-run --gdb all take it from here.
   *
   * @param entry the subroutine's Fortran name, in any case
   * @return its symbols: {@code stats_} for {@code STATS}; {@code my_task_}
   *     and {@code my_task__} for {@code MY_TASK}
   */
  public static String[] entrySymbols(String entry) {
    String symbol = entry.toLowerCase(Locale.ROOT) + "_";
    return entry.indexOf('_') < 0 ? new String[] {symbol} : new String[] {symbol, symbol + "_"};
  }

  /**
   * The Fortran name of a subroutine that gfortran named {@code symbol}:
   * the first of {@link #entrySymbols} read back. g77's second underscore
   * is not read back: {@code my_task__} could be gfortran's {@code MY_TASK_}.
   *
   * @param symbol a function's symbol
   * @return the name in capitals, or null for a symbol that is not such a name
   */
  public static String entryOf(String symbol) {
    if (symbol.length() <= 1 || !symbol.endsWith("_") || symbol.endsWith("__") || symbol.startsWith("_")) {
      return null;
    }
    return symbol.substring(0, symbol.length() - 1).toUpperCase(Locale.ROOT);
  }

  /**
   * Where this process's Java VM writes its crash log, for {@link
   * #reportCrashes}: as morv-run's launcher gave it to {@code -XX:ErrorFile}
   * (the system property {@code morv.crash.log}; empty when it keeps none),
   * else the Java VM's own default, in the current folder.
   *
   * @return the path, {@code %p} standing for the process id; empty for no log
   */
  public static String crashLog() {
    String log = System.getProperty("morv.crash.log");
    if (log != null) return log;
    return System.getProperty("morv.crash.dir", ".") + "/" + BuildInfo.CRASH_LOG_NAME;
  }

  /**
   * From now on, a task that crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL or an
   * abort) ends the process after one line on standard error that names
   * the task, the entry, the signal, the frame and the JVM's crash log,
   * once the JVM has written it (the line names a log only when it is
   * there). The log is made readable by its owner only, and the JVM's crash
   * summary is kept off standard output. The fault signals are caught only
   * when the JDK's libjsig is preloaded (as morv-run does); without it a
   * fault is told by the crash log the JVM wrote, without the signal's
   * name. Call after {@link #open}; a later call replaces the settings.
   *
   * <p>In a process that morv-run's launcher started, whose crash folder
   * holds nothing but crash logs, the system property
   * {@code morv.crash.keep} says how many logs it keeps: after a crash the
   * folder of {@code crashLog} keeps only its newest files named as
   * {@code crashLog} is, any process id in place of {@code %p}. Without it
   * old logs are left alone.
   *
   * @param program the name the line starts with, such as {@code morv-run}
   * @param crashLog where the JVM writes its crash log: the path given to
   *     {@code -XX:ErrorFile}, where {@code %p} stands for the process id;
   *     null or empty when no log is to be kept, and the process then ends
   *     without one
   * @param removeOnCrash a file to delete when the task crashes (a results
   *     file that must not look like this run's), or null
   * @param exitStatus the process's exit status once the JVM has written
   *     its crash log
   */
  public static synchronized void reportCrashes(String program, String crashLog,
      String removeOnCrash, int exitStatus) {
    if (!opened) throw new IllegalStateException("TaskGlue.open was not called");
    int keep = Math.max(0, Integer.getInteger("morv.crash.keep", 0));
    reportCrashesNative(program, crashLog == null ? "" : crashLog,
        removeOnCrash == null ? "" : removeOnCrash, exitStatus, keep);
  }

  /**
   * Whether a report the library made now would be kept, for the caller to
   * see when the run fails: false inside a probe ({@code MORV_GREF}), whose
   * reports its answer replaces. True when the report service cannot tell,
   * and before {@link #open open}.
   *
   * @return whether a report made now is kept
   */
  public static boolean reportsKept() {
    return !opened || reportsKeptNative();
  }

  /**
   * From now on each run notes whether it left a thread of the task's own
   * running ({@link #leftThreadRunning}): for a process that runs one run
   * after another and must keep their output apart. It costs each run a
   * system call, so a process that does not ask does without it.
   */
  public static void watchThreads() {
    if (!opened) throw new IllegalStateException("TaskGlue.open was not called");
    watchThreadsNative();
  }

  /**
   * Whether the last run on this process left a thread of the task's own
   * running: one that began during the run, named as the running thread is
   * (a thread takes its creator's name; the Java VM names its own). What it
   * writes later would fall inside another run's output. False before the
   * first run, and unless {@link #watchThreads} was called.
   *
   * @return whether the last run left such a thread
   */
  public static boolean leftThreadRunning() {
    return opened && leftThreadRunningNative();
  }

  private static native boolean reportsKeptNative();

  private static native void watchThreadsNative();

  private static native boolean leftThreadRunningNative();

  private static native void openLibraries(String reportService, String morvLibrary,
      boolean holdReports) throws GlueLoadException;

  private static native int runTask(String taskLibrary, String entry, String[] symbols,
      ParameterList parameters, Msg messages, Reports reports) throws GlueLoadException;

  private static native void reportCrashesNative(String program, String crashLog,
      String removeOnCrash, int exitStatus, int keepLogs);
}
