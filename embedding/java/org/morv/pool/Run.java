package org.morv.pool;

import java.io.IOException;
import java.nio.channels.ClosedByInterruptException;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CancellationException;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.Consumer;
import org.morv.embedding.Result;
import org.morv.embedding.RunLines;

/**
 * One run on one worker: its marks, its lines, its deadline, and the one
 * place that decides how it ended. A timeout, a cancel and the run's reply
 * race; the first to come decides, and a timeout or a cancel ends the run's
 * worker from here.
 *
 * <p>Its life, guarded by its own lock (a {@code java.util.concurrent}
 * lock; nothing of the pool's is taken while it is held but the timer's
 * queue, as its deadline is set):
 * <pre>
 *   SENT  -> BEGUN      its begin mark was read
 *   SENT  -> CANCELLED  cancelled through its handle (its worker is ended)
 *   BEGUN -> REPLIED    its reply was read
 *   BEGUN -> TIMED_OUT  it ran past its timeout (its worker is ended)
 *   BEGUN -> CANCELLED  as from SENT
 * </pre>
 * A run whose worker went before its reply ends in SENT (it never began:
 * it is given again, as another run in its place) or in BEGUN (it ended
 * with its worker). A run cancelled is never given again, and a cancel of
 * a run given again reaches the run in its place.
 */
final class Run {
  // The pool's one timer thread, for deadlines of runs and of runs that
  // wait. A deadline cancelled (the run ended first) leaves its queue at
  // once, so that one far off holds nothing of its run meanwhile.
  private static final ScheduledThreadPoolExecutor TIMER = timer();
  private static final Runnable NOTHING = () -> { };

  private static ScheduledThreadPoolExecutor timer() {
    ScheduledThreadPoolExecutor timer = new ScheduledThreadPoolExecutor(1, runnable -> {
      Thread thread = new Thread(runnable, "morv-pool-timeouts");
      thread.setDaemon(true);
      return thread;
    });
    timer.setRemoveOnCancelPolicy(true);
    return timer;
  }

  /** Runs what at a deadline nanos from now, on the pool's timer thread. */
  static ScheduledFuture<?> at(long nanos, Runnable what) {
    return TIMER.schedule(what, Math.max(1, nanos), TimeUnit.NANOSECONDS);
  }

  /**
   * Drops a deadline that has not come (null for none). The queue does not
   * tell its waiting thread of a removal: once the last deadline is gone,
   * a task of nothing wakes it now, so that it then waits without a timer,
   * not until the dropped deadline's time.
   */
  static void drop(ScheduledFuture<?> deadline) {
    if (deadline != null && deadline.cancel(false) && TIMER.getQueue().isEmpty()) {
      TIMER.execute(NOTHING);
    }
  }

  enum State { SENT, BEGUN, REPLIED, TIMED_OUT, CANCELLED }

  final Worker worker;
  final long number;
  // Where it waits when given again: the number of the run it first was.
  final long place;
  // How many times these values were sent, this run's included.
  final int tries;
  final Map<String, Object> values;
  final Duration timeout;
  // When the run must have ended, as System.nanoTime() tells (its caller's
  // deadline, which counts its wait for a worker); Long.MAX_VALUE for a
  // timeout counted from its begin.
  final long deadline;
  // 64 random bits each: what a task writes cannot hit on them.
  final String begin = nonce();
  final String end = nonce();
  final byte[] beginMark = begin.getBytes(StandardCharsets.US_ASCII);
  final byte[] endMark = end.getBytes(StandardCharsets.US_ASCII);
  private final Consumer<String> sink;
  // Read and written by the thread that reads the run's output; bounded,
  // while the sink sees every line.
  final RunLines lines = new RunLines();
  // Its message lines among them, kept by the same bound as they come; a
  // message of more than one line is kept whole once its last has come.
  private final RunLines messages = new RunLines();
  private StringBuilder message;
  boolean begun;
  // When its begin mark was read, as System.nanoTime() tells; 0 before.
  volatile long beganAt;
  // Guarded by the dispatcher's lock: whether the run waits to be given
  // again, holding its place, and whether it no longer may.
  boolean placeHeld;
  boolean placeFreed;
  private final ReentrantLock lock = new ReentrantLock();
  // Guarded by lock.
  private State state = State.SENT;
  private ScheduledFuture<?> expiry;
  // Guarded by lock: the run given again in this one's place, which its
  // handle (this run) reaches through it.
  private Run next;

  Run(Worker worker, long number, Map<String, Object> values, Consumer<String> sink,
      Duration timeout, long deadline) {
    this(worker, number, number, 1, values, sink, timeout, deadline);
  }

  private Run(Worker worker, long number, long place, int tries, Map<String, Object> values,
      Consumer<String> sink, Duration timeout, long deadline) {
    this.worker = worker;
    this.number = number;
    this.place = place;
    this.tries = tries;
    this.values = values;
    this.sink = sink;
    this.timeout = timeout;
    this.deadline = deadline;
  }

  /**
   * The same values on another worker, in this run's place: a run given
   * again; null when this run was cancelled, and runs nowhere.
   */
  Run again(Worker other, long newNumber) {
    lock.lock();
    try {
      if (state == State.CANCELLED) return null;
      next = new Run(other, newNumber, place, tries + 1, values, sink, timeout, deadline);
      return next;
    } finally {
      lock.unlock();
    }
  }

  // Whether it was cancelled: not to be given again.
  boolean cancelled() {
    lock.lock();
    try {
      return state == State.CANCELLED;
    } finally {
      lock.unlock();
    }
  }

  // The run given again in its place, if any.
  private Run next() {
    lock.lock();
    try {
      return next;
    } finally {
      lock.unlock();
    }
  }

  PoolLink.Call call() {
    return new PoolLink.Call(number, begin, end, values);
  }

  // A piece of a message: its first (joined null), or the next, after a
  // line feed ("\n") or a cut of a long line ("").
  void messageLine(String line, String joined) {
    if (joined == null) {
      keepMessage();
      message = new StringBuilder(line);
    } else if (message != null) {
      message.append(joined).append(line);
    }
    line(line);
  }

  private void keepMessage() {
    if (message != null) messages.add(message.toString());
    message = null;
  }

  // The message lines kept, once the run's output is read.
  private List<String> messages() {
    keepMessage();
    return messages.kept();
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

  // Whether the worker runs it now, or the run given again in its place:
  // begun, no end yet.
  boolean underWay() {
    Run again = next();
    if (again != null) return again.underWay();
    lock.lock();
    try {
      return state == State.BEGUN;
    } finally {
      lock.unlock();
    }
  }

  // Its begin mark is read: a timeout without a deadline counts from here.
  void began() {
    beganAt = System.nanoTime();
    lock.lock();
    try {
      if (state != State.SENT) return;
      state = State.BEGUN;
      if (timeout == null) return;
      long left = deadline != Long.MAX_VALUE ? deadline - System.nanoTime() : timeout.toNanos();
      expiry = at(left, this::expire);
    } finally {
      lock.unlock();
    }
  }

  private void expire() {
    if (!moveTo(State.TIMED_OUT, State.BEGUN)) return;
    worker.kill("run " + number + " took longer than its timeout, " + timeout);
  }

  /**
   * Ends the run, and its worker with it, unless it has ended already; and
   * the run given again in its place.
   */
  void cancel() {
    if (moveTo(State.CANCELLED, State.SENT, State.BEGUN)) {
      worker.kill("run " + number + " was cancelled");
    }
    Run again = next();
    if (again != null) again.cancel();
  }

  // Its reply is read; false when a timeout or a cancel came first.
  private boolean replied() {
    return moveTo(State.REPLIED, State.BEGUN);
  }

  // The run's state becomes to, when it is one of from; false when not.
  // Either way its deadline no longer runs once it has ended.
  private boolean moveTo(State to, State... from) {
    lock.lock();
    try {
      if (to == State.REPLIED) drop(expiry);
      for (State one : from) {
        if (state == one) {
          state = to;
          return true;
        }
      }
      return false;
    } finally {
      lock.unlock();
    }
  }

  private State ended() {
    lock.lock();
    try {
      drop(expiry);
      return state;
    } finally {
      lock.unlock();
    }
  }

  /**
   * The run's result from its reply; null when a timeout or a cancel came
   * first, and the run ended with its worker instead.
   */
  Result result(PoolLink.Reply reply) {
    if (!replied()) return null;
    return Result.of(reply.status(), reply.outcome(), reply.stopCode(), reply.failure(),
        messages(), lines, reply.values(), reply.record(), reply.reports(), reply.refusals());
  }

  /**
   * The result of a run that began and ended without its reply, with its
   * worker: timed out, crashed, ended by the pool's close, or its worker
   * failed. A run its caller cancelled has none: it throws, with the
   * caller's interrupt status set again.
   */
  Result endedWithWorker(IOException why, boolean poolClosed) {
    State ending = ended();
    if (ending == State.CANCELLED || why instanceof ClosedByInterruptException) {
      worker.kill("run " + number + " was cancelled");
      Thread.currentThread().interrupt();
      throw new CancellationException("interrupted while the task ran; its worker was ended");
    }
    if (ending == State.TIMED_OUT) {
      return Result.ofWorkerEnd(Result.Outcome.TIMED_OUT, "the run took longer than " + timeout
          + " and its worker was ended", lines,
          messages());
    }
    // A crash exits with the glue's status, after its line; a worker dead
    // of a fault signal or an abort is a crash the glue could not tell;
    // anything else is the worker's.
    int exit = worker.exitStatus();
    if (exit == PoolWorker.CRASH_EXIT) {
      return Result.ofWorkerEnd(Result.Outcome.CRASHED, "the task crashed its worker", lines,
          messages());
    }
    String signal = exit > 128 ? CRASH_SIGNALS.get(exit - 128) : null;
    if (signal != null) {
      return Result.ofWorkerEnd(Result.Outcome.CRASHED, "the task crashed its worker with " + signal,
          lines, messages());
    }
    String how = exit > 128 ? "was killed by signal " + (exit - 128)
        : exit >= 0 ? "exited with status " + exit : "did not end";
    if (poolClosed) {
      return Result.ofWorkerEnd(Result.Outcome.CANCELLED,
          "the worker process was ended as the pool closed", lines, messages());
    }
    return Result.ofWorkerEnd(Result.Outcome.WORKER_FAILED, "the worker process " + how, lines,
        messages());
  }

  // Whether a worker's exit status is that of its task's crash: the glue's
  // own, or a fault signal's.
  static boolean crashed(int exit) {
    return exit == PoolWorker.CRASH_EXIT || exit > 128 && CRASH_SIGNALS.containsKey(exit - 128);
  }

  // The signals of a task's crash, by their numbers on Linux, as the
  // glue's line names them.
  private static final Map<Integer, String> CRASH_SIGNALS = Map.of(
      11, "SIGSEGV (invalid memory access)", 7, "SIGBUS (bus error)",
      8, "SIGFPE (arithmetic exception)", 4, "SIGILL (illegal instruction)",
      6, "SIGABRT (the task called abort)");

  // Marks need only be unknown to what a task writes: a fast generator,
  // seeded from the secure one, serves them.
  static String nonce() {
    byte[] bytes = new byte[8];
    ThreadLocalRandom.current().nextBytes(bytes);
    return HexFormat.of().formatHex(bytes);
  }
}
