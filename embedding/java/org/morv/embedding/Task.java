package org.morv.embedding;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.Consumer;
import org.morv.glue.GlueLoadException;
import org.morv.glue.TaskGlue;
import org.morv.glue.TaskStoppedException;
import org.morv.host.Msg;

/**
 * A Fortran task, {@code SUBROUTINE name(STATUS)} in a shared object,
 * loaded once and run as often as wanted, with parameter values given as
 * Java values:
 *
 * <pre>{@code
 * Task stats = Task.load(Path.of("stats.so"), "STATS");
 * Result result = stats.run(Map.of("DATA", new double[] {10.1, 9.9, 10.3}, "CLIP", Value.NULL));
 * if (result.ok()) System.out.println(result.value("MEAN"));
 * else System.err.println("STATS ended with " + result.statusName());
 * }</pre>
 *
 * <p>Runs may come from any thread, and from many at once: they are made
 * one at a time, process-wide, as the library's state is one per process; a
 * run asked for while another is under way waits for it. A task runs on the
 * thread that asks for the run, with that thread's stack: a task with large
 * local arrays wants a thread made with a large stack size (or {@code -Xss}).
 * A task's {@code SAVE} and {@code COMMON} data stay from run to run, as
 * the shared object stays loaded.
 *
 * <p>A run's reports are held and go to standard error only when the run
 * ends badly (with a status that is not 0), as in {@code morv-run}; with
 * {@link NativeLibraries#showingReports()} each goes as it is made.
 *
 * <p>A run in this process shares the process's fate. A task that ends the
 * process ({@code STOP}, {@code ERROR STOP}, {@code CALL EXIT}) ends its run
 * instead, and the process goes on ({@link Result#stopped()}). A task that
 * crashes (SIGSEGV and the like) ends the whole Java VM, which writes a
 * crash log ({@code hs_err_pid*.log}, in the current folder unless {@code
 * -XX:ErrorFile} says otherwise). A task that hangs holds its thread, and
 * every other run waits for it, for ever: an interrupt does not reach
 * native code. {@link TaskPool} runs the same tasks in worker processes,
 * where a crash, a STOP or a hang costs one run, and runs them in parallel.
 */
public final class Task {
  private static NativeLibraries opened;
  private static SharedObject morvLibrary;
  // No lambdas on a run's path: their first bootstrap costs a single run
  // of morv-run a noticeable part of its start.
  private static final ThreadLocal<Boolean> RUNNING = new ThreadLocal<>();

  private final Path library;
  private final String entry;
  // The glue's lookup of the entry, made once: a pool's worker runs it again and again.
  private final String[] symbols;

  private Task(Path library, String entry) {
    this.library = library;
    this.entry = entry;
    this.symbols = TaskGlue.entrySymbols(entry);
  }

  /**
   * Loads a task with morv's native libraries as {@link NativeLibraries#find()}
   * finds them, or those already loaded by an earlier {@code load}.
   *
   * @param library the task's shared object
   * @param entry the subroutine's Fortran name, in any case ({@code STATS}
   *     or {@code stats}; the symbol is {@code stats_}, or {@code my_task__}
   *     for a g77-built {@code MY_TASK})
   * @return the task, ready to run
   * @throws TaskLoadException when the native libraries can't be found or
   *     loaded, when the file is not a shared object of this Java VM's word
   *     size, when it lacks the entry, or when it calls a routine that
   *     libmorv.so does not have
   * @throws IllegalArgumentException when the entry is not a Fortran name
   */
  public static Task load(Path library, String entry) throws TaskLoadException {
    NativeLibraries natives;
    synchronized (Task.class) {
      natives = opened;
    }
    return load(library, entry, natives != null ? natives : NativeLibraries.find());
  }

  /**
   * Loads a task with the native libraries named; they are loaded once per
   * process, so every load in a process must name the same ones.
   *
   * @param library the task's shared object
   * @param entry the subroutine's Fortran name, in any case
   * @param natives morv's native libraries
   * @return the task, ready to run
   * @throws TaskLoadException as {@link #load(Path, String)}
   * @throws IllegalArgumentException when the entry is not a Fortran name
   * @throws IllegalStateException when other native libraries were loaded before
   */
  public static Task load(Path library, String entry, NativeLibraries natives)
      throws TaskLoadException {
    Names.requireEntry(entry);
    SharedObject morv = open(natives);
    Path path = library.toAbsolutePath().normalize();
    TaskFile.requireFile(path.toFile(), path.toString());
    SharedObject task = SharedObject.read(path);
    check(task, path, entry, morv);
    return new Task(path, entry);
  }

  /**
   * Runs the task once with the values given; every other parameter it asks
   * for is made then, without a value, so that its dynamic default serves.
   * A value is a {@code String}, {@code Integer} or {@code Long} (within 32
   * bits), {@code Double}, {@code Float} or {@code Boolean}, an array {@code
   * String[]}, {@code int[]}, {@code long[]}, {@code double[]}, {@code
   * float[]} or {@code boolean[]}, or {@link Value#NULL} or {@link
   * Value#ABORT}. The host converts on reading, as for a command line: a
   * {@code String} reads as a number when it holds one, and as an array of
   * its comma-separated elements.
   *
   * @param values the parameters given, by name (a Fortran name, matched in
   *     any case); the map is read once, before the run
   * @return what the run did; a host exception that the task's last call
   *     left pending ends it as {@code HOST_FAILED}, with the values stored
   *     until then
   * @throws IllegalArgumentException when a name is not a Fortran name or is
   *     given twice, or a value is of another type (nothing is run then)
   * @throws IllegalStateException when the shared object could not be loaded
   *     after all (a library it needs is missing), or when called from
   *     inside a run on the same thread
   */
  public Result run(Map<String, ?> values) {
    return run(values, null);
  }

  /**
   * Runs the task once, as {@link #run(Map)}, and gives each message line to
   * {@code lines} as the task sends it, on the thread of the run: the sink
   * sees every line, while the result keeps only its bounded part of them
   * ({@link Result#linesLeftOut()}).
   *
   * @param values the parameters given, by name
   * @param lines receives each message line as it is sent, or null
   * @return what the run did
   * @throws IllegalArgumentException as {@link #run(Map)}
   * @throws IllegalStateException as {@link #run(Map)}
   */
  public Result run(Map<String, ?> values, Consumer<String> lines) {
    EmbeddedParameterList parameters = EmbeddedParameterList.of(values);
    // The host's Msg would keep every line: the run keeps its bounded part.
    RunLines sent = new RunLines();
    Msg messages = new Msg() {
      @Override
      public void out(String line) {
        sent.add(line);
        if (lines != null) lines.accept(line);
      }
    };
    if (Boolean.TRUE.equals(RUNNING.get())) {
      throw new IllegalStateException("a task can't be run from inside a run on the same thread");
    }
    Result.Outcome outcome = Result.Outcome.OK;
    int status = 0;
    int stopCode = 0;
    String failure = null;
    RunReports reports = new RunReports();
    RUNNING.set(true);
    try {
      status = TaskGlue.run(library.toString(), entry, symbols, parameters, messages, reports);
    } catch (TaskStoppedException stop) {
      outcome = Result.Outcome.STOPPED;
      stopCode = stop.exitCode();
      failure = TaskStoppedException.how(stop.byExit());
    } catch (GlueLoadException e) {
      throw new IllegalStateException(e.getMessage(), e);
    } catch (RuntimeException | Error e) {
      // An exception the task's last host call left pending: the values
      // stored until then are kept.
      outcome = Result.Outcome.HOST_FAILED;
      failure = "the host raised " + e + " while " + entry.toUpperCase(Locale.ROOT) + " ran";
    } finally {
      RUNNING.set(false);
    }
    return Result.of(status, outcome, stopCode, failure, sent.kept(), sent,
        parameters.storedValues(), parameters.record(), reports.kept(), parameters.refusals());
  }

  /**
   * Runs the task once without values given.
   *
   * @return what the run did
   * @see #run(Map)
   */
  public Result run() {
    return run(Map.of());
  }

  /**
   * The task's shared object.
   *
   * @return its absolute path
   */
  public Path library() {
    return library;
  }

  /**
   * The subroutine's name, as given to {@link #load(Path, String) load}.
   *
   * @return the entry's Fortran name
   */
  public String entry() {
    return entry;
  }

  /** The entry and the shared object, for a message. */
  @Override
  public String toString() {
    return entry.toUpperCase(Locale.ROOT) + " in " + library;
  }

  // Loads the native libraries once; gives libmorv.so's symbols.
  private static synchronized SharedObject open(NativeLibraries natives) throws TaskLoadException {
    if (opened != null) {
      if (!opened.equals(natives)) {
        throw new IllegalStateException("morv's native libraries are loaded once per process,"
            + " and were loaded as " + opened + ", not as " + natives);
      }
      return morvLibrary;
    }
    try {
      TaskGlue.open(natives.glue().toString(), natives.reportService().toString(),
          natives.library().toString(), natives.holdsReports());
    } catch (GlueLoadException e) {
      throw new TaskLoadException(e.getMessage());
    }
    morvLibrary = SharedObject.read(natives.library());
    opened = natives;
    return morvLibrary;
  }

  // What the glue's dlopen and dlsym would find, told before the first run.
  private static void check(SharedObject task, Path path, String entry, SharedObject morv)
      throws TaskLoadException {
    int vmBits = TaskFile.javaWordSize();
    if (task.bits() != vmBits) {
      throw new TaskLoadException(path + " is a " + task.bits() + "-bit task and this Java VM is "
          + vmBits + "-bit: run it in a " + task.bits() + "-bit VM, with a morv built for it");
    }
    if (!task.hasSymbolTable()) return;
    String[] symbols = TaskGlue.entrySymbols(entry);
    boolean defined = false;
    for (String symbol : symbols) defined |= task.defines(symbol);
    if (!defined) throw new TaskLoadException(noEntry(path, entry, task));
    Set<String> missing = new TreeSet<>();
    for (String symbol : task.needed()) {
      if (symbol.startsWith("morv_") && !morv.defines(symbol)) missing.add(symbol);
    }
    if (!missing.isEmpty()) {
      List<String> routines = new ArrayList<>();
      for (String symbol : morv.defined()) {
        if (symbol.startsWith("morv_") && symbol.endsWith("_")) routines.add(symbol);
      }
      String calls = path + " calls " + String.join(", ", missing)
          + ", which the morv library does not have";
      boolean secondUnderscore = false;
      List<String> meant = new ArrayList<>();
      for (String symbol : missing) {
        String name = symbol.replaceAll("_+$", "");
        if (symbol.endsWith("__") && morv.defines(name + "_")) {
          secondUnderscore = true;
          continue;
        }
        // The routine meant: the nearest the library has, by its Fortran name.
        String nearest = Names.closest(name, stripped(routines));
        if (nearest != null) {
          meant.add(name.toUpperCase(Locale.ROOT) + ": " + nearest.toUpperCase(Locale.ROOT)
              + " is meant?");
        }
      }
      if (secondUnderscore) {
        throw new TaskLoadException(calls + ": names " + Names.SECOND_UNDERSCORE);
      }
      throw new TaskLoadException(calls + (meant.isEmpty() ? "" : " (" + String.join("; ", meant)
          + ")"));
    }
  }

  private static List<String> stripped(List<String> symbols) {
    List<String> names = new ArrayList<>(symbols.size());
    for (String symbol : symbols) names.add(symbol.replaceAll("_+$", ""));
    return names;
  }

  // Why a task has no entry of that name: a procedure of a module (which
  // has no external name to call), or the subroutines it does have.
  static String noEntry(Path path, String entry, SharedObject task) {
    String upper = entry.toUpperCase(Locale.ROOT);
    String inModule = "_MOD_" + entry.toLowerCase(Locale.ROOT);
    for (String symbol : task.functions()) {
      if (symbol.startsWith("__") && symbol.endsWith(inModule)) {
        String module = symbol.substring(2, symbol.length() - inModule.length());
        return path + " has no entry " + upper + ": " + upper + " is a procedure of the module "
            + module.toUpperCase(Locale.ROOT) + " (symbol " + symbol + "), which has no name that"
            + " a caller outside Fortran can use; make it an external subroutine: put SUBROUTINE "
            + upper + "(STATUS) after END MODULE " + module.toUpperCase(Locale.ROOT)
            + ", with USE " + module.toUpperCase(Locale.ROOT) + " inside it where it needs the"
            + " module";
      }
    }
    List<String> entries = task.fortranEntries();
    return path + " has no entry " + upper + "; " + (entries.isEmpty()
        ? "it defines no Fortran subroutine" : "its entries are " + String.join(", ", entries));
  }

}
