package org.morv.pool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.Consumer;
import java.util.function.Supplier;
import org.morv.embedding.Names;
import org.morv.embedding.ProcessLimits;
import org.morv.embedding.RunLines;
import org.morv.embedding.Result;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;
import org.morv.embedding.TaskPoolException;

/**
 * Worker processes for one Fortran task, each a Java VM of the task's word
 * size with the task loaded, and the requests given to them: what {@link
 * org.morv.embedding.TaskPool} stands on, and what a batch uses to send its
 * rows in order ({@link #reserve()}). A worker that goes is replaced; a run
 * it never began is given again.
 *
 * <p>The pool's notices (a worker started, ready, ended, replaced; a run
 * given again; the pool failed; a worker's own lines outside any run when
 * no sink takes them) go to the {@link System.Logger} {@code
 * org.morv.pool}: what the pool asked for at {@code DEBUG}, a crash and a
 * run given again at {@code INFO}, a worker's end that nothing in the pool
 * explains and a worker's own lines at {@code WARNING}, the pool's failure
 * at {@code ERROR}. Nothing of the pool's is written to standard error.
 *
 * <p>Its life, changed under its own lock:
 * <pre>
 *   STARTING -> RUNNING  its first worker is ready
 *   STARTING -> FAILED   the task failed to load, its file changed, or
 *   RUNNING  -> FAILED   workers keep ending as they start (all are ended)
 *   any      -> CLOSED   {@link #close()}, {@link #endAll()}, or the process's end
 * </pre>
 *
 * <p>Locks, one per object, each guarding that object's state: the pool's
 * (its life), the dispatcher's (which worker takes a request, and the
 * places held by runs to be given again), a worker's (its life and its
 * queue of requests), a run's (how it ended), the socket's (its channel).
 * Each is held alone, nothing else taken under it, but in these places,
 * each in one order: a worker's output, then the list of its start's
 * lines; a run's, then the timer's queue as its deadline is set or
 * dropped; a submitted run's, then the dispatcher's, as a run that waits
 * is dropped, or the timer's queue;
 * the submits', then the dispatcher's, then the submitted runs' queue, so
 * that those runs are served in the order of their places in the line.
 * Every lock a caller or a run's reader may wait for is a {@code
 * java.util.concurrent} lock, never a monitor, so that a virtual thread
 * parks without pinning its carrier; a worker's output's monitor is held
 * by the one thread that reads the output, which a caller of {@link #run}
 * or {@link #submit} never is.
 */
public final class Pool implements AutoCloseable {
  enum Life { STARTING, RUNNING, FAILED, CLOSED }

  /** Where the pool's notices go. */
  static final System.Logger NOTICES = System.getLogger("org.morv.pool");

  // Workers that die before they greet the pool, one after another, before
  // the pool gives up: a task that cannot start, not bad luck.
  private static final int START_TRIES = 5;
  // The pools not yet ended, for the end of the process.
  private static final Set<Pool> OPEN = ConcurrentHashMap.newKeySet();
  // Set by endAll: a pool made after it (its start under way on another
  // thread) ends at once. Set before OPEN is read, read after a pool joins
  // OPEN, so that each pool is ended by one or the other.
  private static volatile boolean allEnded;

  private final Path task;
  private final String entry;
  final PoolOptions options;
  final Launcher launcher;
  final Dispatcher dispatcher;
  private final PoolSocket socket;
  private final Thread shutdownHook;
  // Serves submitted runs, in the order submitted: a thread for each worker at most.
  private final ThreadPoolExecutor submitted;
  // Held while a submit takes its place in the line and its turn in submitted's queue.
  private final ReentrantLock submits = new ReentrantLock();
  // Workers by their token, until they greet the pool.
  private final Map<String, Worker> starting = new ConcurrentHashMap<>();
  private final Set<Worker> workers = ConcurrentHashMap.newKeySet();
  private final AtomicLong runs = new AtomicLong();
  // Guards life's changes.
  private final ReentrantLock lifeLock = new ReentrantLock();
  // The counts of the pool's metrics.
  final Tally tally = new Tally();
  // Workers in a row that ended before they took a run.
  private final AtomicInteger failedStarts = new AtomicInteger();
  // The task file's content as the pool starts; set before the socket is made.
  private volatile String taskHash;
  private volatile Life life = Life.STARTING;
  private volatile String failure;
  private volatile boolean loadFailed;

  private Pool(Path task, String entry, PoolOptions options, Launcher launcher)
      throws IOException {
    this.task = task;
    this.entry = entry;
    this.options = options;
    this.launcher = launcher;
    this.dispatcher = new Dispatcher(this, options.fresh() ? 1 : options.depth(),
        options.waiting());
    this.submitted = new ThreadPoolExecutor(options.workers(), options.workers(), 10,
        TimeUnit.SECONDS, new LinkedBlockingQueue<>(), runnable -> {
          Thread thread = new Thread(runnable, "morv-pool-submitted");
          thread.setDaemon(true);
          return thread;
        });
    submitted.allowCoreThreadTimeOut(true);
    this.socket = new PoolSocket(this::greeted);
    OPEN.add(this);
    this.shutdownHook = new Thread(this::end, "morv-pool-end");
    try {
      Runtime.getRuntime().addShutdownHook(shutdownHook);
    } catch (IllegalStateException e) {
      end();  // the process is ending already: so does this pool
    }
    if (allEnded) end();
  }

  /**
   * Starts a pool for a task, and waits until the first worker has loaded it.
   *
   * @param library the task's shared object
   * @param entry the subroutine's Fortran name, in any case
   * @param options the workers' count and making
   * @return the pool, ready to run
   * @throws TaskLoadException when the task cannot be loaded, or no worker can be started
   * @throws TaskPoolException when the workers keep ending as they start, or the pool's
   *     socket, a thread or a worker cannot be made (a limit of the process)
   * @throws IllegalArgumentException when the entry is not a Fortran name
   */
  public static Pool start(Path library, String entry, PoolOptions options)
      throws TaskLoadException {
    Names.requireEntry(entry);
    Path path = library.toAbsolutePath().normalize();
    if (!Files.isRegularFile(path)) {
      throw new TaskLoadException("task file " + path
          + (Files.exists(path) ? " is not a file" : " does not exist"));
    }
    Launcher launcher = Launcher.find(options.launcher(), path);
    Pool pool;
    try {
      pool = new Pool(path, entry, options, launcher);
    } catch (IOException e) {
      throw new TaskPoolException(socketFailure(e));
    }
    // A thread or a worker that cannot be made (a limit of the process)
    // ends the pool, its workers started so far included.
    try {
      return pool.begin();
    } catch (RuntimeException | Error e) {
      pool.close();
      throw e;
    }
  }

  // Its workers started, its socket made, the first worker awaited.
  private Pool begin() throws TaskLoadException {
    Pool pool = this;
    if (pool.isClosed()) throw new TaskPoolException("the pool was closed as it started");
    // A Java VM takes far longer to start than the socket to be made.
    for (int i = 0; i < options.workers(); i++) pool.startWorker(null);
    try {
      pool.taskHash = PoolWorker.hash(task);
      pool.socket.listen();
    } catch (IOException e) {
      pool.close();
      throw new TaskPoolException(socketFailure(e));
    }
    // Ready once one worker has the task loaded; a worker that dies as it
    // starts is replaced, and only a load failure or workers that keep
    // dying fail the start.
    String why;
    try {
      pool.dispatcher.awaitFirstWorker();
      why = pool.isClosed() ? "the pool was closed as it started" : pool.failure();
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

  // Why the socket could not be made: a limit of the process, or its folder's trouble.
  private static String socketFailure(IOException e) {
    if (e instanceof TemporaryFolders.Unusable) return e.getMessage();
    String limit = ProcessLimits.explain(e);
    return "cannot make the pool's socket: "
        + (limit != null ? limit : e.getMessage() == null ? e.toString() : e.getMessage());
  }

  /**
   * Waits until a worker can take another request, and reserves that room.
   *
   * @return the reservation, to send through or close
   * @throws TaskPoolException when the pool can no longer run
   * @throws RejectedExecutionException when as many runs wait as the options allow
   * @throws java.util.concurrent.CancellationException when this thread is
   *     interrupted (its interrupt status is set again)
   */
  public Reservation reserve() {
    return new Reservation(this, dispatcher.take(dispatcher.ask(), Long.MAX_VALUE));
  }

  /**
   * Runs the task once on a free worker, in its turn among the runs asked
   * for, and waits for the run's end. The run is served as a submitted one
   * is, on a thread of the pool's: this thread waits in its future, where
   * an interrupt reaches it, and cancels the run through its handle.
   *
   * @param values the run's values, by name (the caller has checked them)
   * @param timeout the longest the wait for a worker and the run may take
   *     together, from this call, or null for no limit
   * @param lines receives each line of the run as it is made, or null
   * @return what the run did; timed out, with no lines, when no worker was free by its deadline
   * @throws IllegalArgumentException for a timeout of zero or less
   * @throws RejectedExecutionException when as many runs wait as the options allow
   * @throws TaskPoolException when the pool can no longer run
   * @throws CancellationException when this thread is interrupted: the run
   *     is dropped while it waits for a worker, and ended, its worker with
   *     it, once under way; the interrupt status is set again
   */
  public Result run(Map<String, Object> values, Duration timeout, Consumer<String> lines) {
    Submitted run = queue(values, timeout, lines);
    try {
      return run.get();
    } catch (InterruptedException e) {
      String why = run.interrupted();
      Thread.currentThread().interrupt();
      throw new CancellationException(why);
    } catch (ExecutionException e) {
      Throwable cause = e.getCause();
      if (cause instanceof RuntimeException) throw (RuntimeException) cause;
      if (cause instanceof Error) throw (Error) cause;
      throw new TaskPoolException(String.valueOf(cause));
    }
  }

  /**
   * Runs the task once in the background, in its turn among the runs asked
   * for, on one of the pool's threads (one per worker at most); the future
   * owns the run, as {@link org.morv.embedding.TaskPool#submit(Map, Duration,
   * Consumer)} tells.
   *
   * @param values the run's values, by name (the caller has checked them)
   * @param timeout as for {@link #run}, from this call
   * @param lines receives each line of the run as it is made, or null
   * @return the run's result, to come
   * @throws IllegalArgumentException for a timeout of zero or less
   * @throws RejectedExecutionException when as many runs wait as the options allow
   * @throws TaskPoolException when the pool can no longer run
   */
  public CompletableFuture<Result> submit(Map<String, Object> values, Duration timeout,
      Consumer<String> lines) {
    return queue(values, timeout, lines);
  }

  // A run in its place in the line, and its turn among the runs served on the pool's threads.
  private Submitted queue(Map<String, Object> values, Duration timeout, Consumer<String> lines) {
    long deadline = deadline(timeout);
    submits.lock();
    try {
      Submitted run = new Submitted(this, dispatcher.ask(), values, timeout, deadline, lines);
      try {
        submitted.execute(run);
      } catch (RejectedExecutionException e) {
        // Closed between the two.
        dispatcher.leave(run.ticket);
        throw new TaskPoolException("the pool is closed");
      }
      return run;
    } finally {
      submits.unlock();
    }
  }

  // When a run given timeout from now must have ended, as System.nanoTime()
  // tells; Long.MAX_VALUE for none.
  private static long deadline(Duration timeout) {
    if (timeout == null) return Long.MAX_VALUE;
    if (timeout.isZero() || timeout.isNegative()) {
      throw new IllegalArgumentException("a run's timeout is more than zero, not " + timeout);
    }
    long now = System.nanoTime();
    try {
      return Math.addExact(now, timeout.toNanos());
    } catch (ArithmeticException e) {
      return Long.MAX_VALUE;  // centuries away: none
    }
  }

  // The result of a run that no worker took by its deadline.
  static Result waitedPast(Duration timeout) {
    return Result.ofWorkerEnd(Result.Outcome.TIMED_OUT, "no worker was free within " + timeout
        + ", and the run never began", new RunLines());
  }

  // A run in its place in the line: a worker taken by its deadline, and the
  // run sent unless its owner was completed meanwhile (null then).
  Result serve(Dispatcher.Ticket ticket, Map<String, Object> values, Duration timeout,
      long deadline, Consumer<String> lines, Submitted owner) {
    Worker worker = dispatcher.take(ticket, deadline);
    if (worker == null) return waitedPast(timeout);
    Request request;
    try (Reservation room = new Reservation(this, worker)) {
      if (!owner.sending()) return null;
      request = room.send(List.of(values), timeout, deadline, Collections.singletonList(lines));
    }
    owner.sent(request);
    return request.readSingle();
  }

  /**
   * The pool's workers, its line and its counts now; see {@link
   * TaskPool.Metrics} for what each holds and how consistent they are.
   *
   * @return a snapshot, taken without waiting for any run
   */
  public TaskPool.Metrics metrics() {
    return tally.snapshot(dispatcher.now(workers));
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
   * Ends every worker at once, runs under way included, and removes the
   * pool's socket; runs waiting for a worker fail with {@link TaskPoolException}.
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

  /**
   * Whether the pool is closed.
   *
   * @return true after {@link #close()}, {@link #endAll()} or the process's end
   */
  public boolean isClosed() {
    return life == Life.CLOSED;
  }

  /**
   * Why the pool can no longer run, or null while it can.
   *
   * @return the reason, for a person
   */
  public String failure() {
    return isClosed() ? "the pool is closed" : failure;
  }

  /**
   * Ends every pool of this process, and any whose start is under way on
   * another thread; no pool starts after it. What a process that ends (on a
   * signal, or refusing its work while its workers start) does first.
   */
  public static void endAll() {
    allEnded = true;
    for (Pool pool : OPEN.toArray(new Pool[0])) pool.end();
  }

  // ---- For the pool's parts ----

  long nextRunNumber() {
    return runs.incrementAndGet();
  }

  Path socketPath() {
    return socket.path();
  }

  // A run ended with its reply: the workers that ended as they started are
  // no longer in a row.
  void tookRun() {
    if (failedStarts.get() != 0) failedStarts.set(0);
  }

  // A worker's line outside any run: its sink's, else a notice (one before
  // its hello is kept for the message of a start that fails, too).
  void ownLine(Worker worker, String text, boolean greeted) {
    Consumer<String> sink = options.workerOutput();
    if (sink != null) {
      sink.accept(text);
    } else {
      notice(greeted ? System.Logger.Level.WARNING : System.Logger.Level.DEBUG,
          () -> "worker process " + worker.pid() + ": " + text);
    }
  }

  // A notice of the pool's, made only when its level is logged.
  static void notice(System.Logger.Level level, Supplier<String> text) {
    if (NOTICES.isLoggable(level)) NOTICES.log(level, text);
  }

  // A worker has ended: another takes its place, unless the pool is ending
  // or workers keep ending before they take a run (why says how this one did).
  void replace(Worker gone, String why) {
    workers.remove(gone);
    starting.remove(gone.token);
    if (failure() != null) return;
    if (why != null && failedStarts.incrementAndGet() >= START_TRIES) {
      // Workers whose VM could not make its threads: the limit, not their lines.
      String limit = ProcessLimits.explainText(why);
      fail("workers keep ending as they start; " + (limit != null ? limit : "the last: " + why));
      return;
    }
    startWorker(gone);
  }

  // ---- Its workers ----

  // A new worker, in the place of one that ended, or not (null).
  private void startWorker(Worker inPlaceOf) {
    if (failure() != null) return;
    Worker worker = new Worker(this);
    starting.put(worker.token, worker);
    workers.add(worker);
    try {
      worker.start();
    } catch (IOException | RuntimeException | Error e) {
      workers.remove(worker);
      starting.remove(worker.token);
      // A limit of the process is no fault of the task's.
      String limit = ProcessLimits.explain(e);
      if (limit == null && e instanceof IOException) loadFailed = true;
      fail(limit != null ? "cannot start a worker: " + limit : String.valueOf(e.getMessage()));
      return;
    }
    tally.started(inPlaceOf != null);
    notice(System.Logger.Level.DEBUG, () -> "worker process " + worker.pid() + " started"
        + (inPlaceOf == null ? "" : ", in the place of worker process " + inPlaceOf.pid()));
    // A pool that ended meanwhile ends this worker too.
    if (failure() != null) worker.kill("the pool ended as it started");
  }

  private void greeted(PoolLink.Hello hello, PoolSocket.Connection link) {
    Worker worker = starting.remove(hello.token());
    if (worker == null) {
      try {
        link.channel().close();
      } catch (IOException e) {
        // Gone already.
      }
      return;
    }
    worker.greeted(link, hello.loadFailure());
    if (hello.loadFailure() != null) {
      loadFailed = true;
      fail(hello.loadFailure());
    } else if (!hello.taskHash().equals(taskHash)) {
      fail("the task file " + task + " changed while its workers ran (a worker found other"
          + " content than the pool started with), and the pool was ended");
    } else if (worker.ready()) {
      lifeLock.lock();
      try {
        if (life == Life.STARTING) life = Life.RUNNING;
      } finally {
        lifeLock.unlock();
      }
      dispatcher.ready(worker);
    }
  }

  private void fail(String why) {
    boolean first;
    lifeLock.lock();
    try {
      first = failure == null && life != Life.CLOSED;
      if (failure == null) failure = why;
      if (life != Life.CLOSED) life = Life.FAILED;
    } finally {
      lifeLock.unlock();
    }
    if (first) notice(System.Logger.Level.ERROR, () -> "the pool of " + task + " can no longer"
        + " run: " + why);
    dispatcher.wake();
    for (Worker worker : workers) worker.kill("the pool can no longer run");
  }

  private void end() {
    OPEN.remove(this);
    lifeLock.lock();
    try {
      life = Life.CLOSED;
    } finally {
      lifeLock.unlock();
    }
    dispatcher.wake();
    // Runs still waiting find the pool closed; the threads then end.
    submitted.shutdown();
    socket.close();
    for (Worker worker : workers) worker.kill("the pool was closed");
  }
}
