package org.morv.batch;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.Consumer;
import java.util.logging.Level;
import java.util.logging.Logger;
import org.morv.embedding.ProcessLimits;
import org.morv.embedding.Result;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPoolException;
import org.morv.files.Console;
import org.morv.pool.Pool;
import org.morv.pool.PoolOptions;
import org.morv.pool.Reservation;
import org.morv.runner.ExitStatus;
import org.morv.runner.Request;

/**
 * The batch's use of the worker pool, all of it: starts the workers, sends
 * them the rows in the table's order, and hands each row that ended its
 * {@link Result}. A row whose worker the pool's own end took (a signal, or
 * workers that keep dying) is not handed on: it stays NOT_RUN.
 *
 * <p>Rows go to a worker a few at a time, from two threads per worker, so
 * that each worker holds two requests and goes from the one to the other
 * without waiting for the batch; each thread reads its rows' results and
 * hands them on as they come.
 *
 * <p>Lock order: a sender's lock ({@code sending}) is held from reserving a
 * worker's room to sending the rows taken, so before the pool's locks and
 * the batch's life's; the results are handed on without it.
 */
final class RowSender {
  /** Where each row that ended goes. */
  interface Ended {
    /**
     * A row's run ended, as its result says; called on a sender's thread,
     * each worker's rows in the table's order.
     *
     * @param given the names of the values the row gave its run
     */
    void ended(int row, Set<String> given, Result result);
  }

  // Rows sent to a worker together: as many as the runner's last rows
  // suggest run in about 4 ms, at most twice as many as the time before,
  // so that short rows cost the coordinator one wake a row, and a row sent
  // behind one that turns out long waits no more than about that long. Two
  // such requests on a worker at once, so that it goes from the one to the
  // other without waiting for the coordinator.
  private static final int REQUESTS_PER_WORKER = 2;
  // How long a batch that ends before it took its workers waits for their
  // start to stop (it stops at once: every pool is ended by then).
  private static final long STARTER_END_MILLIS = 10_000;
  private static final long TOGETHER_NANOS = 4_000_000;
  private static final int MOST_TOGETHER = 256;

  private final Request request;
  // Completed by the thread that starts the workers.
  private final CompletableFuture<Pool> starting = new CompletableFuture<>();
  // The rest is the batch's own thread's: the pool once its first worker is
  // ready, given to the sender threads as they start.
  private Pool pool;
  private boolean awaited;
  private boolean closed;
  // The requests sent and not yet read to their end, with their rows' numbers.
  private final Map<org.morv.pool.Request, int[]> inFlight = new ConcurrentHashMap<>();
  // The thread that starts the workers: waited for by a batch that ends
  // before it took them, so that none is left starting as the process ends.
  private final Thread starter;

  private RowSender(Request request, Path task, SignalEnd signalEnd) {
    this.request = request;
    PoolOptions options = options(request);
    starter = new Thread(() -> {
      try {
        starting.complete(Pool.start(task, request.entry(), options));
      } catch (TaskLoadException | RuntimeException | Error e) {
        // Whatever it is (a thread the VM could not make included), the
        // batch waits no more.
        starting.completeExceptionally(e);
      }
    }, "morv-batch-workers");
    starter.setDaemon(true);
    // A signal from now on ends these workers too, started or not.
    signalEnd.workers(this);
    try {
      starter.start();
    } catch (RuntimeException | Error e) {
      // No thread to start them on: the batch ends as when they cannot start.
      starting.completeExceptionally(e);
    }
  }

  /** Starts the workers of the task, on a thread of their own, while the batch reads its table. */
  static RowSender start(Request request, Path task, SignalEnd signalEnd) {
    return new RowSender(request, task, signalEnd);
  }

  // The pool's notices (System.Logger org.morv.pool) say again what the
  // batch's own lines tell (a row's crash, a worker that went): off, unless
  // the user set up java.util.logging (through MORV_JAVA_OPTIONS) to see
  // them. Held here: a logger keeps its level while it is referenced.
  private static final Logger POOL_NOTICES = poolNotices();

  private static Logger poolNotices() {
    Logger notices = Logger.getLogger("org.morv.pool");
    if (System.getProperty("java.util.logging.config.file") == null
        && System.getProperty("java.util.logging.config.class") == null) {
      notices.setLevel(Level.OFF);
    }
    return notices;
  }

  // The workers are started by the launcher that runs this batch, which
  // the pool finds in the property morv.launcher.
  private static PoolOptions options(Request request) {
    int workers = Math.max(1, request.jobs());
    return PoolOptions.defaults().workers(workers).fresh(request.fresh())
        .depth(REQUESTS_PER_WORKER).showingReports(request.showReports())
        .workerOutput(RowSender::workerLine);
  }

  // A worker's own line. A worker VM that cannot start for a limit of the
  // process prints its log lines and a stack trace; the batch's own message
  // names the limit, so those are left out, and an exception is its one line.
  private static void workerLine(String line) {
    if (VM_LOG.matcher(line).lookingAt() || line.startsWith("\tat ")) return;
    String text = line.startsWith("Exception in thread ")
        ? line.replaceFirst("^Exception in thread \"[^\"]*\" ", "") : line;
    Console.ERR.line(Console.PROGRAM + ": worker: " + text);
  }

  private static final java.util.regex.Pattern VM_LOG =
      java.util.regex.Pattern.compile("\\[[0-9.]+s\\]\\[");

  /**
   * Waits for the first worker.
   *
   * @return null once it is ready; else why no rows can run (workers that
   *     keep dying as they start, or a pool closed by the process's end)
   * @throws TaskLoadException when the task does not load
   */
  String awaitWorkers() throws TaskLoadException {
    awaited = true;
    while (true) {
      try {
        pool = starting.get();
        return null;
      } catch (InterruptedException e) {
        // The batch needs its workers.
      } catch (ExecutionException e) {
        if (e.getCause() instanceof TaskLoadException) throw (TaskLoadException) e.getCause();
        if (e.getCause() instanceof TaskPoolException) return e.getCause().getMessage();
        return "the workers could not start: " + ProcessLimits.describe(e.getCause());
      }
    }
  }

  /**
   * Sends every row that rows gives, and returns once each one sent has
   * ended and been handed on; sends nothing when no worker started. Stops
   * the batch (life) when the table changes or the pool fails.
   */
  void sendAll(TableRows rows, MessageSink sink, BatchLife life, Ended ended) {
    if (pool == null || rows.count() == 0) return;
    new Sending(rows, sink, life, ended).run();
  }

  /**
   * Ends the workers, also those still starting that the batch never took:
   * the batch's process is about to end then, and must not leave them, or
   * their socket's folder, behind.
   */
  void close() {
    if (closed) return;
    closed = true;
    if (pool != null) {
      pool.close();
    } else if (!awaited) {
      Pool.endAll();
      try {
        starter.join(STARTER_END_MILLIS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
  }

  /** The rows that workers run at this moment (begun, not ended), in order. */
  List<Integer> runningRows() {
    List<Integer> running = new ArrayList<>();
    for (Map.Entry<org.morv.pool.Request, int[]> sent : inFlight.entrySet()) {
      for (int place : sent.getKey().underWay()) running.add(sent.getValue()[place]);
    }
    Collections.sort(running);
    return running;
  }

  /**
   * Ends the workers of every pool at once, the first thing an end on a
   * signal does, and waits (a while) for a start under way to stop, so that
   * no socket's folder is made after the process has ended.
   */
  void endAll() {
    Pool.endAll();
    try {
      starter.join(STARTER_END_MILLIS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  /** One sending of the rows: its threads, and the lock that keeps their order. */
  private final class Sending {
    private final TableRows rows;
    private final MessageSink sink;
    private final BatchLife life;
    private final Ended ended;
    // Held from reserving a worker's room until the rows taken are sent to
    // it, so that the two requests a worker holds reach it in the table's
    // order: its SAVE data goes on from row to row in that order. It also
    // keeps rows confined.
    private final ReentrantLock sending = new ReentrantLock();

    Sending(TableRows rows, MessageSink sink, BatchLife life, Ended ended) {
      this.rows = rows;
      this.sink = sink;
      this.life = life;
      this.ended = ended;
    }

    void run() {
      int workers = Math.max(1, Math.min(request.jobs(), rows.count()));
      int count = request.fresh() ? workers : workers * REQUESTS_PER_WORKER;
      List<Thread> threads = new ArrayList<>(count);
      try {
        for (int i = 0; i < count; i++) {
          Thread thread = new Thread(this::sendRows, "morv-batch-rows-" + i);
          thread.start();
          threads.add(thread);
        }
      } catch (RuntimeException | Error e) {
        // A thread the VM could not make: the rows sent end, no more are.
        life.stop(ExitStatus.HOST, ProcessLimits.describe(e)
            + "; the rows not finished are NOT_RUN");
      }
      for (Thread thread : threads) Batch.joinQuietly(thread);
    }

    // A sender: takes rows until none are left, a few at a time, each few
    // run on a free worker.
    private void sendRows() {
      int together = 1;
      while (true) {
        List<BatchTable.Row> taken;
        List<Map<String, Object>> values;
        org.morv.pool.Request sent;
        long[] ends = new long[2];
        sending.lock();
        try (Reservation room = pool.reserve()) {
          try {
            taken = rows.next(request.fresh() ? 1 : together);
          } catch (BatchTable.Changed e) {
            life.stop(ExitStatus.HOST, e.getMessage() + "; the rows not finished are NOT_RUN");
            return;
          }
          if (taken.isEmpty()) return;
          values = new ArrayList<>(taken.size());
          List<Consumer<String>> lines = new ArrayList<>(taken.size());
          for (BatchTable.Row row : taken) {
            int number = row.number();
            values.add(rows.values(row));
            lines.add(line -> sink.line(number, line));
          }
          ends[0] = System.nanoTime();
          sent = room.send(values, request.rowTimeout(), lines);
          inFlight.put(sent, taken.stream().mapToInt(BatchTable.Row::number).toArray());
        } catch (TaskPoolException e) {
          poolEnded(e);
          return;
        } finally {
          sending.unlock();
        }
        try {
          sent.read((index, result) -> {
            // The rows' pace: from the first row's end to the last's.
            ends[index == 0 ? 0 : 1] = System.nanoTime();
            handOn(taken.get(index).number(), values.get(index).keySet(), result);
          });
        } catch (TaskPoolException e) {
          poolEnded(e);
          return;
        } finally {
          inFlight.remove(sent);
        }
        long perRow = taken.size() == 1 ? System.nanoTime() - ends[0]
            : (ends[1] - ends[0]) / (taken.size() - 1);
        perRow = Math.max(1, perRow);
        together = (int) Math.max(1, Math.min(Math.min(2L * together, MOST_TOGETHER),
            TOGETHER_NANOS / perRow));
      }
    }

    private void poolEnded(TaskPoolException e) {
      // A pool closed by the batch's own end is no failure of its own.
      if (life.sendingRows() && !pool.isClosed()) {
        life.stop(ExitStatus.HOST, e.getMessage() + "; the rows not finished are NOT_RUN");
      }
    }

    private void handOn(int row, Set<String> given, Result result) {
      // Workers ended by the pool's own end (a signal, workers that cannot
      // start) leave their rows not run, not failed.
      boolean workerEnded = result.workerFailed() || result.outcome() == Result.Outcome.CANCELLED;
      if (workerEnded && pool.failure() != null) return;
      ended.ended(row, given, result);
    }
  }
}
