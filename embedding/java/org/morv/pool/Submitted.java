package org.morv.pool;

import java.time.Duration;
import java.util.Map;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.Consumer;
import org.morv.embedding.Result;

/**
 * A run given to {@link Pool#submit}, and its future: the future owns the
 * run. Completed from outside (a cancel, {@code orTimeout}, {@code
 * complete}, by anyone), it drops the run while it waits for a worker, and
 * ends it, its worker with it, once sent; only {@code cancel(false)} lets a
 * run under way finish, its result unseen.
 *
 * <p>Its life, guarded by its own lock (under which only the dispatcher's
 * is taken, as a waiting run is dropped, and the timer's queue, as its
 * deadline is dropped):
 * <pre>
 *   WAITING -> SENT  a worker took it
 *   WAITING -> DONE  completed from outside before a worker took it (dropped),
 *                    or its deadline came first (timed out, never begun)
 *   SENT    -> DONE  its result came, or it was ended from outside
 * </pre>
 * An end from outside reaches a run under way through its handle (its
 * request's run, which ends its worker), and the pool's thread serving it
 * through an interrupt, which also drops it from the line. A caller of
 * {@link Pool#run} waits in this future too: its interrupt is such an end.
 */
final class Submitted extends CompletableFuture<Result> implements Runnable {
  private enum State { WAITING, SENT, DONE }

  private final Pool pool;
  final Dispatcher.Ticket ticket;
  final Map<String, Object> values;
  final Duration timeout;
  final long deadline;
  final Consumer<String> lines;
  private final ReentrantLock lock = new ReentrantLock();
  // Guarded by lock.
  private State state = State.WAITING;
  private Thread serving;
  // Its deadline while it waits, whether or not a thread of the pool serves it yet.
  private ScheduledFuture<?> expiry;
  // Once sent: the handle an end from outside cancels.
  private Request request;
  // Set by cancel(false) before the future completes: a run under way goes on.
  private volatile boolean letFinish;
  // Guarded by lock: whether the pool has counted how the run ended.
  private boolean counted;

  Submitted(Pool pool, Dispatcher.Ticket ticket, Map<String, Object> values, Duration timeout,
      long deadline, Consumer<String> lines) {
    this.pool = pool;
    this.ticket = ticket;
    this.values = values;
    this.timeout = timeout;
    this.deadline = deadline;
    this.lines = lines;
    whenComplete(this::completed);
    if (deadline != Long.MAX_VALUE) {
      ScheduledFuture<?> timer = Run.at(deadline - System.nanoTime(), this::expire);
      lock.lock();
      try {
        expiry = timer;
      } finally {
        lock.unlock();
      }
    }
  }

  @Override
  public boolean cancel(boolean mayInterruptIfRunning) {
    if (!mayInterruptIfRunning) letFinish = true;
    return super.cancel(mayInterruptIfRunning);
  }

  /** Serves the run, on a thread of the pool's. */
  @Override
  public void run() {
    lock.lock();
    try {
      if (state == State.DONE) return;
      serving = Thread.currentThread();
    } finally {
      lock.unlock();
    }
    Result result = null;
    Throwable failure = null;
    boolean decided;
    try {
      result = pool.serve(ticket, values, timeout, deadline, lines, this);
    } catch (RuntimeException | Error e) {
      failure = e;
    } finally {
      lock.lock();
      try {
        serving = null;
        // Its deadline or an end from outside decided first, and completes it.
        decided = state == State.DONE;
        state = State.DONE;
        Run.drop(expiry);
      } finally {
        lock.unlock();
      }
      // An end from outside meant for this run is not the next one's.
      Thread.interrupted();
    }
    if (decided) return;
    // Counted before its caller can see it.
    count(result, failure instanceof CancellationException);
    if (failure != null) {
      completeExceptionally(failure);
    } else if (result != null) {
      complete(result);
    }
  }

  // The pool counts how the run ended, once: as its result, or cancelled.
  private void count(Result result, boolean cancelled) {
    lock.lock();
    try {
      if (counted) return;
      counted = true;
    } finally {
      lock.unlock();
    }
    pool.tally.ended(result, cancelled);
  }

  /**
   * Its caller, waiting in {@link Pool#run}, was interrupted: the run is
   * cancelled as {@code cancel(true)} does.
   *
   * @return what was under way, for the caller's exception
   */
  String interrupted() {
    boolean waiting;
    lock.lock();
    try {
      waiting = state == State.WAITING;
    } finally {
      lock.unlock();
    }
    cancel(true);
    return waiting ? "interrupted while waiting for a worker"
        : "interrupted while the task ran; its worker was ended";
  }

  // A worker took the run: false when the future was completed meanwhile.
  boolean sending() {
    lock.lock();
    try {
      if (state != State.WAITING) return false;
      state = State.SENT;
      // From here the run's own deadline ends it.
      Run.drop(expiry);
      return true;
    } finally {
      lock.unlock();
    }
  }

  // The run was sent: an end from outside that came meanwhile cancels it now.
  void sent(Request sent) {
    boolean ended;
    lock.lock();
    try {
      request = sent;
      ended = state == State.DONE;
    } finally {
      lock.unlock();
    }
    if (ended) sent.cancel();
  }

  // Its deadline came: dropped if it still waits, timed out.
  private void expire() {
    lock.lock();
    try {
      if (state != State.WAITING) return;
      state = State.DONE;
      pool.dispatcher.leave(ticket);
      if (serving != null) serving.interrupt();
    } finally {
      lock.unlock();
    }
    Result waited = Pool.waitedPast(timeout);
    count(waited, false);
    complete(waited);
  }

  // The future is complete: by the run's end (DONE by then, and counted),
  // or from outside, which ends the run unless cancel(false) lets it
  // finish, and counts it cancelled.
  private void completed(Result result, Throwable failure) {
    Request sent = null;
    boolean outside;
    lock.lock();
    try {
      outside = state != State.DONE;
      if (outside && !(state == State.SENT && letFinish)) {
        if (state == State.WAITING) pool.dispatcher.leave(ticket);
        Run.drop(expiry);
        state = State.DONE;
        sent = request;
        if (sent == null && serving != null) serving.interrupt();
      }
    } finally {
      lock.unlock();
    }
    if (outside) count(null, true);
    // Outside the lock: a run's end kills its worker.
    if (sent != null) sent.cancel();
  }
}
