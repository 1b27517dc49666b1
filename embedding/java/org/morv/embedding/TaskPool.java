package org.morv.embedding;

import java.nio.file.Path;
import java.time.Duration;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.RejectedExecutionException;
import java.util.function.Consumer;
import org.morv.pool.Pool;
import org.morv.pool.PoolOptions;

/**
 * A Fortran task run in worker processes: each worker is a Java VM of the
 * task's word size that has the task loaded and runs it as {@link Task}
 * does, one run at a time; the pool gives each run to a free worker, so
 * that runs from many threads go on in parallel.
 *
 * <pre>{@code
 * try (TaskPool pool = TaskPool.start(Path.of("stats.so"), "STATS", 4)) {  // 4 workers
 *   Result r = pool.run(Map.of("DATA", data));                            // any thread; blocks
 *   Result t = pool.run(Map.of("DATA", data), Duration.ofSeconds(5));     // by a deadline
 *   CompletableFuture<Result> f = pool.submit(Map.of("DATA", data));
 * }
 * }</pre>
 *
 * <p>A worker keeps the task at arm's length. A run that crashes its worker
 * ({@link Result#crashed()}), ends it with {@code STOP} ({@link
 * Result#stopped()}), passes its timeout ({@link Result#timedOut()}) or
 * loses it to anything else, such as a kill from outside ({@link
 * Result#workerFailed()}), gives a {@link Result} like any other, and a new
 * worker takes the next run. A crashed worker's crash log goes where {@code
 * morv-run} puts its own ({@code MORV_CRASH_DIR}, see its manual).
 *
 * <p>Values, statuses, message lines and stored values are those of {@link
 * Task#run(Map)}; values cross to the worker and back exactly. What differs:
 * state that a task keeps in {@code SAVE} or {@code COMMON} lives in each
 * worker, so one run sees what an earlier run on the same worker left, and
 * not what runs on other workers did ({@link Options#fresh} gives every run
 * a new worker). Each run's lines (the task's own output, its message
 * lines, the reports shown and a crash's line) come with its {@code Result},
 * in the order the task made them, within a bound ({@link Result#lines()}),
 * and may all go to a sink as they are made. Reports are held, and shown only for a run that
 * ends badly, unless {@link Options#showingReports} says otherwise.
 *
 * <p>Runs take a worker in the order they were asked for, by {@code run}
 * and {@code submit} alike, from any thread: a caller waits in a {@code
 * java.util.concurrent} lock, never in a monitor, so a virtual thread parks
 * without pinning its carrier. {@code submit} starts no thread per run: the
 * pool serves submitted runs on threads of its own, one per worker at most,
 * ended when idle. {@link Options#waiting} bounds the runs that wait for a
 * worker; past it, {@code run} and {@code submit} throw {@link
 * RejectedExecutionException} at once.
 *
 * <p>A timeout is a deadline from the call: it covers the wait for a worker
 * and the run itself. A run with no worker free by then never begins, and
 * is {@link Result#timedOut()} with no lines; one under way then has its
 * worker ended, and is timed out too.
 *
 * <p>Workers never outlive the pool's process: each ends as soon as its
 * connection to the pool goes, whatever ended the pool (a kill included).
 * {@link #close()} ends them all at once.
 *
 * <p>Workers are started through {@code morv-run}: the one {@link
 * Options#launcher} names, else the one the system property {@code
 * morv.launcher} names (as {@code morv-run} sets it for its own batches),
 * else the one of the install that this API's jar belongs to, of the task's
 * word size (the prefix's {@code lib/<triplet>/morv/morv-run}, as the
 * prefix's {@code bin/morv-run} picks it, so that a 64-bit host runs 32-bit
 * tasks where both are installed), else a build tree's {@code bin/morv-run}
 * beside the jar's folder.
 */
public final class TaskPool implements AutoCloseable {
  /** How a pool's workers are made; each setter gives a new set of options. */
  public static final class Options {
    private final PoolOptions options;

    private Options(PoolOptions options) {
      this.options = options;
    }

    /**
     * One worker, kept from run to run, with this process's environment
     * and working folder.
     *
     * @return the default options
     */
    public static Options defaults() {
      return new Options(PoolOptions.defaults());
    }

    /**
     * The number of worker processes, and so of runs at once.
     *
     * @param count at least 1
     * @return these options with that count
     */
    public Options workers(int count) {
      return new Options(options.workers(count));
    }

    /**
     * Whether every run gets a new worker, so that no run sees the {@code
     * SAVE} or {@code COMMON} data of another (at the cost of a Java VM's
     * start per run).
     *
     * @param fresh true for a new worker per run
     * @return these options with that choice
     */
    public Options fresh(boolean fresh) {
      return new Options(options.fresh(fresh));
    }

    /**
     * The workers' Java VM options (given to {@code morv-run} as {@code
     * MORV_JAVA_OPTIONS}, after its own); without them, this process's
     * {@code MORV_JAVA_OPTIONS} serves.
     *
     * @param javaOptions such as {@code -Xmx256m}
     * @return these options with those
     */
    public Options javaOptions(List<String> javaOptions) {
      return new Options(options.javaOptions(javaOptions));
    }

    /**
     * Variables set in the workers' environment, over this process's own.
     *
     * @param variables by name
     * @return these options with those
     */
    public Options environment(Map<String, String> variables) {
      return new Options(options.environment(variables));
    }

    /**
     * The workers' working folder (where a task's relative file names lead).
     *
     * @param folder an existing folder
     * @return these options with that folder
     */
    public Options directory(Path folder) {
      return new Options(options.directory(folder));
    }

    /**
     * The {@code morv-run} that starts the workers, for a program outside an
     * install (a build tree's {@code bin/morv-run}).
     *
     * @param morvRun the launcher
     * @return these options with that launcher
     */
    public Options launcher(Path morvRun) {
      return new Options(options.launcher(morvRun));
    }

    /**
     * Whether the workers show every report as it is made, rather than only
     * those of a run that ends badly.
     *
     * @param all true to show every report
     * @return these options with that choice
     */
    public Options showingReports(boolean all) {
      return new Options(options.showingReports(all));
    }

    /**
     * Where a worker's lines outside any run go (the Java VM's own warnings,
     * say); by default, this process's standard error.
     *
     * @param sink receives each line, on a thread of the pool
     * @return these options with that sink
     */
    public Options workerOutput(Consumer<String> sink) {
      return new Options(options.workerOutput(sink));
    }

    /**
     * The most runs that may wait for a worker at once (those of {@code run}
     * and {@code submit} together); one more is refused at once, with
     * {@link RejectedExecutionException}. By default there is no bound.
     *
     * @param runs at least 1, or 0 for no bound
     * @return these options with that bound
     * @throws IllegalArgumentException for a bound below 0
     */
    public Options waiting(int runs) {
      return new Options(options.waiting(runs));
    }
  }

  private final Pool pool;

  private TaskPool(Pool pool) {
    this.pool = pool;
  }

  /**
   * Starts a pool of {@code workers} worker processes for a task, and waits
   * until the first has loaded it.
   *
   * @param library the task's shared object
   * @param entry the subroutine's Fortran name, in any case
   * @param workers the number of worker processes
   * @return the pool, ready to run
   * @throws TaskLoadException when the task cannot be loaded, as {@link
   *     Task#load(Path, String)} tells, or no worker can be started
   */
  public static TaskPool start(Path library, String entry, int workers) throws TaskLoadException {
    return start(library, entry, Options.defaults().workers(workers));
  }

  /**
   * Starts a pool for a task with the options given, and waits until the
   * first worker has loaded it.
   *
   * @param library the task's shared object
   * @param entry the subroutine's Fortran name, in any case
   * @param options the workers' count and making
   * @return the pool, ready to run
   * @throws TaskLoadException when the task cannot be loaded, as {@link
   *     Task#load(Path, String)} tells, or no worker can be started
   * @throws TaskPoolException when the workers keep ending as they start
   *     (killed from outside, or out of memory), before any has loaded the
   *     task; or when the pool's socket, a thread or a worker cannot be
   *     made (TMPDIR cannot be used, or a limit of the process was met:
   *     the message says which, see {@link ProcessLimits})
   */
  public static TaskPool start(Path library, String entry, Options options)
      throws TaskLoadException {
    return new TaskPool(Pool.start(library, entry, options.options));
  }

  /**
   * Runs the task once on a free worker, waiting for one while all are
   * busy, and waits for the run to end.
   *
   * <p>An interrupt of the waiting thread drops the run while it waits for
   * a worker, and ends the run's worker once it is under way (a new one
   * takes its place); either throws {@link CancellationException}, with the
   * thread's interrupt status set again.
   *
   * @param values the parameters given, by name, as for {@link Task#run(Map)}
   *     (and {@link TypedText} for a value as typed on a command line)
   * @return what the run did
   * @throws IllegalArgumentException when a name or a value is not one a
   *     run takes (nothing is run then)
   * @throws RejectedExecutionException when as many runs wait for a worker
   *     as {@link Options#waiting} allows (nothing is run then)
   * @throws TaskPoolException when the pool can no longer run (closed, its
   *     workers cannot be started, or the task file changed)
   */
  public Result run(Map<String, ?> values) {
    return run(values, null, null);
  }

  /**
   * Runs the task once, as {@link #run(Map)}, by a deadline {@code timeout}
   * from this call, which covers the wait for a worker and the run: past it,
   * a run that waits never begins, and one under way has its worker ended;
   * either's {@link Result#timedOut()} is then true.
   *
   * @param values the parameters given, by name
   * @param timeout the longest the wait and the run may take together, or null for no limit
   * @return what the run did
   * @throws IllegalArgumentException as {@link #run(Map)}, and for a timeout
   *     of zero or less
   * @throws RejectedExecutionException as {@link #run(Map)}
   * @throws TaskPoolException as {@link #run(Map)}
   */
  public Result run(Map<String, ?> values, Duration timeout) {
    return run(values, timeout, null);
  }

  /**
   * Runs the task once, as {@link #run(Map, Duration)}, and gives each of
   * the run's lines to {@code lines} as the worker writes it (on a thread of
   * the pool, in order).
   *
   * @param values the parameters given, by name
   * @param timeout the longest the wait and the run may take together, or null for no limit
   * @param lines receives each line of the run as it is made, or null
   * @return what the run did
   * @throws IllegalArgumentException as {@link #run(Map, Duration)}
   * @throws RejectedExecutionException as {@link #run(Map)}
   * @throws TaskPoolException as {@link #run(Map)}
   */
  public Result run(Map<String, ?> values, Duration timeout, Consumer<String> lines) {
    return pool.run(check(values), timeout, lines);
  }

  /**
   * Runs the task once in the background, as {@link #run(Map)}, in its turn
   * among the runs asked for.
   *
   * <p>The future owns its run. {@code cancel(false)} drops a run that
   * waits for a worker (it never begins), and lets one under way finish,
   * its result unseen. Any other completion of the future, by any code
   * ({@code cancel(true)}, {@code orTimeout}, {@code completeOnTimeout},
   * {@code complete}, {@code completeExceptionally}), drops a run that waits
   * and ends one under way, its worker with it (a new one takes its place).
   * The future composes as any other ({@code thenApply}, {@code
   * exceptionally}); what it gives is the completion that came first.
   *
   * <p>A run that cannot be run fails its future: with {@link
   * TaskPoolException} when the pool closes or fails before a worker takes it.
   *
   * @param values the parameters given, by name
   * @return the run's result, to come
   * @throws IllegalArgumentException as {@link #run(Map)}
   * @throws RejectedExecutionException as {@link #run(Map)}
   * @throws TaskPoolException when the pool can no longer run
   */
  public CompletableFuture<Result> submit(Map<String, ?> values) {
    return submit(values, null, null);
  }

  /**
   * Runs the task once in the background, as {@link #run(Map, Duration,
   * Consumer)}, its deadline counted from this call; see {@link
   * #submit(Map)} for what its future does.
   *
   * @param values the parameters given, by name
   * @param timeout the longest the wait and the run may take together, or null for no limit
   * @param lines receives each line of the run as it is made, or null
   * @return the run's result, to come
   * @throws IllegalArgumentException as {@link #run(Map, Duration)}
   * @throws RejectedExecutionException as {@link #run(Map)}
   * @throws TaskPoolException when the pool can no longer run
   */
  public CompletableFuture<Result> submit(Map<String, ?> values, Duration timeout,
      Consumer<String> lines) {
    return pool.submit(check(values), timeout, lines);
  }

  /**
   * The task's shared object.
   *
   * @return its absolute path
   */
  public Path library() {
    return pool.library();
  }

  /**
   * The subroutine's name, as given to {@code start}.
   *
   * @return the entry's Fortran name
   */
  public String entry() {
    return pool.entry();
  }

  /**
   * Ends every worker at once and removes the pool's socket. A run under
   * way ends as {@link Result.Outcome#CANCELLED}, with the lines and
   * message lines it sent until then; a run that waits for a
   * worker never begins: its {@code run} throws, and its future fails
   * with, {@link TaskPoolException}, as do later runs.
   */
  @Override
  public void close() {
    pool.close();
  }

  /**
   * Whether {@link #close()} was called, or the process's end closed the pool.
   *
   * @return true once the pool is closed
   */
  public boolean isClosed() {
    return pool.isClosed();
  }

  /**
   * Why the pool can no longer run, or null while it can.
   *
   * @return the reason, for a person
   */
  public String failure() {
    return pool.failure();
  }

  private static Map<String, Object> check(Map<String, ?> values) {
    // The worker would refuse the same; refused here, the caller learns it
    // at once and no worker is spent.
    EmbeddedParameterList.of(values);
    return new LinkedHashMap<>(values);
  }
}
