package org.morv.pool;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.TreeSet;
import java.util.concurrent.CancellationException;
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
 * <p>The dispatcher's lock guards the workers that may take a request,
 * each worker's count of requests, and the places held; no other lock is
 * taken while it is held.
 */
final class Dispatcher {
  // Sends of the same run, all found not begun, before it is given up.
  private static final int TRIES = 5;

  private final Pool pool;
  private final int depth;
  // The workers that may take a request: fewer than depth requests each.
  private final List<Worker> free = new ArrayList<>();
  // The runs waiting to be given again, by place.
  private final TreeSet<Run> held = new TreeSet<>(
      Comparator.comparingLong((Run run) -> run.place).thenComparingLong(run -> run.number));

  Dispatcher(Pool pool, int depth) {
    this.pool = pool;
    this.depth = depth;
  }

  /**
   * A worker for a new request (again null) or for a run given again: the
   * one with the fewest requests, a free one first; waits while none may
   * take it.
   */
  synchronized Worker take(Run again) {
    try {
      while (true) {
        String why = pool.failure();
        if (why != null) throw new TaskPoolException(why);
        if (Thread.currentThread().isInterrupted()) throw new InterruptedException();
        Worker best = null;
        if (held.isEmpty() || again != null && held.first().place >= again.place) {
          for (Worker worker : free) {
            if (!worker.isReady()) continue;
            if (best == null || worker.requests < best.requests) best = worker;
          }
          if (again != null && best != null && best.requests > 0) best = null;
        }
        if (best != null) {
          if (++best.requests >= depth) free.remove(best);
          return best;
        }
        wait();
      }
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new CancellationException("interrupted while waiting for a worker");
    }
  }

  /** Gives a run whose worker went before it began to another worker, and waits for its result. */
  Result giveAgain(Run lost) {
    if (lost.tries >= TRIES) {
      freePlace(lost);
      return Result.ofWorkerEnd(Result.End.WORKER_FAILED, "the worker processes ended before"
          + " the run began, " + lost.tries + " times", lost.lines);
    }
    Worker worker = take(lost);
    Run run = lost.again(worker, pool.nextRunNumber());
    Request request = new Request(this, worker, List.of(run));
    worker.send(request);
    // Sent, or holding the place again if its new worker went too.
    freePlace(lost);
    return request.readSingle();
  }

  /** The run waits to be given again, from now on; a run holds its place once. */
  synchronized void holdPlace(Run run) {
    if (run.placeHeld || run.placeFreed) return;
    run.placeHeld = true;
    held.add(run);
  }

  /** The run no longer waits: given again, or never to be. */
  synchronized void freePlace(Run run) {
    run.placeFreed = true;
    if (run.placeHeld) {
      run.placeHeld = false;
      held.remove(run);
      notifyAll();
    }
  }

  /** A worker just ready: as free as can be. */
  synchronized void ready(Worker worker) {
    worker.requests = 0;
    if (pool.failure() == null && worker.isReady()) free.add(worker);
    notifyAll();
  }

  /** A request ended on a worker that goes on: it may take another. */
  synchronized void release(Worker worker) {
    worker.requests--;
    if (pool.failure() == null && worker.isReady() && !free.contains(worker)) free.add(worker);
    notifyAll();
  }

  /** A worker that takes no more requests. */
  synchronized void remove(Worker worker) {
    free.remove(worker);
  }

  /** The pool's life changed: whoever waits looks again. */
  synchronized void wake() {
    notifyAll();
  }

  /** Waits until a worker is ready, or the pool can no longer run. */
  synchronized void awaitFirstWorker() throws InterruptedException {
    while (free.isEmpty() && pool.failure() == null) wait();
  }
}
