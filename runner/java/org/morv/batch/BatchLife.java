package org.morv.batch;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.locks.ReentrantReadWriteLock;
import org.morv.runner.ExitStatus;

/**
 * A batch's life, as named phases, and why it could not go on. The
 * transitions:
 * <pre>
 *   STARTING -> RUNNING            the first worker is ready
 *   STARTING -> FINISHING          the task does not load
 *   STARTING, RUNNING -> STOPPING  the batch cannot go on (workers that keep
 *                                  dying as they start, the table changed, the
 *                                  journal cannot be written): no more rows
 *   RUNNING, STOPPING -> FINISHING the rows sent have ended
 *   STARTING, RUNNING, STOPPING -> ENDING_ON_SIGNAL   SIGTERM, SIGINT, SIGHUP
 * </pre>
 * FINISHING and ENDING_ON_SIGNAL are final: the one thread that made the
 * transition writes the table. A signal that comes in FINISHING waits for
 * that end and leaves with its status ({@link #awaitFinished}).
 *
 * <p>One lock, a read-write one: a row is recorded under its read side, many
 * rows at once, and the phase changes under its write side, which waits for
 * the rows being recorded; so once the batch is ending, no row is recorded
 * after the table has begun to be written. The phase itself is volatile, so
 * that the senders can look at it row by row without a lock.
 */
final class BatchLife {
  /** The phases of a batch. */
  enum Phase {
    /** The workers start; the hook for signals is in place. */
    STARTING,
    /** Rows are sent and recorded. */
    RUNNING,
    /** No more rows are sent; the rows under way are still recorded. */
    STOPPING,
    /** A signal came: its hook writes the table and ends the process. */
    ENDING_ON_SIGNAL,
    /** The rows ended: the batch's own thread writes the table. */
    FINISHING;

    boolean ending() {
      return this == ENDING_ON_SIGNAL || this == FINISHING;
    }
  }

  /** Why the batch could not go on, and the exit status that says so. */
  record Failure(ExitStatus status, String why) {}

  private final ReentrantReadWriteLock lock = new ReentrantReadWriteLock();
  // Written under the write lock only.
  private volatile Phase phase = Phase.STARTING;
  // Guarded by lock; the first one wins.
  private Failure failure;
  // The status the batch's own end gives, for a signal that comes as it finishes.
  private final CountDownLatch finished = new CountDownLatch(1);
  private volatile ExitStatus finalStatus;

  /** Whether rows are still to be sent: the batch runs and nothing stopped it. */
  boolean sendingRows() {
    return phase == Phase.RUNNING;
  }

  /** STARTING to RUNNING once the first worker is ready; no change in any other phase. */
  void toRunning() {
    lock.writeLock().lock();
    try {
      if (phase == Phase.STARTING) phase = Phase.RUNNING;
    } finally {
      lock.writeLock().unlock();
    }
  }

  /**
   * The batch cannot go on: no more rows are sent, and the end says why and
   * exits with status. The first failure wins; after a signal, what fails is
   * the signal's doing, and is not told.
   */
  void stop(ExitStatus status, String why) {
    lock.writeLock().lock();
    try {
      if (failure != null || phase.ending()) return;
      failure = new Failure(status, why);
      phase = Phase.STOPPING;
    } finally {
      lock.writeLock().unlock();
    }
  }

  /** Why the batch stopped, or null when nothing stopped it. */
  Failure failure() {
    lock.readLock().lock();
    try {
      return failure;
    } finally {
      lock.readLock().unlock();
    }
  }

  /**
   * Opens the recording of one row: true, with the read lock held until
   * {@link #recorded()}, while the batch is not ending; false, holding
   * nothing, once it is (the row stays NOT_RUN).
   */
  boolean recording() {
    lock.readLock().lock();
    if (!phase.ending()) return true;
    lock.readLock().unlock();
    return false;
  }

  /** Closes the recording {@link #recording()} opened. */
  void recorded() {
    lock.readLock().unlock();
  }

  /**
   * The batch's rows have ended: to FINISHING, and true, unless a signal came
   * first (false: its hook writes the table and ends the process).
   */
  boolean toFinishing() {
    return toEnd(Phase.FINISHING, Phase.ENDING_ON_SIGNAL);
  }

  /**
   * A signal came: to ENDING_ON_SIGNAL, and true, unless the batch was
   * finishing already (false: let it end, then leave with its status) or
   * another signal's end is under way (false: that end ends the process;
   * a signal sent to the VM and passed on by the supervisor too).
   */
  boolean toEndingOnSignal() {
    lock.writeLock().lock();
    try {
      if (phase.ending()) return false;
      phase = Phase.ENDING_ON_SIGNAL;
      return true;
    } finally {
      lock.writeLock().unlock();
    }
  }

  /** Whether a signal's end is under way. */
  boolean endingOnSignal() {
    return phase == Phase.ENDING_ON_SIGNAL;
  }

  // One of the two ends, unless the other one came first. The write lock
  // waits for the rows being recorded: none is, or will be, after this.
  private boolean toEnd(Phase end, Phase other) {
    lock.writeLock().lock();
    try {
      if (phase == other) return false;
      phase = end;
      return true;
    } finally {
      lock.writeLock().unlock();
    }
  }

  /** The batch's own end is done, with this exit status. */
  void finished(ExitStatus status) {
    finalStatus = status;
    finished.countDown();
  }

  /** Waits for the batch's own end, and gives its exit status. */
  ExitStatus awaitFinished() {
    while (true) {
      try {
        finished.await();
        return finalStatus;
      } catch (InterruptedException e) {
        // The end's status is what the process leaves with.
      }
    }
  }
}
