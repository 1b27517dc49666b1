package org.morv.pool;

import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.concurrent.CancellationException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.locks.Condition;
import java.util.concurrent.locks.ReentrantLock;
import org.morv.embedding.Result;

/**
 * One worker process of a pool: its start, the requests sent to it and
 * read back in the order sent, and its end.
 *
 * <p>Its life, changed under its own lock:
 * <pre>
 *   STARTING -> READY   it greeted the pool, with its task loaded
 *   STARTING -> ENDING  its task failed to load, or the pool ended as it started
 *   READY    -> ENDING  retired (fresh workers, a STOP), killed (a timeout, a
 *                       cancel, the pool's end), or found gone by a run
 *   any      -> GONE    its process has exited
 * </pre>
 * Only a READY worker takes a request; the runs of a request that finds it
 * otherwise never began, and are given again.
 *
 * <p>Locks: this worker's ({@code lock}, a {@code java.util.concurrent}
 * lock, so that no thread waits in a monitor) guards its life and its
 * queue of requests, and is held alone (nothing else is taken under it);
 * a reader waits for its request's turn on its condition. Its count of
 * requests is the dispatcher's, under the dispatcher's lock. Its output's
 * lock is held by the one thread that reads the output, and under it, for
 * a moment, the lock of the start's lines ({@code early}): in that order.
 */
final class Worker {
  enum State { STARTING, READY, ENDING, GONE }

  // A worker's end is seen to on a thread of its own: it reads what is
  // left of the worker's output, which may take a while.
  private static final ExecutorService ENDS = Executors.newCachedThreadPool(runnable -> {
    Thread thread = new Thread(runnable, "morv-pool-ends");
    thread.setDaemon(true);
    return thread;
  });

  private final Pool pool;
  final String token;
  private final byte[] readyMark;
  // Set once, as the process starts (the token is known to the pool before).
  private volatile Process process;
  private volatile WorkerOutput output;
  // The link, once greeted.
  private volatile SocketChannel channel;
  private DataInputStream in;
  private DataOutputStream out;
  private final ReentrantLock lock = new ReentrantLock();
  // Signalled as the first of sent changes.
  private final Condition turn = lock.newCondition();
  private volatile State state = State.STARTING;
  // Guarded by lock: the requests sent and not yet read, in order; the first is read next.
  private final ArrayDeque<Request> sent = new ArrayDeque<>();
  // Why the pool ended this worker, by the first retire or kill; null when it did not.
  private volatile String endedBecause;
  // Guarded by the dispatcher's lock: the requests given to this worker and not yet ended.
  int requests;
  private volatile boolean tookRun;
  private volatile boolean greeted;
  private volatile String loadFailure;
  // What the worker wrote before its hello: why it failed to start.
  private final List<String> early = new ArrayList<>();

  Worker(Pool pool) {
    this.pool = pool;
    byte[] nonce = new byte[16];
    ThreadLocalRandom.current().nextBytes(nonce);
    this.token = HexFormat.of().formatHex(nonce);
    this.readyMark = token.getBytes(StandardCharsets.US_ASCII);
  }

  /** Starts the worker's process; its greeting comes through the pool's socket. */
  void start() throws IOException {
    Process started = pool.launcher.start(pool, token);
    output = new WorkerOutput(started.getInputStream(), this::ownLine);
    process = started;
    try {
      started.getOutputStream().close();
    } catch (IOException e) {
      // A task that reads its standard input reads its end.
    }
    Thread early =
        new Thread(() -> output.readStart(readyMark), "morv-pool-start-" + started.pid());
    early.setDaemon(true);
    early.start();
    started.onExit().thenRunAsync(this::exited, ENDS);
  }

  boolean isReady() {
    return state == State.READY;
  }

  // ---- Its start ----

  /** Its hello came: the link is its from now on. */
  void greeted(PoolSocket.Connection link, String loadFailure) {
    channel = link.channel();
    in = link.in();
    out = new DataOutputStream(new BufferedOutputStream(PoolLink.output(link.channel()), 1 << 16));
    this.loadFailure = loadFailure;
    if (loadFailure != null) {
      endingBecause("its task failed to load");
      end();
    }
  }

  /** Its task is loaded, and is the pool's: its output up to its hello is the start's. */
  boolean ready() {
    output.awaitStart();
    greeted = true;
    lock.lock();
    try {
      if (state != State.STARTING) return false;
      state = State.READY;
    } finally {
      lock.unlock();
    }
    Pool.notice(System.Logger.Level.DEBUG, () -> "worker process " + pid() + " is ready");
    return true;
  }

  // ---- Requests ----

  /** Sends the request's runs at once; when they cannot be sent, they wait to be given again. */
  void send(Request request) {
    tookRun = true;
    boolean written = false;
    RuntimeException refused = null;
    lock.lock();
    try {
      if (state == State.READY) {
        sent.addLast(request);
        try {
          for (Run run : request.runs) PoolLink.writeCall(out, run.call());
          out.flush();
          written = true;
        } catch (IOException e) {
          // The worker is gone: none of them began.
          sent.removeLast();
        } catch (RuntimeException e) {
          sent.removeLast();
          refused = e;
        }
      }
    } finally {
      lock.unlock();
    }
    if (refused != null) {
      // A value no run takes, which the caller did not check: part of a
      // call may be on its way, and the worker cannot go on.
      kill("a run's values could not be sent");
      throw refused;
    }
    request.written = written;
    if (!written) {
      end();
      for (Run run : request.runs) pool.dispatcher.holdPlace(run);
    }
  }

  /**
   * Reads the request's runs in order, on the caller's thread, once the
   * requests sent before it are read; gives the result of each run that
   * began, as it ends. Returns how many began: the worker went before the
   * rest, which wait to be given again.
   */
  int read(Request request, Request.Ended ended) {
    if (!request.written) return 0;
    int next = 0;
    boolean left = false;
    try {
      awaitTurn(request);
      List<Run> runs = request.runs;
      for (; next < runs.size(); next++) {
        Run run = runs.get(next);
        Result result = null;
        PoolLink.Reply reply = null;
        IOException failed = null;
        if (!output.readToBegin(run)) {
          endAfter(request, next);
          left = true;
          return next;
        }
        run.began();
        try {
          if (!output.readToEnd(run)) throw new IOException("the worker ended");
          reply = PoolLink.readReply(in);
          result = run.result(reply);
        } catch (IOException e) {
          failed = e;
        }
        if (result != null && next == 0) pool.tookRun();
        if (result == null || reply.outcome() == Result.Outcome.STOPPED || reply.workerEnds()) {
          // The worker ends with this run: the rest are given again.
          endAfter(request, next + 1);
          left = true;
          if (result == null) {
            result = run.endedWithWorker(failed != null ? failed
                : new IOException("timed out or cancelled"), pool.isClosed());
          } else {
            retire(reply.workerEnds() ? "its run left a thread of the task's running"
                : "its run's task ended with STOP");
          }
          ran(run);
          ended.ended(next, result);
          return next + 1;
        }
        if (next == runs.size() - 1) {
          // The next request's reader goes on before this one's last result is told.
          leave(request);
          left = true;
          if (pool.options.fresh()) {
            retire("fresh workers take one run each");
          } else {
            pool.dispatcher.release(this);
          }
        }
        ran(run);
        ended.ended(next, result);
      }
      return runs.size();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new CancellationException("interrupted while waiting for a worker");
    } finally {
      if (!left) {
        // Left on the way (an interrupt, a failing caller): the rest of its
        // output would be read as another request's.
        endAfter(request, next);
        kill("its run's reader left before the run's end");
      }
    }
  }

  // The time a run took on this worker, from its begin, for the pool's metrics.
  private void ran(Run run) {
    if (run.beganAt != 0) pool.tally.ran(System.nanoTime() - run.beganAt);
  }

  private void awaitTurn(Request request) throws InterruptedException {
    lock.lock();
    try {
      while (sent.peekFirst() != request) turn.await();
    } finally {
      lock.unlock();
    }
  }

  // The request is read: the next one sent may be.
  private void leave(Request request) {
    lock.lock();
    try {
      sent.remove(request);
      turn.signalAll();
    } finally {
      lock.unlock();
    }
    closeIfDone();
  }

  // This worker ends with the request's run before from: it takes no more
  // requests, and the runs sent after it wait to be given again, holding
  // their places from now on, so that no run taken later overtakes them.
  private void endAfter(Request request, int from) {
    List<Run> after = new ArrayList<>();
    lock.lock();
    try {
      stopTaking();
      after.addAll(request.runs.subList(from, request.runs.size()));
      for (Request later : sent) {
        if (later != request) after.addAll(later.runs);
      }
    } finally {
      lock.unlock();
    }
    pool.dispatcher.remove(this);
    for (Run run : after) pool.dispatcher.holdPlace(run);
    leave(request);
  }

  // ---- Its end ----

  // Takes no more requests; a run under way or not yet read keeps its output.
  private void end() {
    lock.lock();
    try {
      stopTaking();
    } finally {
      lock.unlock();
    }
    pool.dispatcher.remove(this);
  }

  // Under this worker's lock.
  private void stopTaking() {
    if (state == State.READY || state == State.STARTING) state = State.ENDING;
  }

  /** Asks the worker to end after the runs sent to it; why is for the pool's notices. */
  void retire(String why) {
    endingBecause(why);
    end();
    lock.lock();
    try {
      PoolLink.writeCall(out, PoolLink.Call.ENDING);
      out.flush();
    } catch (IOException e) {
      // Gone already.
    } finally {
      lock.unlock();
    }
  }

  /** Ends the worker's process at once; why is for the pool's notices. */
  void kill(String why) {
    endingBecause(why);
    end();
    Process p = process;
    if (p != null) p.destroyForcibly();
  }

  private void endingBecause(String why) {
    if (endedBecause == null) endedBecause = why;
  }

  /**
   * How its process exited, once it has (a while is waited for it, in a
   * future, not in the process's monitor); -1 when it did not.
   */
  int exitStatus() {
    try {
      return process.onExit().get(10, TimeUnit.SECONDS).exitValue();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    } catch (ExecutionException | TimeoutException e) {
      // Not ended within the while.
    }
    return -1;
  }

  // Its process's id, for the pool's notices; 0 before it started.
  long pid() {
    Process p = process;
    return p == null ? 0 : p.pid();
  }

  // Once the process has ended: out of the pool, its output read to the
  // end, and another worker in its place.
  private void exited() {
    boolean idle;
    lock.lock();
    try {
      state = State.GONE;
      idle = sent.isEmpty();
    } finally {
      lock.unlock();
    }
    pool.dispatcher.remove(this);
    // A run may still be reading what the worker wrote before it ended:
    // the connection goes when the last run is read, and what is left of
    // the output is then read by that run's caller, marks and all.
    closeIfDone();
    if (idle) output.readRest();
    String why = null;
    if (!tookRun && loadFailure == null) {
      String said;
      synchronized (early) {
        said = early.isEmpty() ? "" : ": " + String.join(" / ", early);
      }
      why = "a worker ended before it took a run (exit status " + process.exitValue() + ")" + said;
    }
    notice(why);
    pool.replace(this, why);
  }

  // The pool's notice of this worker's end: what the pool asked for, and
  // a crash (its run's, told in the run's result), are routine; any other
  // end is the worker's own, and worth a warning.
  private void notice(String beforeItsRun) {
    long pid = process.pid();
    int exit = process.exitValue();
    String status = exit > 128 ? "killed by signal " + (exit - 128) : "exit status " + exit;
    String why = endedBecause;
    String ended = "worker process " + pid + " ended (" + status + ")";
    if (why != null) {
      Pool.notice(System.Logger.Level.DEBUG, () -> ended + ": " + why);
    } else if (beforeItsRun != null) {
      Pool.notice(System.Logger.Level.WARNING, () -> ended + " before it took a run"
          + beforeItsRun.substring(beforeItsRun.indexOf(')') + 1));
    } else if (Run.crashed(exit)) {
      Pool.notice(System.Logger.Level.DEBUG, () -> ended + ": its task crashed it");
    } else {
      Pool.notice(System.Logger.Level.WARNING, () -> ended + " of itself, or was killed from"
          + " outside the pool");
    }
  }

  private void closeIfDone() {
    SocketChannel c = channel;
    lock.lock();
    try {
      if (state != State.GONE || !sent.isEmpty() || c == null) return;
    } finally {
      lock.unlock();
    }
    try {
      c.close();
    } catch (IOException e) {
      // Gone already.
    }
  }

  /** The worker's own lines: before its hello, why it may fail to start. */
  private void ownLine(String text) {
    if (!greeted) {
      synchronized (early) {
        if (early.size() < 20) early.add(text);
      }
    }
    pool.ownLine(this, text, greeted);
  }
}
