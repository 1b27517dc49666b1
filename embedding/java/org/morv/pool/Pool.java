package org.morv.embedding;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ClosedByInterruptException;
import java.nio.channels.ClosedChannelException;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.time.Duration;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.Consumer;

/**
 * A Fortran task run in worker processes: each worker is a Java VM of the
 * task's word size that has the task loaded and runs it as {@link Task}
 * does, one run at a time; the pool gives each run to a free worker, so
 * that runs from many threads go on in parallel.
 *
 * <pre>{@code
 * try (TaskPool pool = TaskPool.start(Path.of("stats.so"), "STATS", 4)) {  // 4 workers
 *   Result r = pool.run(Map.of("DATA", data));                            // any thread; blocks
 *   Result t = pool.run(Map.of("DATA", data), Duration.ofSeconds(5));     // ends the worker past it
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
 * in the order the task made them ({@link Result#lines()}), and may go to a
 * sink as they are made. Reports are held, and shown only for a run that
 * ends badly, unless {@link Options#showingReports} says otherwise.
 *
 * <p>Workers never outlive the pool's process: each ends as soon as its
 * connection to the pool goes, whatever ended the pool (a kill included).
 * {@link #close()} ends them all at once.
 *
 * <p>Workers are started through {@code morv-run}: the one {@link
 * Options#launcher} names, else the one the system property {@code
 * morv.launcher} names (as {@code morv-run} sets it for its own batches),
 * else the one of the install that this API's jar belongs to (the prefix's
 * {@code bin/morv-run}, which picks the word size from the task, so that a
 * 64-bit host runs 32-bit tasks where both are installed), else a build
 * tree's {@code bin/morv-run} beside the jar's folder.
 */
public final class TaskPool implements AutoCloseable {
  // Workers that die before they greet the pool, one after another, before
  // the pool gives up: a task that cannot start, not bad luck.
  private static final int START_TRIES = 5;
  // The pools not yet ended, for the end of the process.
  private static final Set<TaskPool> OPEN = ConcurrentHashMap.newKeySet();
  // A worker's end is seen to on a thread of its own: it reads what is
  // left of the worker's output, which may take a while.
  private static final ExecutorService ENDS = Executors.newCachedThreadPool(runnable -> {
    Thread thread = new Thread(runnable, "morv-pool-ends");
    thread.setDaemon(true);
    return thread;
  });
  private static final ScheduledExecutorService TIMER = Executors.newSingleThreadScheduledExecutor(
      runnable -> {
        Thread thread = new Thread(runnable, "morv-pool-timeouts");
        thread.setDaemon(true);
        return thread;
      });

  /** How a pool's workers are made; each setter gives a new set of options. */
  public static final class Options {
    int workers = 1;
    boolean fresh;
    List<String> javaOptions;
    Map<String, String> environment = Map.of();
    Path directory;
    Path launcher;
    boolean reports;
    Consumer<String> workerOutput;
    // Requests a worker holds at once, one being read and the rest sent
    // ahead, so that it never waits for the pool between them.
    public int depth = 1;

    private Options() {}

    private Options copy() {
      Options copy = new Options();
      copy.workers = workers;
      copy.fresh = fresh;
      copy.javaOptions = javaOptions;
      copy.environment = environment;
      copy.directory = directory;
      copy.launcher = launcher;
      copy.reports = reports;
      copy.workerOutput = workerOutput;
      copy.depth = depth;
      return copy;
    }

    /**
     * One worker, kept from run to run, with this process's environment
     * and working folder.
     *
     * @return the default options
     */
    public static Options defaults() {
      return new Options();
    }

    /**
     * The number of worker processes, and so of runs at once.
     *
     * @param count at least 1
     * @return these options with that count
     */
    public Options workers(int count) {
      if (count < 1) throw new IllegalArgumentException("a pool needs at least one worker");
      Options options = copy();
      options.workers = count;
      return options;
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
      Options options = copy();
      options.fresh = fresh;
      return options;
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
      Options options = copy();
      options.javaOptions = List.copyOf(javaOptions);
      return options;
    }

    /**
     * Variables set in the workers' environment, over this process's own.
     *
     * @param variables by name
     * @return these options with those
     */
    public Options environment(Map<String, String> variables) {
      Options options = copy();
      options.environment = Map.copyOf(variables);
      return options;
    }

    /**
     * The workers' working folder (where a task's relative file names lead).
     *
     * @param folder an existing folder
     * @return these options with that folder
     */
    public Options directory(Path folder) {
      Options options = copy();
      options.directory = folder;
      return options;
    }

    /**
     * The {@code morv-run} that starts the workers, for a program outside an
     * install (a build tree's {@code bin/morv-run}).
     *
     * @param morvRun the launcher
     * @return these options with that launcher
     */
    public Options launcher(Path morvRun) {
      Options options = copy();
      options.launcher = morvRun;
      return options;
    }

    /**
     * Whether the workers show every report as it is made, rather than only
     * those of a run that ends badly.
     *
     * @param all true to show every report
     * @return these options with that choice
     */
    public Options showingReports(boolean all) {
      Options options = copy();
      options.reports = all;
      return options;
    }

    /**
     * Where a worker's lines outside any run go (the Java VM's own warnings,
     * say); by default, this process's standard error.
     *
     * @param sink receives each line, on a thread of the pool
     * @return these options with that sink
     */
    public Options workerOutput(Consumer<String> sink) {
      Options options = copy();
      options.workerOutput = sink;
      return options;
    }

    /** Up to this many requests (runs, or runInOrder's runs) on a worker at once. */
    public Options depth(int requests) {
      Options options = copy();
      options.depth = Math.max(1, requests);
      return options;
    }
  }

  private final Path task;
  private final String entry;
  // The task file's content as the pool starts; set before the socket is made.
  private volatile String taskHash;
  private final Options options;
  private final Path launcher;
  private final Path folder;
  private final Path socketPath;
  // Made once the first workers are on their way (a Java VM takes far
  // longer to start than the socket to be made); guarded by idle.
  private ServerSocketChannel server;
  private final Thread shutdownHook;
  private final Map<String, Worker> starting = new ConcurrentHashMap<>();
  // The workers that may take a run (guarded by itself): fewer than depth requests each.
  private final List<Worker> idle = new ArrayList<>();
  private final List<Worker> all = new ArrayList<>();
  private final AtomicLong runs = new AtomicLong();
  // Guarded by idle: workers in a row that ended before they took a run,
  // and the runs waiting to be given again.
  private int failedStarts;
  private final TreeSet<Long> waitingAgain = new TreeSet<>();
  private volatile String failure;
  private volatile boolean loadFailed;
  private volatile boolean closed;

  private TaskPool(Path task, String entry, Options options, Path launcher) throws IOException {
    this.task = task;
    this.entry = entry;
    this.options = options;
    this.launcher = launcher;
    this.folder = socketFolder();
    this.socketPath = folder.resolve("s");
    OPEN.add(this);
    this.shutdownHook = new Thread(this::end, "morv-pool-end");
    Runtime.getRuntime().addShutdownHook(shutdownHook);
    Thread interrupts = new Thread(this::watchInterrupts, "morv-pool-interrupts");
    interrupts.setDaemon(true);
    interrupts.start();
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
   *     task
   */
  public static TaskPool start(Path library, String entry, Options options)
      throws TaskLoadException {
    if (!EmbeddedParameterList.isName(entry)) {
      throw new IllegalArgumentException("'" + entry + "' is not a Fortran subroutine name");
    }
    Path path = library.toAbsolutePath().normalize();
    if (!Files.isRegularFile(path)) {
      throw new TaskLoadException("task file " + path
          + (Files.exists(path) ? " is not a file" : " does not exist"));
    }
    Path launcher = options.launcher != null ? options.launcher : findLauncher();
    TaskPool pool;
    try {
      pool = new TaskPool(path, entry, options, launcher);
    } catch (IOException e) {
      throw new TaskLoadException("cannot make the pool's socket: " + e.getMessage());
    }
    for (int i = 0; i < options.workers; i++) pool.startWorker();
    try {
      pool.taskHash = PoolWorker.hash(path);
      pool.listen();
    } catch (IOException e) {
      pool.close();
      throw new TaskLoadException("cannot make the pool's socket: " + e.getMessage());
    }
    // Ready once one worker has the task loaded; a worker that dies as it
    // starts is replaced, and only a load failure or workers that keep
    // dying fail the start.
    String why;
    try {
      synchronized (pool.idle) {
        while (pool.idle.isEmpty() && pool.failure == null && !pool.closed) pool.idle.wait();
        why = pool.closed ? "the pool was closed as it started" : pool.failure;
      }
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      why = "interrupted while the workers started";
    }
    if (why != null) {
      pool.close();
      if (pool.loadFailed) throw new TaskLoadException(why);
      throw new TaskPoolException(why);
    }
    return pool;
  }

  /**
   * Runs the task once on a free worker, waiting for one while all are
   * busy, and waits for the run to end.
   *
   * <p>An interrupt of the waiting thread ends the run's worker (a new one
   * takes its place) and throws {@link CancellationException}, with the
   * thread's interrupt status set again.
   *
   * @param values the parameters given, by name, as for {@link Task#run(Map)}
   *     (and {@link TypedText} for a value as typed on a command line)
   * @return what the run did
   * @throws IllegalArgumentException when a name or a value is not one a
   *     run takes (nothing is run then)
   * @throws TaskPoolException when the pool can no longer run (closed, its
   *     workers cannot be started, or the task file changed)
   */
  public Result run(Map<String, ?> values) {
    return run(values, null, null);
  }

  /**
   * Runs the task once, as {@link #run(Map)}, and ends the run's worker when
   * the run takes longer than {@code timeout}: its {@link Result#timedOut()}
   * is then true.
   *
   * @param values the parameters given, by name
   * @param timeout the longest the run may take, or null for no limit
   * @return what the run did
   * @throws IllegalArgumentException as {@link #run(Map)}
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
   * @param timeout the longest the run may take, or null for no limit
   * @param lines receives each line of the run as it is made, or null
   * @return what the run did
   * @throws IllegalArgumentException as {@link #run(Map)}
   * @throws TaskPoolException as {@link #run(Map)}
   */
  public Result run(Map<String, ?> values, Duration timeout, Consumer<String> lines) {
    return run(values, timeout, lines, null);
  }

  /**
   * Runs are sent to workers in the order their callers pass the gate: a
   * caller waits in {@code enter} for its turn, and {@code sent} is called
   * once its run is on its way to a worker.
   */
  public interface Gate {
    void enter() throws InterruptedException;

    void sent();
  }

  // As run(Map, Duration, Consumer), with the order of sending kept by the gate.
  Result run(Map<String, ?> values, Duration timeout, Consumer<String> lines, Gate gate) {
    return attempt(check(values), timeout, lines, gate, 1, -1);
  }

  // A worker that goes before the run begins (one that died while idle)
  // costs the run nothing: another takes it, a bounded number of times.
  // From try 2 on, the run is one given again, waiting since it was found
  // not begun in its place (the number of the run it first was), so that
  // runs given again go in the order they were first sent.
  private Result attempt(Map<String, Object> given, Duration timeout, Consumer<String> lines,
      Gate gate, int firstTry, long place) {
    for (int tries = firstTry; ; tries++) {
      Worker worker;
      boolean again = tries > 1;
      Gate inOrder = again ? sentAgain(place) : gate;
      try {
        if (inOrder != null) inOrder.enter();
        try {
          worker = takeWorker(again, place);
        } catch (RuntimeException | InterruptedException e) {
          if (inOrder != null && !again) inOrder.sent();
          throw e;
        }
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        throw new CancellationException("interrupted while waiting for a worker");
      }
      try {
        return worker.run(given, timeout, lines, inOrder, again ? place : -1);
      } catch (NotBegun e) {
        place = e.place;
        if (tries >= START_TRIES) {
          doneAgain(place);
          return Result.ofWorkerEnd(Result.End.WORKER_FAILED, "the worker processes ended before"
              + " the run began, " + tries + " times", List.of());
        }
      }
    }
  }

  /** Receives the result of each run of a {@code runInOrder}, with its place among them. */
  public interface Ended {
    void ended(int index, Result result);
  }

  // Runs the runs in order on one free worker, sent to it at once, and
  // gives each result to ended as the run ends: for a batch's short rows,
  // one wake of this thread a run, where a thread a run would hand the
  // worker on at every run. The values are the caller's to check. A run
  // that the worker did not begin (it went first) is given again, as run
  // gives it.
  public void runInOrder(List<Map<String, Object>> values, Duration timeout,
      List<Consumer<String>> lines, Ended ended, Gate gate) {
    int from = 0;
    if (values.size() > 1 && !options.fresh) {
      Worker worker;
      try {
        if (gate != null) gate.enter();
        try {
          worker = takeWorker(false, -1);
        } catch (RuntimeException | InterruptedException e) {
          if (gate != null) gate.sent();
          throw e;
        }
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        throw new CancellationException("interrupted while waiting for a worker");
      }
      long[] places = new long[values.size()];
      from = worker.runInOrder(values, timeout, lines, ended, gate, places);
      for (int i = from; i < values.size(); i++) {
        try {
          ended.ended(i, attempt(values.get(i), timeout, lines.get(i), null, 2, places[i]));
        } catch (RuntimeException e) {
          // The rest will not be given again: they hold no others back.
          for (int j = i + 1; j < values.size(); j++) doneAgain(places[j]);
          throw e;
        }
      }
      return;
    }
    for (int i = 0; i < values.size(); i++) {
      ended.ended(i, attempt(values.get(i), timeout, lines.get(i), i == 0 ? gate : null, 1, -1));
    }
  }

  /**
   * Runs the task once in the background, as {@link #run(Map)}.
   *
   * <p>{@code cancel(true)} on the future ends the run's worker when the run
   * is under way (a new one takes its place); {@code cancel(false)} only
   * drops a run that has not started.
   *
   * @param values the parameters given, by name
   * @return the run's result, to come
   * @throws IllegalArgumentException as {@link #run(Map)}
   */
  public CompletableFuture<Result> submit(Map<String, ?> values) {
    return submit(values, null, null);
  }

  /**
   * Runs the task once in the background, as {@link #run(Map, Duration,
   * Consumer)}; see {@link #submit(Map)} for cancelling.
   *
   * @param values the parameters given, by name
   * @param timeout the longest the run may take, or null for no limit
   * @param lines receives each line of the run as it is made, or null
   * @return the run's result, to come
   * @throws IllegalArgumentException as {@link #run(Map)}
   */
  public CompletableFuture<Result> submit(Map<String, ?> values, Duration timeout,
      Consumer<String> lines) {
    Map<String, Object> given = check(values);
    Submitted future = new Submitted();
    Thread runner = new Thread(() -> {
      try {
        future.complete(run(given, timeout, lines));
      } catch (RuntimeException | Error e) {
        future.completeExceptionally(e);
      }
    }, "morv-pool-submitted");
    runner.setDaemon(true);
    future.runner = runner;
    runner.start();
    return future;
  }

  /**
   * The task's shared object.
   *
   * @return its absolute path
   */
  public Path library() {
    return task;
  }

  /**
   * The subroutine's name, as given to {@code start}.
   *
   * @return the entry's Fortran name
   */
  public String entry() {
    return entry;
  }

  /**
   * Ends every worker at once, runs under way included (they end as
   * {@link Result#workerFailed()}), and removes the pool's socket. Later
   * runs throw {@link TaskPoolException}.
   */
  @Override
  public void close() {
    end();
    try {
      Runtime.getRuntime().removeShutdownHook(shutdownHook);
    } catch (IllegalStateException e) {
      // The process is ending; the hook does the same.
    }
  }

  /** Whether {@link #close()} was called, or the process's end closed the pool. */
  public boolean isClosed() {
    return closed;
  }

  /**
   * Why the pool can no longer run, or null while it can.
   *
   * @return the reason, for a person
   */
  public String failure() {
    return closed ? "the pool is closed" : failure;
  }

  // ---- Runs ----

  private final class Submitted extends CompletableFuture<Result> {
    volatile Thread runner;

    @Override
    public boolean cancel(boolean mayInterruptIfRunning) {
      boolean cancelled = super.cancel(mayInterruptIfRunning);
      if (cancelled && mayInterruptIfRunning && runner != null) runner.interrupt();
      return cancelled;
    }
  }

  private static Map<String, Object> check(Map<String, ?> values) {
    // The worker would refuse the same; refused here, the caller learns it
    // at once and no worker is spent.
    EmbeddedParameterList.of(values);
    return new LinkedHashMap<>(values);
  }

  // The worker with the fewest requests, a free one first. A run given
  // again (its worker went before it began) goes before the runs that wait
  // for their first worker, so that runs keep their order.
  private Worker takeWorker(boolean again, long place) throws InterruptedException {
    synchronized (idle) {
      try {
        while (true) {
          String why = failure();
          if (why != null) throw new TaskPoolException(why);
          Worker best = null;
          if (waitingAgain.isEmpty() || again && waitingAgain.first() >= place) {
            for (Worker worker : idle) {
              if (!worker.dead && (best == null || worker.taken < best.taken)) best = worker;
            }
            // Given again, a run goes to a free worker only: sent behind
            // another request, it could lose its worker to that once more.
            if (again && best != null && best.taken > 0) best = null;
          }
          if (best != null) {
            if (++best.taken >= depth()) idle.remove(best);
            return best;
          }
          idle.wait();
        }
      } catch (RuntimeException | InterruptedException e) {
        if (again) doneAgain(place);
        throw e;
      }
    }
  }

  // A run found not begun: it goes before the runs that wait for their
  // first worker, and after those given again from an earlier place.
  private void countAgain(Run run) {
    synchronized (idle) {
      waitingAgain.add(run.place);
      idle.notifyAll();
    }
  }

  // A run given again is on its way to its worker: the others may go.
  private void doneAgain(long place) {
    synchronized (idle) {
      waitingAgain.remove(place);
      idle.notifyAll();
    }
  }

  // For a run given again: its sending lets the runs held back for it go.
  private Gate sentAgain(long place) {
    return new Gate() {
      @Override
      public void enter() {}

      @Override
      public void sent() {
        doneAgain(place);
      }
    };
  }

  private int depth() {
    return options.fresh ? 1 : options.depth;
  }

  // A run ended on a worker that goes on: it may take another.
  private void release(Worker worker) {
    synchronized (idle) {
      worker.taken--;
      if (!closed && !worker.dead && !idle.contains(worker)) idle.add(worker);
      idle.notifyAll();
    }
  }

  // A worker just ready: as free as can be.
  private void ready(Worker worker) {
    synchronized (idle) {
      worker.taken = 0;
      if (!closed && !worker.dead) idle.add(worker);
      idle.notifyAll();
    }
  }

  private void fail(String why) {
    synchronized (idle) {
      if (failure == null) failure = why;
      idle.notifyAll();
    }
    List<Worker> workers;
    synchronized (all) {
      workers = new ArrayList<>(all);
    }
    for (Worker worker : workers) worker.kill();
  }

  /** Ends every pool of this process: what a process that ends on a signal does first. */
  public static void endAll() {
    for (TaskPool pool : OPEN.toArray(new TaskPool[0])) pool.end();
  }

  private void end() {
    OPEN.remove(this);
    ServerSocketChannel listening;
    synchronized (idle) {
      closed = true;
      idle.notifyAll();
      listening = server;
    }
    try {
      if (listening != null) listening.close();
    } catch (IOException e) {
      // Closing anyway.
    }
    List<Worker> workers;
    synchronized (all) {
      workers = new ArrayList<>(all);
    }
    for (Worker worker : workers) worker.kill();
    for (Worker pending : starting.values()) pending.kill();
    try {
      Files.deleteIfExists(socketPath);
      Files.deleteIfExists(folder);
    } catch (IOException e) {
      // Left for the system's cleaning of its temporary folder.
    }
  }

  // ---- Workers ----

  private CompletableFuture<Worker> startWorker() {
    Worker worker = new Worker(HexFormat.of().formatHex(nonce(16)));
    if (closed || failure != null) {
      worker.started.completeExceptionally(new TaskPoolException(failure()));
      return worker.started;
    }
    starting.put(worker.token, worker);
    List<String> command = new ArrayList<>(List.of("sh", "-c",
        // A session of its own: signals for the pool's process group (a
        // terminal's Ctrl-C, a job's end) are for the pool to act on, and
        // the pool ends its workers itself.
        "trap '' HUP INT TERM; exec setsid \"$0\" \"$@\"",
        launcher.toString(), "--pool-worker", socketPath.toString(), task.toString(), entry));
    if (options.reports) command.add("--reports");
    ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
    if (options.directory != null) builder.directory(options.directory.toFile());
    Map<String, String> environment = builder.environment();
    // morv-run preloads the signal chaining of the worker's own Java VM; the
    // one this process may have is of its word size, which the shell and
    // setsid before it need not share.
    String preload = environment.get("LD_PRELOAD");
    if (preload != null) {
      List<String> kept = new ArrayList<>();
      for (String library : preload.split("[: ]")) {
        if (!library.isEmpty() && !library.endsWith("/libjsig.so")) kept.add(library);
      }
      if (kept.isEmpty()) {
        environment.remove("LD_PRELOAD");
      } else {
        environment.put("LD_PRELOAD", String.join(":", kept));
      }
    }
    environment.putAll(options.environment);
    environment.put("MORV_POOL_TOKEN", worker.token);
    if (options.javaOptions != null) {
      environment.put("MORV_JAVA_OPTIONS", String.join(" ", options.javaOptions));
    }
    try {
      worker.process = builder.start();
    } catch (IOException e) {
      starting.remove(worker.token);
      worker.started.completeExceptionally(
          new TaskLoadException("cannot start a worker with " + launcher + ": " + e.getMessage()));
      return worker.started;
    }
    try {
      worker.process.getOutputStream().close();
    } catch (IOException e) {
      // A task that reads its standard input reads its end.
    }
    worker.output = new OutputScanner(worker.process.getInputStream());
    synchronized (all) {
      all.add(worker);
    }
    // A pool that ended meanwhile ends this worker too.
    if (closed || failure != null) worker.kill();
    Thread early = new Thread(worker::readStartOutput, "morv-pool-start-" + worker.process.pid());
    early.setDaemon(true);
    early.start();
    worker.process.onExit().thenRunAsync(worker::exited, ENDS);
    return worker.started;
  }

  // A worker died or was retired: another takes its place, unless the pool is ending.
  private void replace(Worker gone) {
    synchronized (all) {
      all.remove(gone);
    }
    if (closed || failure != null) return;
    startWorker().exceptionally(e -> null);
  }

  // The socket that the workers connect to, and its acceptor.
  private void listen() throws IOException {
    ServerSocketChannel channel = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
    try {
      channel.bind(UnixDomainSocketAddress.of(socketPath));
    } catch (IOException e) {
      channel.close();
      throw e;
    }
    synchronized (idle) {
      if (closed) {
        channel.close();
        return;
      }
      server = channel;
    }
    Thread acceptor = new Thread(() -> accept(channel), "morv-pool-accept");
    acceptor.setDaemon(true);
    acceptor.start();
  }

  private void accept(ServerSocketChannel server) {
    while (!closed) {
      SocketChannel channel;
      try {
        channel = server.accept();
      } catch (ClosedChannelException e) {
        return;
      } catch (IOException e) {
        if (closed) return;
        continue;
      }
      Thread greeter = new Thread(() -> greet(channel), "morv-pool-greet");
      greeter.setDaemon(true);
      greeter.start();
    }
  }

  private void greet(SocketChannel channel) {
    try {
      DataInputStream in =
          new DataInputStream(new BufferedInputStream(PoolLink.input(channel), 1 << 16));
      PoolLink.Hello hello = PoolLink.readHello(in);
      Worker worker = starting.remove(hello.token);
      if (worker == null) {
        channel.close();
        return;
      }
      worker.channel = channel;
      worker.in = in;
      worker.out = new DataOutputStream(new BufferedOutputStream(PoolLink.output(channel), 1 << 16));
      if (hello.loadFailure != null) {
        loadFailed = true;
        worker.loadFailure = hello.loadFailure;
        worker.started.completeExceptionally(new TaskLoadException(hello.loadFailure));
        fail(hello.loadFailure);
        return;
      }
      if (!hello.taskHash.equals(taskHash)) {
        String why = "the task file " + task + " changed while its workers ran (a worker"
            + " found other content than the pool started with), and the pool was ended";
        worker.started.completeExceptionally(new TaskLoadException(why));
        fail(why);
        return;
      }
      // Its output up to the hello is the start's; what follows, the runs'.
      worker.awaitStartOutput();
      worker.greeted = true;
      worker.started.complete(worker);
      ready(worker);
    } catch (IOException e) {
      try {
        channel.close();
      } catch (IOException ignored) {
        // Gone already.
      }
    }
  }

  // Runs under way, for the interrupts of the threads that wait for them.
  private void watchInterrupts() {
    while (!closed) {
      try {
        Thread.sleep(50);
      } catch (InterruptedException e) {
        return;
      }
      List<Worker> workers;
      synchronized (all) {
        workers = new ArrayList<>(all);
      }
      for (Worker worker : workers) {
        for (Run run : worker.inFlight()) {
          if (run.caller.isInterrupted() && run.cancel()) worker.kill();
        }
      }
    }
  }

  /** One run under way on a worker. */
  private static final class Run {
    // 64 random bits each: what a task writes cannot hit on them.
    final byte[] begin = HexFormat.of().formatHex(nonce(8)).getBytes(StandardCharsets.US_ASCII);
    final byte[] end = HexFormat.of().formatHex(nonce(8)).getBytes(StandardCharsets.US_ASCII);
    final long number;
    // Where it waits when given again: the number of the run it first was.
    final long place;
    final Consumer<String> sink;
    final Thread caller = Thread.currentThread();
    final List<String> lines = new ArrayList<>();
    boolean begun;
    // Sent behind a run that ended its worker: to be given again, and
    // counted as such at once, so that no later run overtakes it.
    volatile boolean again;
    // Guarded by this: a timeout, a cancel and the run's end race; the first wins.
    private boolean expired;
    private boolean cancelled;
    private boolean finished;

    Run(long number, long place, Consumer<String> sink) {
      this.number = number;
      this.place = place >= 0 ? place : number;
      this.sink = sink;
    }

    void line(String line) {
      lines.add(line);
      if (sink != null) {
        try {
          sink.accept(line);
        } catch (RuntimeException e) {
          // The caller's sink failing costs it its lines, not the run.
        }
      }
    }

    synchronized boolean expire() {
      if (finished || cancelled) return false;
      expired = true;
      return true;
    }

    synchronized boolean cancel() {
      if (finished || expired) return false;
      cancelled = true;
      return true;
    }

    synchronized boolean finish() {
      finished = true;
      return !expired && !cancelled;
    }

    synchronized boolean expired() {
      return expired;
    }

    synchronized boolean cancelled() {
      return cancelled;
    }
  }

  /** A run that never began: the worker went first; another worker takes it. */
  private static final class NotBegun extends Exception {
    private static final long serialVersionUID = 1L;
    // Where the run waits to be given again.
    final long place;

    NotBegun(long place) {
      super(null, null, false, false);
      this.place = place;
    }
  }

  private final class Worker {
    final String token;
    final byte[] ready;
    final CompletableFuture<Worker> started = new CompletableFuture<>();
    volatile Process process;
    volatile SocketChannel channel;
    DataInputStream in;
    DataOutputStream out;
    // The worker's standard output and error, one stream; whoever holds
    // its lock reads it: the start's reader, a run's caller, the end.
    OutputScanner output;
    final Object outputLock = new Object();
    volatile boolean greeted;
    volatile boolean dead;
    // Guarded by this: a run ended the worker, which takes no more.
    private boolean ending;
    volatile String loadFailure;
    // Guarded by idle: the runs given to this worker and not yet ended.
    int taken;
    // Guarded by this: the runs sent, in order; the first is read next.
    private final ArrayDeque<Run> sent = new ArrayDeque<>();
    volatile boolean tookRun;
    // What the worker wrote before its hello: why it failed to start.
    final List<String> early = new ArrayList<>();
    private final CompletableFuture<Void> startRead = new CompletableFuture<>();

    Worker(String token) {
      this.token = token;
      this.ready = token.getBytes(StandardCharsets.US_ASCII);
    }

    // The run is made on the caller's thread, which reads the run's output
    // up to its end mark and then its reply: no other thread is woken. With
    // runs sent ahead, each caller reads in the order the runs were sent.
    Result run(Map<String, Object> values, Duration timeout, Consumer<String> sink, Gate gate,
        long place) throws NotBegun {
      Run run = new Run(runs.incrementAndGet(), place, sink);
      tookRun = true;
      ScheduledFuture<?> deadline = null;
      PoolLink.Reply reply;
      try {
        boolean written = false;
        synchronized (this) {
          if (ending) {
            // A run before ended the worker: this one waits to be given again.
            countAgain(run);
            if (gate != null) gate.sent();
            throw new NotBegun(run.place);
          }
          sent.addLast(run);
          try {
            writeRequest(run, values);
            out.flush();
            written = true;
          } catch (IOException e) {
            // The worker is gone (a run before this one ended it): this one
            // never began.
          } finally {
            if (gate != null) gate.sent();
          }
          while (written && sent.peekFirst() != run) wait();
        }
        if (!written) throw notBegun(run);
        if (!readUntil(run, true)) throw notBegun(run);
        deadline = deadline(run, timeout);
        if (!readUntil(run, false)) throw new IOException("the worker ended");
        reply = PoolLink.readReply(in);
        if (!run.finish()) throw new IOException("timed out or cancelled");
      } catch (InterruptedException e) {
        // Interrupted while a run sent ahead of it was read: it never began.
        run.finish();
        done(run);
        kill();
        Thread.currentThread().interrupt();
        throw new CancellationException("interrupted while waiting for a worker");
      } catch (NotBegun e) {
        run.finish();
        forsake();
        throw e;
      } catch (IOException e) {
        run.finish();
        return endedBadly(run, e, timeout);
      } finally {
        if (deadline != null) deadline.cancel(false);
      }
      done(run);
      tookRunWell();
      Result result = resultOf(reply, run.lines);
      if (reply.outcome == PoolLink.Outcome.STOPPED || options.fresh) {
        behindMe(null);
        retire();
      } else {
        release(this);
      }
      return result;
    }

    // TaskPool.runInOrder's runs on this worker, sent at once and read in
    // order on the caller's thread. Gives each run that began its result;
    // returns how many began (the worker went before the rest, which wait
    // to be given again).
    public int runInOrder(List<Map<String, Object>> values, Duration timeout,
        List<Consumer<String>> lines, Ended ended, Gate gate, long[] places) {
      int count = values.size();
      List<Run> order = new ArrayList<>(count);
      for (int i = 0; i < count; i++) {
        order.add(new Run(runs.incrementAndGet(), -1, lines.get(i)));
        places[i] = order.get(i).place;
      }
      tookRun = true;
      boolean written = false;
      synchronized (this) {
        if (ending) {
          for (Run run : order) countAgain(run);
          if (gate != null) gate.sent();
          return 0;
        }
        sent.addAll(order);
        try {
          for (int i = 0; i < count; i++) {
            writeRequest(order.get(i), values.get(i));
          }
          out.flush();
          written = true;
        } catch (IOException e) {
          // The worker is gone: none of them began.
        } finally {
          if (gate != null) gate.sent();
        }
        try {
          while (written && sent.peekFirst() != order.get(0)) wait();
        } catch (InterruptedException e) {
          dropUnbegun(order, 0);
          kill();
          Thread.currentThread().interrupt();
          throw new CancellationException("interrupted while waiting for a worker");
        }
      }
      if (!written) {
        dropUnbegun(order, 0);
        forsake();
        return 0;
      }
      for (int i = 0; i < count; i++) {
        Run run = order.get(i);
        ScheduledFuture<?> deadline = null;
        PoolLink.Reply reply;
        try {
          if (!readUntil(run, true)) {
            dropUnbegun(order, i);
            forsake();
            return i;
          }
          deadline = deadline(run, timeout);
          if (!readUntil(run, false)) throw new IOException("the worker ended");
          reply = PoolLink.readReply(in);
          if (!run.finish()) throw new IOException("timed out or cancelled");
        } catch (IOException e) {
          run.finish();
          dropUnbegun(order, i + 1);
          ended.ended(i, endedBadly(run, e, timeout));
          return i + 1;
        } finally {
          if (deadline != null) deadline.cancel(false);
        }
        done(run, i == count - 1);
        if (i == 0) tookRunWell();
        Result result = resultOf(reply, run.lines);
        if (reply.outcome == PoolLink.Outcome.STOPPED) {
          dropUnbegun(order, i + 1);
          behindMe(null);
          retire();
          ended.ended(i, result);
          return i + 1;
        }
        ended.ended(i, result);
      }
      release(this);
      return count;
    }

    private void writeRequest(Run run, Map<String, Object> values) throws IOException {
      PoolLink.writeRequest(out, new PoolLink.Request(run.number,
          new String(run.begin, StandardCharsets.US_ASCII),
          new String(run.end, StandardCharsets.US_ASCII), values));
    }

    // The run's timeout, from its beginning: past it, the worker is ended.
    private ScheduledFuture<?> deadline(Run run, Duration timeout) {
      if (timeout == null) return null;
      return TIMER.schedule(() -> {
        if (run.expire()) kill();
      }, Math.max(1, timeout.toNanos()), TimeUnit.NANOSECONDS);
    }

    // A run that began and did not end with a reply: its worker ends with
    // it, and it timed out, was cancelled, or lost its worker.
    private Result endedBadly(Run run, IOException e, Duration timeout) {
      behindMe(run);
      done(run);
      if (run.cancelled() || e instanceof ClosedByInterruptException) {
        kill();
        Thread.currentThread().interrupt();
        throw new CancellationException("interrupted while the task ran; its worker was ended");
      }
      if (run.expired()) {
        kill();
        return Result.ofWorkerEnd(Result.End.TIMED_OUT, "the run took longer than "
            + timeout + " and its worker was ended", run.lines);
      }
      return died(run);
    }

    // A run ended with its reply: the workers that ended as they started
    // are no longer in a row.
    private void tookRunWell() {
      synchronized (idle) {
        failedStarts = 0;
      }
    }

    // Under this worker's lock: the run waits to be given again from now
    // on, counted once.
    private void waitAgain(Run run) {
      if (!run.again) {
        run.again = true;
        countAgain(run);
      }
    }

    // Runs of a runInOrder that the worker will not begin: out of its
    // queue, and waiting to be given again, as notBegun leaves a run.
    private synchronized void dropUnbegun(List<Run> order, int from) {
      for (int i = from; i < order.size(); i++) {
        Run run = order.get(i);
        run.finish();
        sent.remove(run);
        waitAgain(run);
      }
      notifyAll();
      closeIfDone();
    }

    // This worker ends with run: it takes no more runs, and those sent
    // after it will be given again, counted as waiting at once. Under this
    // worker's lock, as notBegun is, so that a run is counted once, by one
    // or the other, and so that no run is sent to it after this.
    private synchronized void behindMe(Run run) {
      ending = true;
      for (Run other : sent) {
        if (other != run) waitAgain(other);
      }
    }

    // A run that never began leaves the worker, and waits to be given again
    // from now on (counted here, unless behindMe counted it before), so that
    // no run taken after overtakes it.
    private synchronized NotBegun notBegun(Run run) {
      sent.remove(run);
      waitAgain(run);
      notifyAll();
      closeIfDone();
      return new NotBegun(run.place);
    }

    // The run is read: the next one sent may read.
    private void done(Run run) {
      done(run, true);
    }

    // As done(run); without waking the runs' callers when the next run is
    // the caller's own (runInOrder's), which nobody else waits to read.
    private synchronized void done(Run run, boolean wake) {
      sent.remove(run);
      if (wake) notifyAll();
      closeIfDone();
    }

    private synchronized void closeIfDone() {
      SocketChannel c = channel;
      if (!dead || !sent.isEmpty() || c == null || process == null || process.isAlive()) return;
      try {
        c.close();
      } catch (IOException e) {
        // Gone already.
      }
    }

    synchronized List<Run> inFlight() {
      return new ArrayList<>(sent);
    }

    // Reads the output up to the run's begin mark (its lines before are the
    // worker's own) or, once begun, up to its end mark (the run's lines);
    // false at the end of the stream. A run's line cut by a mark or by the
    // end of the stream is ended here.
    private boolean readUntil(Run run, boolean toBegin) throws IOException {
      synchronized (outputLock) {
        return readUntilLocked(run, toBegin);
      }
    }

    private boolean readUntilLocked(Run run, boolean toBegin) throws IOException {
      ByteArrayOutputStream line = new ByteArrayOutputStream();
      try {
        while (true) {
          int b = output.next();
          if (b < 0) {
            flush(line, run.begun ? run : null);
            return false;
          }
          if (b == PoolLink.MARK) {
            byte[] mark = toBegin ? run.begin : run.end;
            if (output.markFollows(mark)) {
              flush(line, run.begun ? run : null);
              if (toBegin) run.begun = true;
              return true;
            }
          }
          if (b == '\n') {
            emit(line, run.begun ? run : null);
          } else {
            line.write(b);
          }
        }
      } catch (IOException e) {
        flush(line, run.begun ? run : null);
        return false;
      }
    }

    private Result resultOf(PoolLink.Reply reply, List<String> lines) {
      Result.End end;
      switch (reply.outcome) {
        case STOPPED:
          end = Result.End.STOPPED;
          break;
        case HOST_FAILED:
          end = Result.End.HOST_FAILED;
          break;
        default:
          end = Result.End.RETURNED;
      }
      return new Result(reply.status, end, reply.stopCode, reply.failure, reply.messages, lines,
          reply.values, reply.record);
    }

    // How a worker that ended during a run ended: a crash exits with the
    // glue's status (or the Java VM's abort), anything else is the worker's.
    private Result died(Run run) {
      Process p = process;
      int exit = -1;
      try {
        if (p.waitFor(10, TimeUnit.SECONDS)) exit = p.exitValue();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      if (exit == PoolWorker.CRASH_EXIT || exit == 128 + 6) {
        return Result.ofWorkerEnd(Result.End.CRASHED, "the task crashed its worker", run.lines);
      }
      String how = exit > 128 ? "was killed by signal " + (exit - 128)
          : exit >= 0 ? "exited with status " + exit : "did not end";
      if (closed) how = "was ended as the pool closed";
      return Result.ofWorkerEnd(Result.End.WORKER_FAILED, "the worker process " + how, run.lines);
    }

    void retire() {
      dead = true;
      synchronized (idle) {
        idle.remove(this);
      }
      try {
        PoolLink.writeRequest(out, new PoolLink.Request(PoolLink.END, "", "", Map.of()));
        out.flush();
      } catch (IOException e) {
        // Gone already.
      }
    }

    // No run takes the worker from now on. It ends by itself (its task or
    // its connection ended it), and is not killed: a run before, still
    // under way or not yet read, keeps its output.
    void forsake() {
      dead = true;
      synchronized (idle) {
        idle.remove(this);
      }
    }

    void kill() {
      dead = true;
      synchronized (idle) {
        idle.remove(this);
      }
      Process p = process;
      if (p != null) p.destroyForcibly();
    }

    // The output of the worker's start, up to the ready mark that it writes
    // just before its hello, or to its end when it dies first.
    void readStartOutput() {
      ByteArrayOutputStream line = new ByteArrayOutputStream();
      synchronized (outputLock) {
        try {
          while (true) {
            int b = output.next();
            if (b < 0) break;
            if (b == PoolLink.MARK && output.markFollows(ready)) break;
            if (b == '\n') {
              emit(line, null);
            } else {
              line.write(b);
            }
          }
        } catch (IOException e) {
          // The worker is gone.
        }
        flush(line, null);
        startRead.complete(null);
      }
    }

    void awaitStartOutput() {
      try {
        startRead.get(30, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      } catch (ExecutionException | TimeoutException e) {
        // Its output comes as it comes.
      }
    }

    // Once the process has ended: out of the pool, its output read to the
    // end, and another worker in its place.
    void exited() {
      dead = true;
      synchronized (idle) {
        idle.remove(this);
      }
      starting.remove(token);
      // A run may still be reading what the worker wrote before it ended:
      // the connection goes when the last run is read.
      closeIfDone();
      // What is left of the output is the worker's own, unless a run is
      // still to read it: then that run's caller reads it, marks and all.
      boolean idleAtEnd;
      synchronized (this) {
        idleAtEnd = sent.isEmpty();
      }
      if (idleAtEnd) synchronized (outputLock) {
        ByteArrayOutputStream line = new ByteArrayOutputStream();
        try {
          for (int b = output.next(); b >= 0; b = output.next()) {
            if (b == '\n') {
              emit(line, null);
            } else {
              line.write(b);
            }
          }
        } catch (IOException e) {
          // Read what there was.
        }
        flush(line, null);
      }
      if (!tookRun && loadFailure == null && !closed && failure == null) {
        int tries;
        synchronized (idle) {
          tries = ++failedStarts;
        }
        String said;
        synchronized (early) {
          said = early.isEmpty() ? "" : ": " + String.join(" / ", early);
        }
        String why = "a worker ended before it took a run (exit status "
            + process.exitValue() + ")" + said;
        started.completeExceptionally(new TaskLoadException(why));
        if (tries >= START_TRIES) {
          fail("workers keep ending as they start; the last: " + why);
          return;
        }
      }
      replace(this);
    }

    private void flush(ByteArrayOutputStream line, Run run) {
      if (line.size() > 0) emit(line, run);
    }

    private void emit(ByteArrayOutputStream line, Run run) {
      String text = new String(line.toByteArray(), StandardCharsets.UTF_8);
      line.reset();
      if (run != null) {
        run.line(text);
        return;
      }
      if (!greeted) {
        synchronized (early) {
          if (early.size() < 20) early.add(text);
        }
      }
      Consumer<String> sink = options.workerOutput;
      if (sink != null) {
        sink.accept(text);
      } else if (greeted) {
        System.err.println(text);
      }
    }
  }

  /** Bytes from a worker's output, with a look ahead for marks. */
  private static final class OutputScanner {
    private final InputStream in;
    private final byte[] buffer = new byte[1 << 16];
    private int start;
    private int end;

    OutputScanner(InputStream in) {
      this.in = in;
    }

    int next() throws IOException {
      if (start == end && !fill(1)) return -1;
      return buffer[start++] & 0xff;
    }

    // After a MARK byte: whether the nonce and the closing MARK follow; if
    // so, they are taken, else nothing is. Reads more only while the bytes
    // so far could still be the mark, so that a lone MARK in a task's
    // output holds back nothing.
    boolean markFollows(byte[] nonce) throws IOException {
      int need = nonce.length + 1;
      int checked = 0;
      while (true) {
        for (; checked < need && start + checked < end; checked++) {
          byte expected = checked < nonce.length ? nonce[checked] : PoolLink.MARK;
          if (buffer[start + checked] != expected) return false;
        }
        if (checked == need) {
          start += need;
          return true;
        }
        if (!fill(end - start + 1)) return false;
      }
    }

    // At least n bytes buffered, or false at the end of the stream.
    private boolean fill(int n) throws IOException {
      if (start > 0) {
        System.arraycopy(buffer, start, buffer, 0, end - start);
        end -= start;
        start = 0;
      }
      while (end < n) {
        int read = in.read(buffer, end, buffer.length - end);
        if (read < 0) return false;
        end += read;
      }
      return true;
    }
  }

  // ---- Places ----

  // Marks need only be unknown to what a task writes: a fast generator,
  // seeded from the secure one, serves them.
  private static byte[] nonce(int bytes) {
    byte[] nonce = new byte[bytes];
    ThreadLocalRandom.current().nextBytes(nonce);
    return nonce;
  }

  // A private folder for the socket; a path too long for a socket address
  // (about 100 bytes) falls back to /tmp.
  private static Path socketFolder() throws IOException {
    return privateFolder("morv-pool-", 80);
  }

  /** Where morv's temporary files go: TMPDIR (an absolute folder), else java.io.tmpdir, else /tmp. */
  public static Path temporaryBase() {
    for (String folder : new String[] {System.getenv("TMPDIR"),
        System.getProperty("java.io.tmpdir")}) {
      if (folder != null && folder.startsWith("/") && Files.isDirectory(Path.of(folder))) {
        return Path.of(folder);
      }
    }
    return Path.of("/tmp");
  }

  /** A new folder of this user's alone under temporaryBase(), or /tmp where that is longer than longest. */
  public static Path privateFolder(String prefix, int longest) throws IOException {
    Path base = temporaryBase();
    if (base.toString().length() > longest) base = Path.of("/tmp");
    return Files.createTempDirectory(base, prefix,
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
  }

  // The prefix's bin/morv-run, which picks the word size of the task; else
  // this word size's launcher beside the jar; else a build tree's.
  private static Path findLauncher() throws TaskLoadException {
    String own = System.getProperty("morv.launcher");
    if (own != null) {
      if (Files.isExecutable(Path.of(own))) return Path.of(own);
      throw new TaskLoadException("the system property morv.launcher names " + own
          + ", which is not an executable morv-run");
    }
    List<Path> candidates = new ArrayList<>();
    Path prefix = NativeLibraries.installPrefix();
    if (prefix != null) candidates.add(prefix.resolve(BuildInfo.INSTALL_PROGRAM_DIR + "/morv-run"));
    Path jarDir = NativeLibraries.jarFolder();
    if (jarDir != null) {
      candidates.add(jarDir.resolve("morv-run"));
      candidates.add(jarDir.resolveSibling("bin").resolve("morv-run"));
    }
    for (Path candidate : candidates) {
      if (Files.isExecutable(candidate)) return candidate;
    }
    throw new TaskLoadException("cannot find morv-run to start the pool's workers (looked for "
        + candidates + "); name it with TaskPool.Options.launcher");
  }
}
