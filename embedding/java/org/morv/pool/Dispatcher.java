package org.morv.pool;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.TreeSet;
import java.util.concurrent.CancellationException;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.Condition;
import java.util.concurrent.locks.ReentrantLock;
import org.morv.embedding.Result;
import org.morv.embedding.TaskPoolException;

/**
 * Which worker takes the next request, and the one place where a run is
 * given again: a run whose worker went before the run began costs it
 * nothing, and goes to another worker, a bounded number of times.
 *
 * <p>A run to be given again holds its place (the number of the run it
 * first was) from the moment it is found not begun: no request is taken
 * while one waits, and runs given again go in the order of their places,
 * so that no run taken later overtakes them. One given again goes to a free
 * worker only: sent behind another request, it could lose its worker to
 * that once more.
 *
 * <p>New runs take a worker in the order they asked for one: each asks
 * with a ticket, queued as it is made, and only the first ticket may take
 * a worker. A caller waits on its ticket's own condition, never in a
 * monitor, so that a virtual thread parks without pinning its carrier; a
 * worker made free wakes the first ticket only, not every caller in the
 * line. Runs given again, and the wait for a first worker, wait on the
 * dispatcher's one shared condition: they are few.
 *
 * <p>The dispatcher's lock guards the tickets, the workers that may take a request,
 * each worker's count of requests, and the places held; no other lock is
 * taken while it is held.
 */
final class Dispatcher {
  // Sends of the same run, all found not begun, before it is given up.
  private static final int TRIES = 5;

  /** A new run's place in the line for a worker, from its ask to its take. */
  static final class Ticket {
    private final long asked = System.nanoTime();
    // Guarded by the dispatcher's lock: no longer in the line.
    private boolean gone;
    // Signalled when this ticket may look again for a worker.
    private final Condition turn;

    private Ticket(Condition turn) {
      this.turn = turn;
    }
  }

  /**
   * The workers and the line at one moment, under the dispatcher's lock.
   *
   * @param workers the worker processes, starting ones included
   * @param busy the ready workers that hold a request
   * @param idle the ready workers that hold none
   * @param waiting the runs that wait for a worker, new ones and those to be given again
   */
  record Now(int workers, int busy, int idle, int waiting) {}

  private final Pool pool;
  private final int depth;
  // The most tickets in the line at once, or 0 for no bound.
  private final int bound;
  private final ReentrantLock lock = new ReentrantLock();
  private final Condition changed = lock.newCondition();
  // The workers that may take a request: fewer than depth requests each.
  private final List<Worker> free = new ArrayList<>();
  // The new runs waiting for a worker, first asked first.
  private final ArrayDeque<Ticket> line = new ArrayDeque<>();
  // The runs waiting to be given again, by place.
  private final TreeSet<Run> held = new TreeSet<>(
      Comparator.comparingLong((Run run) -> run.place).thenComparingLong(run -> run.number));

  Dispatcher(Pool pool, int depth, int bound) {
    this.pool = pool;
    this.depth = depth;
    this.bound = bound;
  }

  /**
   * A place in the line for a new run, taken at once.
   *
   * @throws RejectedExecutionException when the line holds its bound already
   * @throws TaskPoolException when the pool can no longer run
   */
  Ticket ask() {
    lock.lock();
    try {
      String why = pool.failure();
      if (why != null) throw new TaskPoolException(why);
      if (bound > 0 && line.size() >= bound) {
        throw new RejectedExecutionException(bound + " runs wait for a worker already, as many"
            + " as the pool's options allow");
      }
      Ticket ticket = new Ticket(lock.newCondition());
      line.addLast(ticket);
      return ticket;
    } finally {
      lock.unlock();
    }
  }

  /** The ticket leaves the line without a worker (dropped, or never taken). */
  void leave(Ticket ticket) {
    lock.lock();
    try {
      goes(ticket);
    } finally {
      lock.unlock();
    }
  }

  // Under the lock: the first ticket looks again for a worker.
  private void signalFirst() {
    Ticket first = line.peekFirst();
    if (first != null) first.turn.signal();
  }

  // Under the lock: a worker may have become free; runs given again go first.
  private void signalFree() {
    if (!held.isEmpty()) changed.signalAll();
    signalFirst();
  }

  // Under the lock: the ticket leaves the line, once, its wait counted.
  private void goes(Ticket ticket) {
    if (ticket.gone) return;
    ticket.gone = true;
    line.remove(ticket);
    ticket.turn.signal();
    signalFirst();
    pool.tally.waited(System.nanoTime() - ticket.asked);
  }

  /**
   * A worker for the first ticket in the line, waited for until {@code
   * deadline} (a {@link System#nanoTime()}; {@code Long.MAX_VALUE} for no
   * limit): the ticket leaves the line either way, and null is a deadline passed.
   */
  Worker take(Ticket ticket, long deadline) {
    lock.lock();
    try {
      while (true) {
        stillWaits();
        if (ticket.gone) throw new CancellationException("the run was dropped as it waited");
        if (line.peekFirst() == ticket && held.isEmpty()) {
          Worker best = best(false);
          if (best != null) return best;
        }
        if (deadline == Long.MAX_VALUE) {
          ticket.turn.await();
        } else {
          long left = deadline - System.nanoTime();
          if (left <= 0) return null;
          ticket.turn.awaitNanos(left);
        }
      }
    } catch (InterruptedException e) {
      throw interrupted();
    } finally {
      goes(ticket);
      lock.unlock();
    }
  }

  // Under the lock, each time a waiter looks again: the pool's failure and
  // the caller's interrupt end the wait.
  private void stillWaits() throws InterruptedException {
    String why = pool.failure();
    if (why != null) throw new TaskPoolException(why);
    if (Thread.currentThread().isInterrupted()) throw new InterruptedException();
  }

  // A wait for a worker ended by an interrupt, which its thread keeps.
  private static CancellationException interrupted() {
    Thread.currentThread().interrupt();
    return new CancellationException("interrupted while waiting for a worker");
  }

  // Under the lock: the worker with the fewest requests, a free one first,
  // counted as taken; for a run given again, an idle one only.
  private Worker best(boolean idle) {
    Worker best = null;
    for (Worker worker : free) {
      if (!worker.isReady()) continue;
      if (best == null || worker.requests < best.requests) best = worker;
    }
    if (idle && best != null && best.requests > 0) best = null;
    if (best != null && ++best.requests >= depth) free.remove(best);
    return best;
  }

  // A worker for a run given again, in the order of the places held; waits
  // while none may take it.
  private Worker takeAgain(Run again) {
    lock.lock();
    try {
      while (true) {
        stillWaits();
        if (held.isEmpty() || held.first().place >= again.place) {
          Worker best = best(true);
          if (best != null) return best;
        }
        changed.await();
      }
    } catch (InterruptedException e) {
      throw interrupted();
    } finally {
      lock.unlock();
    }
  }

  /** Gives a run whose worker went before it began to another worker, and waits for its result. */
  Result giveAgain(Run lost) {
    if (lost.tries >= TRIES) {
      freePlace(lost);
      Pool.notice(System.Logger.Level.WARNING, () -> "run " + lost.place + " was given up: its"
          + " worker processes ended before it began, " + lost.tries + " times");
      return Result.ofWorkerEnd(Result.Outcome.WORKER_FAILED, "the worker processes ended before"
          + " the run began, " + lost.tries + " times", lost.lines);
    }
    // A run cancelled before it began runs nowhere: given again, no one would see it end.
    if (lost.cancelled()) throw cancelledBeforeItBegan(lost);
    Worker worker = takeAgain(lost);
    Run run = lost.again(worker, pool.nextRunNumber());
    if (run == null) {
      release(worker);
      throw cancelledBeforeItBegan(lost);
    }
    Pool.notice(System.Logger.Level.INFO, () -> "run " + lost.place + " is given again, to worker"
        + " process " + worker.pid() + ": its worker went before it began (try " + run.tries
        + " of " + TRIES + ")");
    Request request = new Request(this, worker, List.of(run));
    worker.send(request);
    // Sent, or holding the place again if its new worker went too.
    freePlace(lost);
    return request.readSingle();
  }

  // The place of a run cancelled before it began is free: the runs after it go on.
  private CancellationException cancelledBeforeItBegan(Run lost) {
    freePlace(lost);
    return new CancellationException("the run was cancelled before it began");
  }

  /** The run waits to be given again, from now on; a run holds its place once. */
  void holdPlace(Run run) {
    lock.lock();
    try {
      if (run.placeHeld || run.placeFreed) return;
      run.placeHeld = true;
      held.add(run);
    } finally {
      lock.unlock();
    }
  }

  /** The run no longer waits: given again, or never to be. */
  void freePlace(Run run) {
    lock.lock();
    try {
      run.placeFreed = true;
      if (run.placeHeld) {
        run.placeHeld = false;
        held.remove(run);
        changed.signalAll();
        signalFirst();
      }
    } finally {
      lock.unlock();
    }
  }

  /** A worker just ready: as free as can be. */
  void ready(Worker worker) {
    lock.lock();
    try {
      worker.requests = 0;
      if (pool.failure() == null && worker.isReady()) free.add(worker);
      changed.signalAll();
      signalFirst();
    } finally {
      lock.unlock();
    }
  }

  /** A request ended on a worker that goes on: it may take another. */
  void release(Worker worker) {
    lock.lock();
    try {
      worker.requests--;
      if (pool.failure() == null && worker.isReady() && !free.contains(worker)) free.add(worker);
      signalFree();
    } finally {
      lock.unlock();
    }
  }

  /** A worker that takes no more requests. */
  void remove(Worker worker) {
    lock.lock();
    try {
      free.remove(worker);
    } finally {
      lock.unlock();
    }
  }

  /** The pool's life changed: whoever waits looks again. */
  void wake() {
    lock.lock();
    try {
      changed.signalAll();
      for (Ticket ticket : line) ticket.turn.signal();
    } finally {
      lock.unlock();
    }
  }

  /**
   * The workers and the line now; the workers are those given, each
   * counted as the dispatcher sees it at this one moment.
   */
  Now now(Iterable<Worker> workers) {
    lock.lock();
    try {
      int all = 0;
      int busy = 0;
      int idle = 0;
      for (Worker worker : workers) {
        all++;
        if (!worker.isReady()) continue;
        if (worker.requests > 0) {
          busy++;
        } else {
          idle++;
        }
      }
      return new Now(all, busy, idle, line.size() + held.size());
    } finally {
      lock.unlock();
    }
  }

  /** Waits until a worker is ready, or the pool can no longer run. */
  void awaitFirstWorker() throws InterruptedException {
    lock.lock();
    try {
      while (free.isEmpty() && pool.failure() == null) changed.await();
    } finally {
      lock.unlock();
    }
  }
}
