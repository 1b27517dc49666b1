package org.morv.pool;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;

/**
 * Room for one request on a worker, taken by {@link Pool#reserve()}: the
 * requests sent through a pool's reservations reach each worker in the
 * order they are sent, so that a caller that takes its runs and sends them
 * under a lock of its own decides the order in which each worker runs them.
 * Closing a reservation that sent nothing gives the room back.
 */
public final class Reservation implements AutoCloseable {
  private final Pool pool;
  private final Worker worker;
  private boolean used;

  Reservation(Pool pool, Worker worker) {
    this.pool = pool;
    this.worker = worker;
  }

  /**
   * Sends runs to the reserved worker, all at once; their results are read
   * through the request, by this thread.
   *
   * @param values each run's values, by name, as a run takes them (the caller has checked them)
   * @param timeout the longest each run may take, or null for no limit
   * @param lines for each run, what receives its lines as they are made, or null
   * @return the request, to read
   * @throws IllegalArgumentException for no runs, or more than one run on fresh workers
   * @throws IllegalStateException when this reservation has sent already
   */
  public Request send(List<Map<String, Object>> values, Duration timeout,
      List<Consumer<String>> lines) {
    return send(values, timeout, Long.MAX_VALUE, lines);
  }

  // As above, the runs to end by deadline (a System.nanoTime(); Long.MAX_VALUE
  // for timeout from each run's begin).
  Request send(List<Map<String, Object>> values, Duration timeout, long deadline,
      List<Consumer<String>> lines) {
    if (used) throw new IllegalStateException("a reservation sends one request");
    if (values.isEmpty() || values.size() != lines.size()) {
      throw new IllegalArgumentException("a request holds one or more runs, each with its lines");
    }
    if (values.size() > 1 && pool.options.fresh()) {
      throw new IllegalArgumentException("a fresh worker takes one run");
    }
    used = true;
    List<Run> runs = new ArrayList<>(values.size());
    for (int i = 0; i < values.size(); i++) {
      runs.add(new Run(worker, pool.nextRunNumber(), values.get(i), lines.get(i), timeout,
          deadline));
    }
    Request request = new Request(pool.dispatcher, worker, runs);
    worker.send(request);
    return request;
  }

  /** Gives the room back when nothing was sent through it. */
  @Override
  public void close() {
    if (!used) {
      used = true;
      pool.dispatcher.release(worker);
    }
  }
}
