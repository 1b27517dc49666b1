import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Supplier;
import org.morv.embedding.Result;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;

/**
 * A worker pool as a Java program sees it, on the WORK task: runs that
 * crash, STOP, hang or lose their worker, each followed by a good run on
 * the same pool; lines in the task's order; many threads and many
 * submitted runs, each with its own value.
 *
 * <p>Arguments: LAUNCHER WORK_TASK [orphan|host]. With "orphan" the program
 * starts a pool, prints its workers' process ids and ends without closing
 * it, so that a script can see the workers go. With "host" it starts a
 * one-worker pool, says "ready", then runs the task once for each line
 * read from standard input (saying "ran N" for a good run, N being its
 * TWICE), and closes the pool at the end of the input: a host for a script
 * to keep alive, kill, or talk to.
 */
public final class PoolChecks {
  private static final List<String> failures = new ArrayList<>();
  private static Path launcher;
  private static Path work;

  public static void main(String[] args) throws Exception {
    launcher = Path.of(args[0]);
    work = Path.of(args[1]);
    if (args.length > 2 && args[2].equals("orphan")) {
      orphan();
      return;
    }
    if (args.length > 2 && args[2].equals("host")) {
      host();
      return;
    }
    if (args.length > 2 && args[2].equals("socket-paths")) {
      socketPathsOfEveryLength();
      report();
      return;
    }
    crashStopAndHangEachCostOneRun();
    aWorkerKilledFromOutsideIsTold();
    linesComeInTheTasksOrder();
    marksInTheTasksOutputAreText();
    manyThreadsEachGetTheirOwnValues();
    submittedRunsAndCancelling();
    anInterruptEndsTheRunsWorker();
    freshWorkersKeepNoState();
    aTaskThatCannotLoadFailsTheStart();
    report();
  }

  private static void report() {
    if (!failures.isEmpty()) {
      for (String failure : failures) System.out.println("FAILED: " + failure);
      System.exit(1);
    }
    System.out.println("pool checks passed");
  }

  private static TaskPool pool(int workers) throws TaskLoadException {
    return TaskPool.start(work, "WORK", TaskPool.Options.defaults().workers(workers)
        .launcher(launcher));
  }

  private static void crashStopAndHangEachCostOneRun() throws Exception {
    try (TaskPool pool = pool(1)) {
      Result crash = pool.run(Map.of("MODE", 1, "N", 1));
      check("a crash is told", crash.crashed() && crash.statusName().equals("CRASHED"),
          crash::toString);
      check("a crash's line names the signal",
          crash.lines().stream().anyMatch(l -> l.contains("SIGSEGV")), crash.lines()::toString);
      good(pool, "after a crash");

      Result stop = pool.run(Map.of("MODE", 2, "N", 3));
      check("a STOP is told", stop.stopped() && stop.stopCode() == 4
          && stop.status() == Result.STATUS_BRIDGE_ERROR, stop::toString);
      check("a STOP keeps what was stored", Integer.valueOf(6).equals(stop.value("TWICE")),
          stop::toString);
      good(pool, "after a STOP");

      Result hang = pool.run(Map.of("MODE", 3), Duration.ofSeconds(2));
      check("a hang past its timeout is told", hang.timedOut()
          && hang.statusName().equals("TIMED_OUT"), hang::toString);
      good(pool, "after a timeout");
    }
  }

  private static void aWorkerKilledFromOutsideIsTold() throws Exception {
    try (TaskPool pool = pool(1)) {
      good(pool, "before a kill");
      CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
      ProcessHandle worker = null;
      for (int i = 0; i < 100 && worker == null; i++) {
        Thread.sleep(50);
        worker = ProcessHandle.current().descendants()
            .filter(p -> p.info().command().orElse("").endsWith("java")).findFirst().orElse(null);
      }
      Thread.sleep(500);
      if (worker != null) worker.destroyForcibly();
      Result killed = hung.get(30, TimeUnit.SECONDS);
      check("a worker killed from outside is told", killed.workerFailed()
          && killed.failure().contains("signal 9"), killed::toString);
      good(pool, "after a kill");
    }
  }

  private static void linesComeInTheTasksOrder() throws Exception {
    List<String> expected =
        List.of("print 5", "message one", "write two", "message two", "no line end");
    try (TaskPool pool = pool(2)) {
      for (int i = 0; i < 20; i++) {
        List<String> seen = new ArrayList<>();
        Result r = pool.run(Map.of("MODE", 4, "N", 5), null, seen::add);
        check("lines in order, run " + i, r.lines().equals(expected), r.lines()::toString);
        check("the sink sees the same lines, run " + i, seen.equals(expected), seen::toString);
        check("message lines, run " + i,
            r.messages().equals(List.of("message one", "message two")), r.messages()::toString);
      }
    }
  }

  private static void marksInTheTasksOutputAreText() throws Exception {
    try (TaskPool pool = pool(1)) {
      Result r = pool.run(Map.of("MODE", 5, "N", 2));
      List<String> expected =
          List.of("\u001emorv-end x", "\u001e0123\u001e\u001e\u001eafter");
      check("mark bytes are the task's text", r.ok() && r.lines().equals(expected),
          r.lines()::toString);
      good(pool, "after mark bytes");
    }
  }

  private static void manyThreadsEachGetTheirOwnValues() throws Exception {
    try (TaskPool pool = pool(4)) {
      AtomicReference<String> wrong = new AtomicReference<>();
      List<Thread> threads = new ArrayList<>();
      for (int t = 0; t < 8; t++) {
        int thread = t;
        threads.add(new Thread(() -> {
          for (int i = 0; i < 100; i++) {
            int n = thread * 1000 + i;
            Result r = pool.run(Map.of("N", n));
            if (!r.ok() || !Integer.valueOf(2 * n).equals(r.value("TWICE"))) {
              wrong.compareAndSet(null, "N=" + n + ": " + r);
            }
          }
        }));
      }
      for (Thread thread : threads) thread.start();
      for (Thread thread : threads) thread.join();
      check("8 threads x 100 runs", wrong.get() == null, wrong::get);
    }
  }

  private static void submittedRunsAndCancelling() throws Exception {
    try (TaskPool pool = pool(3)) {
      List<CompletableFuture<Result>> futures = new ArrayList<>();
      for (int n = 0; n < 200; n++) futures.add(pool.submit(Map.of("N", n)));
      for (int n = 0; n < 200; n++) {
        Result r = futures.get(n).get(60, TimeUnit.SECONDS);
        if (!Integer.valueOf(2 * n).equals(r.value("TWICE"))) {
          check("submitted run " + n, false, r::toString);
          break;
        }
      }
      CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
      Thread.sleep(1000);
      check("cancel(true) of a running run", hung.cancel(true) && hung.isCancelled(),
          hung::toString);
      good(pool, "after a cancel");
    }
  }

  private static void anInterruptEndsTheRunsWorker() throws Exception {
    try (TaskPool pool = pool(1)) {
      AtomicReference<Throwable> thrown = new AtomicReference<>();
      Thread waiting = new Thread(() -> {
        try {
          pool.run(Map.of("MODE", 3));
        } catch (RuntimeException e) {
          thrown.set(e);
        }
      });
      waiting.start();
      Thread.sleep(1000);
      waiting.interrupt();
      waiting.join(30_000);
      check("an interrupt ends a hung run", thrown.get() instanceof CancellationException,
          () -> String.valueOf(thrown.get()));
      good(pool, "after an interrupt");
    }
  }

  private static void freshWorkersKeepNoState() throws Exception {
    try (TaskPool pool = TaskPool.start(work, "WORK",
        TaskPool.Options.defaults().workers(2).fresh(true).launcher(launcher))) {
      for (int i = 0; i < 4; i++) {
        Result r = pool.run(Map.of("N", i));
        check("a fresh worker's first run, run " + i, Integer.valueOf(1).equals(r.value("RUNS")),
            r::toString);
      }
    }
    try (TaskPool pool = pool(1)) {
      pool.run(Map.of());
      Result second = pool.run(Map.of());
      check("a kept worker keeps SAVE data", Integer.valueOf(2).equals(second.value("RUNS")),
          second::toString);
    }
  }

  private static void aTaskThatCannotLoadFailsTheStart() {
    try (TaskPool pool = TaskPool.start(work, "NOSUCH", TaskPool.Options.defaults()
        .launcher(launcher))) {
      check("a missing entry fails the start", false, pool::toString);
    } catch (TaskLoadException e) {
      check("a missing entry is named", e.getMessage().contains("NOSUCH"), e::getMessage);
    }
  }

  // A pool in a temporary folder whose own folder's path is near the
  // longest a socket's address takes: 100 to 110 bytes. With TMPDIR empty,
  // java.io.tmpdir names the folder.
  private static void socketPathsOfEveryLength() throws Exception {
    Path root = java.nio.file.Files.createTempDirectory(Path.of("/tmp"), "morv-socket-paths-");
    try {
      int name = ("morv-pool-" + ProcessHandle.current().pid() + "-").length() + 8;
      for (int length = 100; length <= 110; length++) {
        Path base = root.resolve("d".repeat(length - root.toString().length() - 2 - name));
        java.nio.file.Files.createDirectory(base);
        System.setProperty("java.io.tmpdir", base.toString());
        try (TaskPool pool = pool(1)) {
          good(pool, "with a pool folder of " + length + " bytes");
        } catch (RuntimeException | TaskLoadException e) {
          check("a pool with a folder of " + length + " bytes starts", false, e::toString);
        }
      }
    } finally {
      try (var paths = java.nio.file.Files.walk(root)) {
        paths.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
      }
    }
  }

  private static void orphan() throws Exception {
    TaskPool pool = pool(2);
    pool.run(Map.of());
    pool.submit(Map.of("MODE", 3));
    Thread.sleep(500);
    ProcessHandle.current().descendants()
        .filter(p -> p.info().command().orElse("").endsWith("java"))
        .forEach(p -> System.out.println(p.pid()));
    System.out.flush();
    // As a host killed from outside would: no close, no shutdown hooks.
    Runtime.getRuntime().halt(0);
  }

  private static void host() throws Exception {
    try (TaskPool pool = pool(1);
        var in = new java.io.BufferedReader(new java.io.InputStreamReader(System.in))) {
      System.out.println("ready");
      System.out.flush();
      int n = 0;
      while (in.readLine() != null) {
        Result r = pool.run(Map.of("N", ++n));
        System.out.println(r.ok() ? "ran " + r.value("TWICE") : "failed: " + r);
        System.out.flush();
      }
    }
  }

  private static void good(TaskPool pool, String when) {
    Result r = pool.run(Map.of("N", 21));
    check("a good run " + when, r.ok() && Integer.valueOf(42).equals(r.value("TWICE")),
        r::toString);
  }

  private static void check(String what, boolean ok, Supplier<String> detail) {
    if (!ok) failures.add(what + ": " + detail.get());
  }
}
