package org.morv.pool;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipal;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.zip.CRC32C;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.glue.TaskGlue;

/**
 * A worker process of a {@link Pool}: loads the task, then runs it once
 * per call on its main thread (whose stack the launcher sizes for
 * Fortran), until the pool ends it or goes away.
 *
 * <p>Started as {@code morv-run --pool-worker SOCKET TASK ENTRY [--reports]},
 * with the token that the pool knows it by in {@code MORV_POOL_TOKEN}. A
 * run's output, the task's own writes, its message lines and its reports,
 * goes to standard output and standard error, which the pool reads as one
 * stream, between two marks that the call names.
 */
public final class PoolWorker {
  /** What a crashed worker exits with, so that the pool can tell a crash. */
  static final int CRASH_EXIT = 7;
  /** What a worker exits with when the pool went away or the stream of calls broke. */
  static final int ORPHAN_EXIT = 70;
  /** What a worker exits with when the socket's other end is another user's. */
  static final int PEER_EXIT = 71;

  // The run's marks and message lines go to the worker's standard output
  // through a descriptor of its own: a task's STOP runs part of the C
  // library's exit, which may close descriptor 1 (and the next file opened
  // would take its number) before the run's end mark is written. Opened
  // only in a worker, on its first write, and appending: a process that
  // merely loads this class (a pool asking for the task's hash) must leave
  // its own standard output, which may be a file its caller is writing, as
  // it is.
  private static final class Output {
    static final FileOutputStream OUT = open();

    private static FileOutputStream open() {
      try {
        return new FileOutputStream("/proc/self/fd/1", true);
      } catch (IOException e) {
        return new FileOutputStream(FileDescriptor.out);
      }
    }
  }

  /** The run's own note, when its task left a thread running after it returned. */
  static final String LEFT_THREAD = "morv-run: the task left a thread of its own running after it"
      + " returned; its worker ends with this run, and what the thread would write later is not"
      + " kept (end a task's threads before it returns)";

  // The longest reply sent before its run's end mark: far less than a
  // socket's buffer, which must hold it while the pool reads the output.
  private static final int REPLY_AHEAD = 8192;
  // How long a worker waits for its pool's socket to be there.
  private static final long CONNECT_NANOS = 30_000_000_000L;

  private PoolWorker() {}

  /**
   * Runs the worker.
   *
   * @param args SOCKET TASK ENTRY [--reports]
   * @throws Exception when the worker cannot go on
   */
  public static void main(String[] args) throws Exception {
    if (args.length < 3) {
      System.err.println("morv-run: --pool-worker is started by a TaskPool, not by hand");
      System.exit(2);
    }
    Path socket = Path.of(args[0]);
    Path task = Path.of(args[1]);
    String entry = args[2];
    boolean reports = args.length > 3 && args[3].equals("--reports");
    String token = System.getenv().getOrDefault("MORV_POOL_TOKEN", "");
    // Opened now, while descriptor 1 is surely the pool's.
    if (Output.OUT == null) throw new IllegalStateException("no standard output");

    // The connection is made while the task loads.
    CompletableFuture<SocketChannel> connected = new CompletableFuture<>();
    Thread connecting = new Thread(() -> connected.complete(connect(socket)), "morv-pool-connect");
    connecting.setDaemon(true);
    connecting.start();

    String hash = hash(task);
    Task loaded = null;
    String failure = null;
    try {
      NativeLibraries natives = NativeLibraries.find();
      loaded = Task.load(task, entry, reports ? natives.showingReports() : natives);
      TaskGlue.watchThreads();
      TaskGlue.reportCrashes(System.getProperty("morv.program", "morv-run"), crashLog(), null,
          CRASH_EXIT);
    } catch (TaskLoadException | RuntimeException e) {
      failure = e.getMessage() != null ? e.getMessage() : e.toString();
    }
    SocketChannel channel = connected.join();
    DataOutputStream out =
        new DataOutputStream(new BufferedOutputStream(PoolLink.output(channel), 1 << 16));
    DataInputStream in =
        new DataInputStream(new BufferedInputStream(PoolLink.input(channel), 1 << 16));
    // The end of the start's output, which the pool reads up to here.
    mark(token, null);
    PoolLink.writeHello(out, new PoolLink.Hello(token, ProcessHandle.current().pid(), hash,
        failure));
    if (loaded == null) System.exit(0);

    watchPool();
    PoolLink.Call call = nextCall(in);
    if (call.run() != PoolLink.END) mark(call.begin(), null);
    while (call.run() != PoolLink.END) {
      PoolLink.Reply reply = run(loaded, call);
      ByteArrayOutputStream encoded = new ByteArrayOutputStream(256);
      PoolLink.writeReply(new DataOutputStream(encoded), reply);
      // A short reply goes before the run's end mark, so that the pool,
      // woken by the mark, finds it there; a long one after, as the pool
      // reads the run's output up to the mark before it reads the reply.
      boolean ahead = encoded.size() <= REPLY_AHEAD;
      if (ahead) send(out, encoded);
      boolean stopped = reply.outcome() == Result.Outcome.STOPPED || reply.workerEnds();
      // A run sent ahead: this run's end and its beginning in one write.
      PoolLink.Call next = !stopped && in.available() > 0 ? nextCall(in) : null;
      mark(call.end(), next == null || next.run() == PoolLink.END ? null : next.begin());
      if (!ahead) send(out, encoded);
      // A task that ended the process leaves the Fortran run time as the
      // STOP left it, one that left a thread running leaves the thread: the
      // next run gets a new worker.
      if (stopped) break;
      if (next == null) {
        next = nextCall(in);
        if (next.run() != PoolLink.END) mark(next.begin(), null);
      }
      call = next;
    }
    System.out.flush();
    Runtime.getRuntime().halt(0);
  }

  // The pool makes its socket as its workers start: a worker that comes
  // first tries again, as long as its pool is there.
  private static SocketChannel connect(Path socket) {
    long parent = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(-1L);
    long deadline = System.nanoTime() + CONNECT_NANOS;
    while (true) {
      SocketChannel channel;
      try {
        channel = SocketChannel.open(StandardProtocolFamily.UNIX);
        try {
          channel.connect(UnixDomainSocketAddress.of(socket));
        } catch (IOException e) {
          channel.close();
          throw e;
        }
      } catch (IOException e) {
        long now = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(-1L);
        // The pool ended as this worker started: nobody waits for it.
        if (now != parent || System.nanoTime() > deadline) Runtime.getRuntime().halt(ORPHAN_EXIT);
        try {
          Thread.sleep(2);
        } catch (InterruptedException stop) {
          Runtime.getRuntime().halt(ORPHAN_EXIT);
        }
        continue;
      }
      checkPeer(channel, socket);
      return channel;
    }
  }

  // The pool at the other end is this user's, or the worker ends before a
  // word is sent: a socket of another user's is no pool of this one's.
  private static void checkPeer(SocketChannel channel, Path socket) {
    if (!PoolSocket.PEER_CREDENTIALS) return;
    UserPrincipal peer = PoolSocket.peer(channel);
    UserPrincipal user;
    try {
      user = Files.getOwner(Path.of("/proc/self"));
    } catch (IOException | RuntimeException e) {
      user = null;
    }
    if (peer != null && peer.equals(user)) return;
    String whose = peer == null ? "of a user that cannot be told" : "of user " + peer.getName();
    System.err.println("morv-run: the pool's socket " + socket + " is " + whose
        + ", not " + (user == null ? "this user's" : user.getName() + "'s")
        + ": the worker ends without a word sent");
    System.err.flush();
    Runtime.getRuntime().halt(PEER_EXIT);
  }

  private static void send(DataOutputStream out, ByteArrayOutputStream encoded)
      throws IOException {
    encoded.writeTo(out);
    out.flush();
  }

  private static PoolLink.Call nextCall(DataInputStream in) {
    try {
      return PoolLink.readCall(in);
    } catch (IOException e) {
      // The pool has gone: so does its worker.
      Runtime.getRuntime().halt(ORPHAN_EXIT);
      return null;
    }
  }

  // Between runs the end of the socket tells that the pool has gone; during
  // a run (a task that hangs, say) the pool's process is watched: a worker
  // whose pool died, however it died, is handed to another parent.
  private static void watchPool() {
    long parent = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(-1L);
    Thread watch = new Thread(() -> {
      while (true) {
        try {
          Thread.sleep(100);
        } catch (InterruptedException e) {
          return;
        }
        long now = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(-1L);
        if (now != parent) Runtime.getRuntime().halt(ORPHAN_EXIT);
      }
    }, "morv-pool-watch");
    watch.setDaemon(true);
    watch.start();
  }

  // The run between its marks, which the caller writes.
  private static PoolLink.Reply run(Task task, PoolLink.Call call) {
    Result result;
    messageMark = new byte[call.begin().length() + 2];
    put(messageMark, 0, call.begin());
    try {
      result = task.run(call.values(), PoolWorker::message);
    } catch (IllegalArgumentException e) {
      return new PoolLink.Reply(call.run(), Result.Outcome.HOST_FAILED,
          Result.STATUS_BRIDGE_ERROR, 0, e.getMessage(), Map.of(), RunRecord.EMPTY, List.of(),
          List.of(), false);
    }
    // A thread the task left running would write into the next runs'
    // output: the worker ends with this run, and the thread with it.
    boolean leftThread = TaskGlue.leftThreadRunning();
    if (leftThread) line(LEFT_THREAD);
    return new PoolLink.Reply(call.run(), result.outcome(), result.status(), result.stopCode(),
        result.stopped() ? result.stoppedBy() : result.failure(), result.values(),
        result.record(), result.reports(), result.refusals(), leftThread);
  }

  // The run's begin mark, which starts each of its message lines.
  private static byte[] messageMark = new byte[0];

  // A message line: marked, so that the pool keeps it as one as it comes
  // (a run that ends with its worker keeps what it sent), a line feed
  // within it sent as the mark again; in one write.
  private static void message(String line) {
    ByteArrayOutputStream marked = new ByteArrayOutputStream(messageMark.length + line.length() + 1);
    marked.writeBytes(messageMark);
    for (int from = 0, to; from <= line.length(); from = to + 1) {
      to = line.indexOf('\n', from);
      if (to < 0) to = line.length();
      if (from > 0) marked.writeBytes(messageMark);
      marked.writeBytes(line.substring(from, to).getBytes(StandardCharsets.UTF_8));
    }
    marked.write('\n');
    write(marked.toByteArray());
  }

  // One write per line, so that no other writer's bytes fall inside it.
  private static void line(String line) {
    write((line + "\n").getBytes(StandardCharsets.UTF_8));
  }

  private static void write(byte[] bytes) {
    try {
      Output.OUT.write(bytes);
    } catch (IOException e) {
      Runtime.getRuntime().halt(ORPHAN_EXIT);
    }
  }

  // A mark, or two (one run's end and the next one's beginning), in one write.
  private static void mark(String nonce, String next) throws IOException {
    int length = nonce.length() + 2 + (next == null ? 0 : next.length() + 2);
    byte[] marks = new byte[length];
    int at = put(marks, 0, nonce);
    if (next != null) put(marks, at, next);
    System.out.flush();
    Output.OUT.write(marks);
  }

  private static int put(byte[] marks, int at, String nonce) {
    marks[at++] = PoolLink.MARK;
    for (int i = 0; i < nonce.length(); i++) marks[at++] = (byte) nonce.charAt(i);
    marks[at++] = PoolLink.MARK;
    return at;
  }

  /**
   * A checksum of the task file's content (its length and CRC-32C), read
   * before it is loaded: what tells a task file rebuilt or replaced while
   * the pool runs, at a fraction of a digest's cost at every worker's start.
   *
   * @param file the task file
   * @return its length and checksum, or "" when it cannot be read
   */
  public static String hash(Path file) {
    try (InputStream in = Files.newInputStream(file)) {
      CRC32C crc = new CRC32C();
      byte[] buffer = new byte[1 << 16];
      long length = 0;
      for (int read; (read = in.read(buffer)) >= 0; length += read) crc.update(buffer, 0, read);
      return length + "/" + Long.toHexString(crc.getValue());
    } catch (IOException e) {
      return "";
    }
  }

  // As the launcher gives it to -XX:ErrorFile; the glue puts the process id in for %p.
  private static String crashLog() {
    String log = System.getProperty("morv.crash.log");
    if (log != null) return log;
    return System.getProperty("morv.crash.dir", ".") + "/hs_err_pid%p.log";
  }
}
