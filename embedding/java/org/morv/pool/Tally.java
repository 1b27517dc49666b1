package org.morv.pool;

import java.time.Duration;
import java.util.EnumMap;
import java.util.Map;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.LongAdder;
import org.morv.embedding.Result;
import org.morv.embedding.TaskPool;

/**
 * A pool's running counts for its metrics: workers started and replaced,
 * runs by how they ended, time waited for a worker and time run. Each
 * count is a counter of its own, added to without a lock, so that no run
 * waits for another's count; a snapshot reads them one after another.
 */
final class Tally {
  private final LongAdder started = new LongAdder();
  private final LongAdder replaced = new LongAdder();
  private final Map<Result.Outcome, LongAdder> ended = new EnumMap<>(Result.Outcome.class);
  private final LongAdder cancelled = new LongAdder();
  private final LongAdder waits = new LongAdder();
  private final LongAdder waited = new LongAdder();
  private final AtomicLong longestWait = new AtomicLong();
  private final LongAdder ran = new LongAdder();
  private final AtomicLong longestRun = new AtomicLong();

  Tally() {
    for (Result.Outcome outcome : Result.Outcome.values()) ended.put(outcome, new LongAdder());
  }

  /** A worker process was started; in the place of one that ended, or not. */
  void started(boolean inPlace) {
    started.increment();
    if (inPlace) replaced.increment();
  }

  /**
   * A run of {@code run} or {@code submit} ended: with its result, or
   * cancelled (dropped or ended by its caller); neither is a run the
   * pool's close or failure left unrun.
   */
  void ended(Result result, boolean wasCancelled) {
    if (wasCancelled) {
      cancelled.increment();
    } else if (result != null) {
      ended.get(result.outcome()).increment();
    }
  }

  /** A run's place in the line for a worker ended, after nanos (a worker taken or not). */
  void waited(long nanos) {
    waits.increment();
    waited.add(nanos);
    longestWait.accumulateAndGet(nanos, Math::max);
  }

  /** A run ran on a worker for nanos, from its begin to its end. */
  void ran(long nanos) {
    ran.add(nanos);
    longestRun.accumulateAndGet(nanos, Math::max);
  }

  /** The counts now, with the dispatcher's view of the workers and the line. */
  TaskPool.Metrics snapshot(Dispatcher.Now now) {
    Map<Result.Outcome, Long> byOutcome = new EnumMap<>(Result.Outcome.class);
    ended.forEach((outcome, count) -> byOutcome.put(outcome, count.sum()));
    return new TaskPool.Metrics(now.workers(), now.busy(), now.idle(), now.waiting(),
        started.sum(), replaced.sum(), byOutcome, cancelled.sum(),
        waits.sum(), Duration.ofNanos(waited.sum()), Duration.ofNanos(longestWait.get()),
        Duration.ofNanos(ran.sum()), Duration.ofNanos(longestRun.get()));
  }
}
