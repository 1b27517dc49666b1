package org.morv.embedding;

import java.nio.file.Path;
import java.time.Duration;
import java.util.Collections;
import java.util.EnumMap;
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
 * <p>{@link #metrics()} tells the pool's state (workers busy and idle, runs
 * waiting) and its counts (workers started and replaced, runs by how they
 * ended, time waited and run), cheaply, for a service's metrics. The
 * pool's notices (a worker started, ended or replaced, a run given again)
 * go to the {@link System.Logger} named {@code org.morv.pool}, never to
 * standard error: routine ones at {@code DEBUG}, a crash's worker and a
 * run given again at {@code INFO}, a worker that ended of itself (or was
 * killed from outside) and a worker's own lines outside any run (the Java
 * VM's warnings) at {@code WARNING}, unless {@link Options#workerOutput}
 * takes those; the pool's failure at {@code ERROR}.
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

  /**
   * A snapshot of a pool: its workers and the runs waiting for one now, and
   * counts since its start. Taken without waiting for any run: the first
   * four are read together, at one moment, under the lock that gives runs
   * their workers (held for a count of the workers); the counts are running
   * totals read one after another without a lock, so that a run ending as
   * the snapshot is taken may be in one count and not yet in another (in
   * {@code byOutcome} and not yet in {@code ran}, say). No count is ever lower
   * than in an earlier snapshot of the same pool.
   *
   * <p>Runs by how they ended count the runs of {@code run} and {@code
   * submit}, each once, as its caller saw it end: by its {@link
   * Result#outcome()} (a run under way when the pool was closed is {@link
   * Result.Outcome#CANCELLED}), or in {@code cancelled}, a run whose caller
   * got no result: dropped while it waited, or ended under way, by a cancel,
   * an interrupt of its caller, or any other completion of its future from
   * outside. A run that the pool's close or failure left unrun is in none. Times waited and run count every run of the pool, a batch's
   * rows included.
   *
   * @param workers the worker processes now, those starting and ending included
   * @param busy the ready workers that hold a run now
   * @param idle the ready workers that hold none
   * @param waiting the runs that wait for a worker now, those to be given again included
   * @param workersStarted the worker processes started since the pool's start
   * @param workersReplaced of those, the ones started in the place of a worker that ended
   * @param byOutcome runs ended with a result, by outcome (every {@link Result.Outcome}
   *     is a key)
   * @param cancelled runs cancelled by their callers, with no result
   * @param waits runs whose wait for a worker has ended (a worker taken, a deadline
   *     passed, or dropped)
   * @param waited the time those runs waited for a worker, in all
   * @param longestWait the longest of those waits
   * @param ran the time runs ran on workers, from their begin to their end, in all
   * @param longestRun the longest of those runs
   */
  public record Metrics(int workers, int busy, int idle, int waiting, long workersStarted,
      long workersReplaced, Map<Result.Outcome, Long> byOutcome, long cancelled,
      long waits, Duration waited, Duration longestWait, Duration ran, Duration longestRun) {
    /**
     * Copies the counts by outcome, keeping every outcome as a key.
     *
     * @param workers the worker processes now
     * @param busy the ready workers that hold a run now
     * @param idle the ready workers that hold none
     * @param waiting the runs that wait for a worker now
     * @param workersStarted the worker processes started
     * @param workersReplaced of those, the ones started in the place of another
     * @param byOutcome runs ended with a result, by outcome
     * @param cancelled runs cancelled by their callers, with no result
     * @param waits runs whose wait for a worker has ended
     * @param waited the time those runs waited, in all
     * @param longestWait the longest of those waits
     * @param ran the time runs ran, in all
     * @param longestRun the longest of those runs
     */
    public Metrics {
      EnumMap<Result.Outcome, Long> copy = new EnumMap<>(Result.Outcome.class);
      for (Result.Outcome outcome : Result.Outcome.values()) {
        copy.put(outcome, byOutcome.getOrDefault(outcome, 0L));
      }
      byOutcome = Collections.unmodifiableMap(copy);
    }

    /**
     * The runs that ended with an outcome.
     *
     * @param outcome how they ended
     * @return their count
     */
    public long ended(Result.Outcome outcome) {
      return byOutcome.get(outcome);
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
   * The pool's workers, the runs waiting for one, and its counts now, as
   * {@link Metrics} tells; cheap enough to be read at every scrape of a
   * service's metrics (no run waits for it, nor it for a run).
   *
   * @return a snapshot
   */
  public Metrics metrics() {
    return pool.metrics();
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
