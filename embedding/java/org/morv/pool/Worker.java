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
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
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
 * <p>Locks: this worker's guards its life and its queue of requests, and
 * is held alone (nothing else is taken under it); its count of requests
 * is the dispatcher's, under the dispatcher's lock. Its output's lock is
 * held by the one thread that reads the output, and under it, for a
 * moment, the lock of the start's lines ({@code early}): in that order.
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
  private volatile State state = State.STARTING;
  // Guarded by this: the requests sent and not yet read, in order; the first is read next.
  private final ArrayDeque<Request> sent = new ArrayDeque<>();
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
    if (loadFailure != null) end();
  }

  /** Its task is loaded, and is the pool's: its output up to its hello is the start's. */
  boolean ready() {
    output.awaitStart();
    greeted = true;
    synchronized (this) {
      if (state != State.STARTING) return false;
      state = State.READY;
    }
    return true;
  }

  // ---- Requests ----

  /** Sends the request's runs at once; when they cannot be sent, they wait to be given again. */
  void send(Request request) {
    tookRun = true;
    boolean written = false;
    RuntimeException refused = null;
    synchronized (this) {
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
    }
    if (refused != null) {
      // A value no run takes, which the caller did not check: part of a
      // call may be on its way, and the worker cannot go on.
      kill();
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
            retire();
          }
          ended.ended(next, result);
          return next + 1;
        }
        if (next == runs.size() - 1) {
          // The next request's reader goes on before this one's last result is told.
          leave(request);
          left = true;
          if (pool.options.fresh()) {
            retire();
          } else {
            pool.dispatcher.release(this);
          }
        }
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
        kill();
      }
    }
  }

  private synchronized void awaitTurn(Request request) throws InterruptedException {
    while (sent.peekFirst() != request) wait();
  }

  // The request is read: the next one sent may be.
  private void leave(Request request) {
    synchronized (this) {
      sent.remove(request);
      notifyAll();
    }
    closeIfDone();
  }

  // This worker ends with the request's run before from: it takes no more
  // requests, and the runs sent after it wait to be given again, holding
  // their places from now on, so that no run taken later overtakes them.
  private void endAfter(Request request, int from) {
    List<Run> after = new ArrayList<>();
    synchronized (this) {
      stopTaking();
      after.addAll(request.runs.subList(from, request.runs.size()));
      for (Request later : sent) {
        if (later != request) after.addAll(later.runs);
      }
    }
    pool.dispatcher.remove(this);
    for (Run run : after) pool.dispatcher.holdPlace(run);
    leave(request);
  }

  /** Cancels the runs of callers that were interrupted (each ends this worker). */
  void cancelInterrupted() {
    List<Request> queued;
    synchronized (this) {
      if (sent.isEmpty()) return;
      queued = new ArrayList<>(sent);
    }
    for (Request request : queued) {
      if (request.caller.isInterrupted()) {
        for (Run run : request.runs) run.cancel();
      }
    }
  }

  // ---- Its end ----

  // Takes no more requests; a run under way or not yet read keeps its output.
  private void end() {
    synchronized (this) {
      stopTaking();
    }
    pool.dispatcher.remove(this);
  }

  // Under this worker's lock.
  private void stopTaking() {
    if (state == State.READY || state == State.STARTING) state = State.ENDING;
  }

  /** Asks the worker to end after the runs sent to it. */
  void retire() {
    end();
    try {
      synchronized (this) {
        PoolLink.writeCall(out, PoolLink.Call.ENDING);
        out.flush();
      }
    } catch (IOException e) {
      // Gone already.
    }
  }

  /** Ends the worker's process at once. */
  void kill() {
    end();
    Process p = process;
    if (p != null) p.destroyForcibly();
  }

  /** How its process exited, once it has (a while is waited for it); -1 when it did not. */
  int exitStatus() {
    try {
      if (process.waitFor(10, TimeUnit.SECONDS)) return process.exitValue();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    return -1;
  }

  // Once the process has ended: out of the pool, its output read to the
  // end, and another worker in its place.
  private void exited() {
    boolean idle;
    synchronized (this) {
      state = State.GONE;
      idle = sent.isEmpty();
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
    pool.replace(this, why);
  }

  private void closeIfDone() {
    SocketChannel c = channel;
    synchronized (this) {
      if (state != State.GONE || !sent.isEmpty() || c == null) return;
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
    pool.ownLine(text, greeted);
  }
}
