import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collection;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.CancellationException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.Collections;
import java.util.EnumMap;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.stream.Collectors;
import java.util.concurrent.atomic.AtomicLong;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.morv.embedding.Result;
import org.morv.embedding.RunLines;
import org.morv.embedding.TaskPool;
import org.morv.embedding.TaskPoolException;

/**
 * What a worker pool does to its worker processes, seen by their process
 * ids, and what crosses its socket whole: a cancelled run's worker ends and
 * the next run starts at once; close() leaves no worker; a run's timeout
 * ends its worker by the deadline; texts longer than the codec's block go
 * and come back intact; a host exception in a worker reaches the caller as
 * HOST_FAILED; a submitted run's future owns its run, however it is
 * completed; runs start in the order asked for, from any thread, with no
 * thread per submit, and past a bound on waiting runs are refused; a
 * timeout counts the wait for a worker; a run's lines are kept within
 * their bound, every one of them reaching its sink, from a host of a small
 * heap; its metrics count each run as it ended, and tell busy workers and
 * waiting runs; its notices reach its System.Logger, not standard error;
 * no thread of an idle pool wakes on a timer. Each wait gives up after a
 * bound of its own and says what it waited for.
 *
 * <p>Arguments: LAUNCHER WORK_TASK CASE, where CASE is one of {@link #CASES}.
 */
public final class PoolPins {
  private interface Case {
    void run() throws Exception;
  }

  private static final Map<String, Case> CASES = new LinkedHashMap<>();

  static {
    CASES.put("cancel", PoolPins::cancellingEndsTheWorker);
    CASES.put("cancel_unbegun", PoolPins::aRunCancelledBeforeItBeganRunsNowhere);
    CASES.put("cancel_given_again", PoolPins::aCancelReachesARunGivenAgain);
    CASES.put("close", PoolPins::closeLeavesNoWorker);
    CASES.put("timeout", PoolPins::aTimeoutEndsTheWorkerByItsDeadline);
    CASES.put("long_texts", PoolPins::longTextsCrossWhole);
    CASES.put("host_failed", PoolPins::aHostExceptionIsHostFailed);
    CASES.put("futures", PoolPins::aFutureOwnsItsRun);
    CASES.put("cancel_queued", PoolPins::cancelDropsQueuedRuns);
    CASES.put("fifo", PoolPins::runsStartInTheOrderAsked);
    CASES.put("threads", PoolPins::submitsStartNoThreads);
    CASES.put("deadlines", PoolPins::aTimeoutCountsTheWait);
    CASES.put("bound", PoolPins::waitingRunsAreBounded);
    CASES.put("many_lines", PoolPins::aRunKeepsItsLinesWithinTheirBound);
    CASES.put("endless_lines", PoolPins::aRunWritingWithoutEndEndsByItsTimeout);
    CASES.put("metrics", PoolPins::metricsCountWhatRan);
    CASES.put("notices", PoolPins::noticesGoToTheLogger);
    CASES.put("no_polling", PoolPins::noThreadPolls);
  }

  // A new worker is a Java VM under -Xcheck:jni: its start is in these.
  private static final Duration WORKERS_START = Duration.ofSeconds(30);
  // How long a killed worker may take to be gone.
  private static final Duration WORKER_GOES = Duration.ofSeconds(5);
  // The first run after a cancel, from the cancel: a new worker's start and
  // one short run; a run that waits for the hung one never ends.
  private static final Duration NEXT_RUN = Duration.ofSeconds(10);
  // Past a run's deadline, by when it has ended and its worker is gone.
  private static final Duration PAST_DEADLINE = Duration.ofSeconds(3);

  private static final List<String> failures = new ArrayList<>();
  private static Path launcher;
  private static Path work;

  public static void main(String[] args) throws Exception {
    launcher = Path.of(args[0]);
    work = Path.of(args[1]);
    Case chosen = args.length > 2 ? CASES.get(args[2]) : null;
    if (chosen == null) {
      System.out.println("usage: PoolPins LAUNCHER WORK_TASK " + String.join("|", CASES.keySet()));
      System.exit(2);
    }
    try {
      chosen.run();
    } catch (Gave e) {
      failures.add(e.getMessage());
    }
    if (!failures.isEmpty()) {
      for (String failure : failures) System.out.println("FAILED: " + failure);
      System.out.flush();
      // The pools' workers end with this process, however it ends.
      Runtime.getRuntime().halt(1);
    }
    System.out.println(args[2] + ": passed");
  }

  // ---- cancel(true), and an interrupt of a thread waiting in run ----

  private interface Cancel {
    /** Starts a hung run and gives what cancels it. */
    Runnable start(TaskPool pool);
  }

  private static void cancellingEndsTheWorker() throws Exception {
    Map<String, Cancel> ways = new LinkedHashMap<>();
    ways.put("cancel(true) of a submitted run", pool -> {
      CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
      return () -> check("cancel(true) of a hung run", hung.cancel(true) && hung.isCancelled(),
          hung::toString);
    });
    ways.put("an interrupt of the thread waiting in run", pool -> {
      Thread waiting = new Thread(() -> {
        try {
          pool.run(Map.of("MODE", 3));
        } catch (CancellationException expected) {
          // What an interrupted run throws.
        }
      }, "waiting-in-run");
      waiting.setDaemon(true);
      waiting.start();
      return waiting::interrupt;
    });
    for (Map.Entry<String, Cancel> way : ways.entrySet()) {
      String what = way.getKey();
      TaskPool pool = pool(1, false, "WORK");
      try {
        good(pool, "before " + what);
        long worker = onlyWorker("the worker before " + what);
        Runnable cancel = way.getValue().start(pool);
        // The hung run is under way on the one worker by then.
        Thread.sleep(1500);
        long cancelled = System.nanoTime();
        cancel.run();
        goneWithin(List.of(worker), WORKER_GOES, "the worker of the run ended by " + what);
        Result next = within(remaining(cancelled, NEXT_RUN),
            "the first run after " + what + " (on the pool's one worker)",
            () -> pool.run(Map.of("N", 21)));
        check("the run after " + what + " ends well",
            next.ok() && Integer.valueOf(42).equals(next.value("TWICE")), next::toString);
        show(next);
      } catch (Gave e) {
        failures.add(e.getMessage());
      } finally {
        close(pool);
      }
    }
  }

  // A run cancelled after its worker took it, before it began, is not given
  // again: its worker ends, and no other worker runs it, unseen, for ever.
  // Both workers are stopped, so that the run cannot begin on either, and
  // let go on once the cancel has ended the run's worker. A cancel that
  // comes before the run is sent drops it instead (no worker ends): tried
  // again, a few times, until the cancel meets a run sent.
  private static void aRunCancelledBeforeItBeganRunsNowhere() throws Exception {
    TaskPool pool = pool(2, false, "WORK");
    Set<Long> stopped = Set.of();
    try {
      good(pool, "before the workers are stopped");
      TaskPool.Metrics idle = metricsWithin(pool, m -> m.idle() == 2, "2 idle workers");
      boolean sent = false;
      for (int tries = 1; tries <= 10 && !sent; tries++) {
        long started = idle.workersStarted();
        stopped = workersWithin(2, WORKERS_START, "the pool's 2 workers");
        for (long pid : stopped) signal("STOP", pid);
        CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
        metricsWithin(pool, m -> m.busy() == 1, "a stopped worker taking the hung run");
        check("cancel(true) of a hung run that has not begun",
            hung.cancel(true) && hung.isCancelled(), hung::toString);
        // The cancel has killed the run's worker (or does so now), or dropped
        // the run: the rest go on.
        goOn(stopped);
        stopped = Set.of();
        idle = metricsWithin(pool, m -> m.idle() == 2,
            "2 idle workers after the cancel of a run that had not begun");
        long cancels = tries;
        check("after the cancel, no worker runs the cancelled run", idle.busy() == 0
            && idle.cancelled() == cancels, idle::toString);
        sent = idle.workersStarted() > started;
      }
      if (!sent) throw new Gave("each of 10 cancels came before its run was sent");
      long both = System.nanoTime();
      // Two runs at once: each worker free for one, none held by the hung run.
      List<CompletableFuture<Result>> two = List.of(pool.submit(Map.of("N", 1)),
          pool.submit(Map.of("N", 2)));
      for (int i = 0; i < two.size(); i++) {
        CompletableFuture<Result> run = two.get(i);
        Result r = within(remaining(both, NEXT_RUN), "run " + (i + 1) + " of two after"
            + " the cancel of a run that had not begun", () -> run.get());
        check("run " + (i + 1) + " of two after the cancel ends well",
            r.ok() && Integer.valueOf(2 * (i + 1)).equals(r.value("TWICE")), r::toString);
      }
    } catch (Gave e) {
      failures.add(e.getMessage());
    } finally {
      goOn(stopped);
      close(pool);
    }
  }

  // A cancel of a run given again (its first worker was killed before it
  // began) reaches it on its new worker: that worker ends too, and the next
  // run ends well. The first worker is stopped, so that the run cannot
  // begin there; the run tells by a line that it has begun on the next.
  private static void aCancelReachesARunGivenAgain() throws Exception {
    TaskPool pool = pool(1, false, "WORK");
    Set<Long> stopped = Set.of();
    try {
      good(pool, "before the worker is stopped");
      long first = onlyWorker("the worker before it is stopped");
      stopped = Set.of(first);
      signal("STOP", first);
      List<String> lines = Collections.synchronizedList(new ArrayList<>());
      CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 13), null, lines::add);
      metricsWithin(pool, m -> m.busy() == 1, "the stopped worker taking the hung run");
      signal("KILL", first);
      stopped = Set.of();
      linesWithin(lines, "hangs", "the hung run, given again to the next worker");
      long second = onlyWorker("the worker the hung run was given again to");
      long cancelled = System.nanoTime();
      check("cancel(true) of a run given again", hung.cancel(true) && hung.isCancelled(),
          hung::toString);
      goneWithin(List.of(second), WORKER_GOES, "the worker of the run given again, cancelled");
      Result next = within(remaining(cancelled, NEXT_RUN),
          "the first run after the cancel of a run given again", () -> pool.run(Map.of("N", 21)));
      check("the run after the cancel of a run given again ends well",
          next.ok() && Integer.valueOf(42).equals(next.value("TWICE")), next::toString);
      TaskPool.Metrics after = pool.metrics();
      check("after the cancel of a run given again, no worker is busy",
          after.busy() == 0 && after.cancelled() == 1, after::toString);
    } catch (Gave e) {
      failures.add(e.getMessage());
    } finally {
      goOn(stopped);
      close(pool);
    }
  }

  // Stopped workers go on, but for those that have ended meanwhile.
  private static void goOn(Set<Long> stopped) throws Exception {
    for (long pid : stopped) {
      Process cont = new ProcessBuilder("kill", "-CONT", Long.toString(pid))
          .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
      if (!cont.waitFor(WORKER_GOES.toSeconds(), TimeUnit.SECONDS)) {
        cont.destroyForcibly();
        throw new Gave("kill -CONT " + pid + " had not ended " + WORKER_GOES.toSeconds()
            + " s later");
      }
      if (cont.exitValue() != 0 && alive(pid)) throw new Gave("kill -CONT " + pid + " failed");
    }
  }

  // ---- close() ----

  private static void closeLeavesNoWorker() throws Exception {
    // Idle workers, and workers in a run that hangs, a run that sleeps.
    List<List<Map<String, Object>>> cases = List.of(
        List.of(),
        List.of(Map.of("MODE", 3), Map.of("MODE", 8, "GATE", "/nonexistent/gate")));
    for (List<Map<String, Object>> runs : cases) {
      String what = "a pool of 3 workers closed with " + runs.size() + " runs under way";
      try {
        closeEndsEveryWorker(what, runs);
      } catch (Gave e) {
        failures.add(e.getMessage());
      }
    }
    try {
      closeFailsWaitingRuns();
    } catch (Gave e) {
      failures.add(e.getMessage());
    }
  }

  // Runs that wait for a worker as the pool closes never begin: they fail
  // with TaskPoolException, submitted or in run.
  private static void closeFailsWaitingRuns() throws Exception {
    TaskPool pool = pool(1, false, "WORK");
    CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
    Thread.sleep(1500);
    List<CompletableFuture<Result>> waiting = new ArrayList<>();
    for (int i = 0; i < 3; i++) waiting.add(pool.submit(Map.of("N", i)));
    CompletableFuture<Result> inRun = new CompletableFuture<>();
    Thread caller = new Thread(() -> {
      try {
        inRun.complete(pool.run(Map.of("N", 9)));
      } catch (RuntimeException e) {
        inRun.completeExceptionally(e);
      }
    }, "waiting-in-run");
    caller.setDaemon(true);
    caller.start();
    Thread.sleep(500);
    close(pool);
    Result r = within(WORKER_GOES, "the run under way as its pool closed", () -> hung.get());
    check("the run under way as its pool closed ends as cancelled",
        r.outcome() == Result.Outcome.CANCELLED && !r.workerFailed(), r::toString);
    waiting.add(inRun);
    for (CompletableFuture<Result> run : waiting) {
      Object got = within(WORKER_GOES, "a run waiting as its pool closed", () -> {
        try {
          return run.get();
        } catch (ExecutionException e) {
          return e.getCause();
        }
      });
      check("a run waiting as its pool closed fails with TaskPoolException",
          got instanceof TaskPoolException, () -> String.valueOf(got));
    }
  }

  private static void closeEndsEveryWorker(String what, List<Map<String, Object>> runs)
      throws Exception {
    TaskPool pool = pool(3, false, "WORK");
    Set<Long> workers = workersWithin(3, WORKERS_START, "the 3 workers of " + what);
    List<CompletableFuture<Result>> underWay = new ArrayList<>();
    for (Map<String, Object> values : runs) underWay.add(pool.submit(values));
    if (!runs.isEmpty()) Thread.sleep(1500);
    close(pool);
    goneWithin(workers, WORKER_GOES, "the workers of " + what + " after close()");
    for (CompletableFuture<Result> run : underWay) {
      Result r = within(WORKER_GOES, "a run under way as its pool closed", () -> run.get());
      check("a run under way as its pool closed ends as cancelled",
          r.outcome() == Result.Outcome.CANCELLED && !r.workerFailed(), r::toString);
    }
  }

  // ---- a run's timeout ----

  private static void aTimeoutEndsTheWorkerByItsDeadline() throws Exception {
    Duration timeout = Duration.ofSeconds(2);
    Map<String, Map<String, Object>> runs = new LinkedHashMap<>();
    runs.put("a run that hangs", Map.of("MODE", 3));
    runs.put("a run that sleeps", Map.of("MODE", 8, "GATE", "/nonexistent/gate"));
    for (Map.Entry<String, Map<String, Object>> run : runs.entrySet()) {
      String what = run.getKey() + " with a timeout of " + timeout.toSeconds() + " s";
      TaskPool pool = pool(1, false, "WORK");
      try {
        good(pool, "before " + what);
        long worker = onlyWorker("the worker before " + what);
        long began = System.nanoTime();
        Result r = within(timeout.plus(PAST_DEADLINE), what,
            () -> pool.run(run.getValue(), timeout));
        check(what + " is told", r.timedOut() && r.statusName().equals("TIMED_OUT"),
            r::toString);
        goneWithin(List.of(worker), remaining(began, timeout.plus(PAST_DEADLINE)),
            "the worker of " + what);
        show(r);
        good(pool, "after " + what);
      } catch (Gave e) {
        failures.add(e.getMessage());
      } finally {
        close(pool);
      }
    }
  }

  // ---- a run's lines, within their bound ----

  // The longest a run of many lines may take: ten million lines through a
  // worker under -Xcheck:jni.
  private static final Duration MANY_LINES = Duration.ofSeconds(150);
  private static final Pattern NUMBERED = Pattern.compile("(?:print|message) (\\d+)");

  // Runs of LINES lines (its own and message lines in turn, numbered), with
  // and without a sink: whether all are kept, and what the sink must see.
  private static void aRunKeepsItsLinesWithinTheirBound() throws Exception {
    record Lines(int count, boolean allKept) {}
    List<Lines> runs = List.of(new Lines(1, true), new Lines(1000, true),
        new Lines(8000, true), new Lines(10_000_000, false));
    TaskPool pool = pool(1, false, "WORK");
    try {
      for (Lines run : runs) {
        for (boolean sunk : new boolean[] {false, true}) {
          String what = "a run of " + run.count() + " lines " + (sunk ? "with" : "without")
              + " a sink";
          AtomicLong seen = new AtomicLong();
          AtomicLong outOfOrder = new AtomicLong();
          Result r = within(MANY_LINES, what, () -> pool.run(
              Map.of("MODE", 9, "LINES", run.count()), null, !sunk ? null : line -> {
                long n = seen.incrementAndGet();
                if (number(line) != n) outOfOrder.incrementAndGet();
              }));
          check(what + " ends well", r.ok(), r::toString);
          if (sunk) {
            check(what + ": its sink sees every line, in order",
                seen.get() == run.count() && outOfOrder.get() == 0,
                () -> seen.get() + " lines seen, " + outOfOrder.get() + " out of order");
          }
          keptWithinBound(what, r, run.count(), run.allKept());
        }
      }
      good(pool, "after runs of many lines");
    } finally {
      close(pool);
    }
  }

  // The result's lines: the first ones and the last ones, numbered on
  // without a gap but the one told, within the bound.
  private static void keptWithinBound(String what, Result r, long count, boolean allKept) {
    List<String> lines = r.lines();
    String gap = RunLines.gapLine(r.linesLeftOut());
    long numbered = lines.stream().filter(line -> !line.equals(gap)).count();
    check(what + ": its result counts every line", numbered + r.linesLeftOut() == count,
        () -> numbered + " kept and " + r.linesLeftOut() + " left out");
    check(what + (allKept ? ": every line is kept" : ": lines are left out"),
        allKept == (r.linesLeftOut() == 0), () -> r.linesLeftOut() + " left out");
    check(what + ": a line stands for those left out, and only then",
        lines.contains(gap) == (r.linesLeftOut() > 0),
        () -> lines.subList(0, Math.min(3, lines.size())).toString());
    long expected = 1;
    for (String line : lines) {
      if (line.equals(gap)) {
        expected += r.linesLeftOut();
        continue;
      }
      long n = number(line);
      if (n != expected) {
        long at = expected;
        check(what + ": its lines are kept in order", false, () -> "line " + at + " is " + line);
        break;
      }
      expected++;
    }
    long bytes = lines.stream().mapToLong(line -> line.length() + 1).sum();
    check(what + ": its result holds no more than its bound",
        bytes <= 2 * RunLines.KEPT_BYTES + gap.length() + 1, () -> bytes + " bytes of lines");
    long messages = r.messages().stream().filter(line -> line.startsWith("message ")).count();
    check(what + ": its messages are kept within the same bound",
        allKept ? messages == count / 2 : messages > 0 && messages < count / 2,
        () -> messages + " messages kept");
    if (count > 1) {
      check(what + ": its last message is kept", r.messages().get(r.messages().size() - 1)
          .equals("message " + (count - count % 2)), () -> r.messages().toString());
    }
  }

  private static long number(String line) {
    Matcher m = NUMBERED.matcher(line);
    return m.matches() ? Long.parseLong(m.group(1)) : -1;
  }

  // A task that writes without end, lines or no line end, until its timeout:
  // the host, at a small heap, holds the bound and ends it by its deadline.
  private static void aRunWritingWithoutEndEndsByItsTimeout() throws Exception {
    Duration timeout = Duration.ofSeconds(8);
    Map<String, Integer> modes = new LinkedHashMap<>();
    modes.put("lines without end", 11);
    modes.put("a line without end", 12);
    TaskPool pool = pool(1, false, "WORK");
    try {
      for (Map.Entry<String, Integer> mode : modes.entrySet()) {
        for (boolean sunk : new boolean[] {false, true}) {
          String what = "a run writing " + mode.getKey() + (sunk ? " with" : " without")
              + " a sink";
          AtomicLong seen = new AtomicLong();
          AtomicLong longest = new AtomicLong();
          Result r = within(timeout.plus(PAST_DEADLINE), what, () -> pool.run(
              Map.of("MODE", mode.getValue()), timeout, !sunk ? null : line -> {
                seen.incrementAndGet();
                longest.accumulateAndGet(line.length(), Math::max);
              }));
          check(what + " times out", r.timedOut(), r::toString);
          check(what + ": lines are left out", r.linesLeftOut() > 0,
              () -> r.lines().size() + " lines kept");
          long bytes = r.lines().stream().mapToLong(line -> line.length() + 1).sum();
          check(what + ": its result holds no more than its bound",
              bytes <= 3 * RunLines.KEPT_BYTES + (1 << 20), () -> bytes + " bytes of lines");
          if (sunk) {
            String gap = RunLines.gapLine(r.linesLeftOut());
            long counted = r.lines().stream().filter(line -> !line.equals(gap)).count()
                + r.linesLeftOut();
            check(what + ": its sink sees every line its result counts", seen.get() == counted,
                () -> seen.get() + " seen, " + counted + " counted");
            check(what + ": no line is longer than 1 MiB", longest.get() <= 1 << 20,
                () -> longest.get() + " characters");
          }
          good(pool, "after " + what);
        }
      }
    } finally {
      close(pool);
    }
  }

  // ---- texts longer than the codec's block ----

  private static void longTextsCrossWhole() throws Exception {
    // Pieces of 1, 2 and 3 bytes in the task's modified UTF-8, a NUL, and a
    // supplementary character (a surrogate pair, 6 bytes).
    String pieces = "a\u00e9\u20ac\u0000\ud83d\ude00Zq";
    Map<String, String> texts = new LinkedHashMap<>();
    for (int length : new int[] {4095, 4096, 4097, 8193, 10000}) {
      texts.put(length + " units", textOf(pieces, length));
    }
    texts.put("10000 ASCII units", textOf("abcdefghij", 10000));
    // A surrogate pair on each side of the block boundary at 4096 units.
    texts.put("a pair across unit 4096",
        "x".repeat(4095) + "\ud83d\ude00" + textOf(pieces, 5903));
    try (TaskPool pool = pool(1, false, "WORK")) {
      for (Map.Entry<String, String> text : texts.entrySet()) {
        String what = "a text of " + text.getKey();
        String given = text.getValue();
        Result r = within(WORKERS_START, "the run given " + what,
            () -> pool.run(Map.of("MODE", 10, "TEXT", given)));
        check(what + ": the run ends well", r.ok(), r::toString);
        show(r);
        Object bytes = r.value("BYTES");
        int sent = modifiedUtf8Length(given);
        check(what + ": the task got it whole (in bytes)", Integer.valueOf(sent).equals(bytes),
            () -> "the task got " + bytes + " bytes, the text is " + sent);
        Object echoed = r.value("ECHOED");
        check(what + ": the stored text comes back as given", given.equals(echoed),
            () -> difference(given, echoed));
      }
    }
  }

  private static String textOf(String pieces, int length) {
    StringBuilder text = new StringBuilder(length);
    while (text.length() < length) text.append(pieces);
    text.setLength(length - 1);
    // Ends with a letter: Fortran does not keep trailing blanks, and no
    // half of a pair is left at the end.
    if (Character.isHighSurrogate(text.charAt(length - 2))) text.setCharAt(length - 2, 'y');
    return text.append('Z').toString();
  }

  // The length of a text in the JVM's modified UTF-8, as a task gets it.
  private static int modifiedUtf8Length(String text) {
    int bytes = 0;
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      bytes += c >= 0x01 && c <= 0x7f ? 1 : c <= 0x7ff ? 2 : 3;
    }
    return bytes;
  }

  private static String difference(String given, Object got) {
    if (!(got instanceof String)) return "stored " + got + ", not a text";
    String text = (String) got;
    int at = 0;
    while (at < given.length() && at < text.length() && given.charAt(at) == text.charAt(at)) at++;
    return "stored a text of " + text.length() + " units, given " + given.length()
        + "; they differ from unit " + at;
  }

  // ---- a host exception in a worker ----

  private static void aHostExceptionIsHostFailed() throws Exception {
    Path gate = Files.createTempFile("pool-pins", ".gate");
    try {
      Map<String, Boolean> pools = new LinkedHashMap<>();
      pools.put("a kept worker", false);
      pools.put("fresh workers", true);
      for (Map.Entry<String, Boolean> kind : pools.entrySet()) {
        try (TaskPool pool = pool(1, kind.getValue(), "RAISES")) {
          String what = "a host exception in " + kind.getKey();
          Result run = within(WORKERS_START, "a run with " + what,
              () -> pool.run(Map.of("N", 3)));
          hostFailed(what + ", from run", run);
          Result submitted = within(WORKERS_START, "a submitted run with " + what,
              () -> pool.submit(Map.of("N", 4)).get());
          hostFailed(what + ", submitted", submitted);
          Result after = within(WORKERS_START, "a run after " + what,
              () -> pool.run(Map.of("N", 21, "GATE", gate.toString())));
          check("a run after " + what + " ends well",
              after.ok() && Integer.valueOf(42).equals(after.value("TWICE")), after::toString);
        }
      }
    } finally {
      Files.deleteIfExists(gate);
    }
  }

  private static void hostFailed(String what, Result r) {
    check(what + ": HOST_FAILED", r.statusName().equals("HOST_FAILED") && !r.ok()
        && !r.crashed() && !r.workerFailed() && !r.timedOut() && !r.stopped(), r::toString);
    check(what + ": the failure names the host's exception", r.failure() != null
        && r.failure().contains("java.lang.IllegalStateException: raised by the host on purpose"),
        r::failure);
    check(what + ": what was stored before is kept",
        r.value("TWICE") instanceof Integer && r.value("RUNS") instanceof Integer, r::toString);
    show(r);
  }

  // ---- a submitted run's future, completed from outside ----

  private static void aFutureOwnsItsRun() throws Exception {
    Map<String, Function<CompletableFuture<Result>, CompletableFuture<Result>>> ways =
        new LinkedHashMap<>();
    ways.put("orTimeout", f -> f.orTimeout(1, TimeUnit.SECONDS));
    ways.put("completeOnTimeout", f -> f.completeOnTimeout(null, 1, TimeUnit.SECONDS));
    ways.put("complete", f -> {
      f.complete(null);
      return f;
    });
    ways.put("completeExceptionally", f -> {
      f.completeExceptionally(new IllegalStateException("given up"));
      return f;
    });
    ways.put("cancel(true)", f -> {
      f.cancel(true);
      return f;
    });
    for (Map.Entry<String, Function<CompletableFuture<Result>, CompletableFuture<Result>>> way
        : ways.entrySet()) {
      String what = way.getKey() + " on the future of a hung run";
      TaskPool pool = pool(1, false, "WORK");
      try {
        good(pool, "before " + what);
        long worker = onlyWorker("the worker before " + what);
        CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
        // A dependent, as Java code composes one: it sees the same completion.
        CompletableFuture<String> told = hung.thenApply(r -> "result " + r)
            .exceptionally(e -> "failed " + e);
        Thread.sleep(1500);
        long ended = System.nanoTime();
        CompletableFuture<Result> completed = way.getValue().apply(hung);
        within(WORKER_GOES, "the completion of the future by " + what, () -> {
          try {
            return completed.get();
          } catch (ExecutionException | CancellationException e) {
            return null;
          }
        });
        String seen = within(WORKER_GOES, "a dependent of the future completed by " + what,
            () -> told.get());
        boolean normally = way.getKey().startsWith("complete") && !way.getKey().endsWith("ly");
        check(what + ": the dependent sees that completion",
            seen.startsWith(normally ? "result null" : "failed"), () -> seen);
        goneWithin(List.of(worker), remaining(ended, WORKER_GOES), "the worker of " + what);
        Result next = within(remaining(ended, NEXT_RUN),
            "the first run after " + what + " (on the pool's one worker)",
            () -> pool.run(Map.of("N", 21)));
        check("the run after " + what + " ends well",
            next.ok() && Integer.valueOf(42).equals(next.value("TWICE")), next::toString);
        workersWithin(1, WORKERS_START, "the pool's one worker after " + what);
      } catch (Gave e) {
        failures.add(e.getMessage());
      } finally {
        close(pool);
      }
    }
  }

  // ---- cancel(false): a queued run is dropped, a run under way finishes ----

  private static void cancelDropsQueuedRuns() throws Exception {
    withGate(gate -> {
      TaskPool pool = pool(1, false, "WORK");
      try {
        long worker = onlyWorker("the worker of a pool whose runs are cancelled");
        List<String> runningLines = Collections.synchronizedList(new ArrayList<>());
        CompletableFuture<Result> running = pool.submit(
            Map.of("MODE", 8, "GATE", gate.toString(), "SAY", "the running one"), null,
            runningLines::add);
        Thread.sleep(1500);
        List<List<String>> queuedLines = new ArrayList<>();
        List<CompletableFuture<Result>> queued = new ArrayList<>();
        for (int i = 0; i < 5; i++) {
          List<String> lines = Collections.synchronizedList(new ArrayList<>());
          queuedLines.add(lines);
          queued.add(pool.submit(Map.of("N", i, "SAY", "queued " + i), null, lines::add));
        }
        for (CompletableFuture<Result> run : queued) {
          check("cancel(false) of a queued run", run.cancel(false) && run.isCancelled(),
              run::toString);
        }
        check("cancel(false) of the run under way", running.cancel(false), running::toString);
        Files.createFile(gate);
        long opened = System.nanoTime();
        while (!runningLines.contains("the running one")) {
          if (System.nanoTime() - opened > NEXT_RUN.toNanos()) {
            throw new Gave("the run under way, cancelled with cancel(false), did not finish "
                + NEXT_RUN.toSeconds() + " s after its gate opened: its lines " + runningLines);
          }
          Thread.sleep(20);
        }
        Result after = within(NEXT_RUN, "a run after the cancelled ones",
            () -> pool.run(Map.of("N", 21)));
        check("the run after the cancelled ones is the worker's second (none ran between)",
            after.ok() && Integer.valueOf(2).equals(after.value("RUNS")), after::toString);
        check("the worker of the run let finish goes on",
            workersWithin(1, WORKERS_START, "the worker after cancel(false)").contains(worker),
            () -> "its worker " + worker + " was ended");
        for (int i = 0; i < queuedLines.size(); i++) {
          List<String> lines = queuedLines.get(i);
          int n = i;
          check("queued run " + i + ", cancelled with cancel(false), never ran", lines.isEmpty(),
              () -> "its sink got " + lines + " (run " + n + ")");
        }
      } finally {
        close(pool);
      }
    });
  }

  // ---- runs start in the order they were asked for ----

  private static void runsStartInTheOrderAsked() throws Exception {
    withGate(gate -> {
      int submitted = 100;
      int waited = 100;
      TaskPool pool = pool(1, false, "WORK");
      try {
        // The one worker is held while every run asks for it.
        CompletableFuture<Result> first = pool.submit(
            Map.of("MODE", 8, "GATE", gate.toString(), "N", 0), null, null);
        Thread.sleep(1500);
        // Submits from many threads, each numbered as it submits.
        ReentrantLock asking = new ReentrantLock();
        int[] next = {1};
        Map<Integer, CompletableFuture<Result>> runs = new ConcurrentHashMap<>();
        List<Thread> submitters = new ArrayList<>();
        for (int t = 0; t < 10; t++) {
          Thread submitter = new Thread(() -> {
            for (int i = 0; i < submitted / 10; i++) {
              asking.lock();
              try {
                int n = next[0]++;
                runs.put(n, pool.submit(Map.of("N", n, "ORDER", 1), null, null));
              } finally {
                asking.unlock();
              }
            }
          }, "submitter-" + t);
          submitter.setDaemon(true);
          submitter.start();
          submitters.add(submitter);
        }
        for (Thread submitter : submitters) submitter.join(WORKERS_START.toMillis());
        // Then callers of run, a thread each, each waiting before the next asks.
        for (int n = submitted + 1; n <= submitted + waited; n++) {
          int number = n;
          CompletableFuture<Result> run = new CompletableFuture<>();
          Thread caller = new Thread(() -> {
            try {
              run.complete(pool.run(Map.of("N", number, "ORDER", 1)));
            } catch (RuntimeException e) {
              run.completeExceptionally(e);
            }
          }, "caller-" + n);
          caller.setDaemon(true);
          caller.start();
          runs.put(n, run);
          long asked = System.nanoTime();
          while (caller.getState() != Thread.State.WAITING) {
            if (System.nanoTime() - asked > WORKER_GOES.toNanos()) {
              throw new Gave("caller " + n + " of run did not wait for the worker within "
                  + WORKER_GOES.toSeconds() + " s: " + caller.getState());
            }
            Thread.sleep(1);
          }
        }
        Files.createFile(gate);
        within(NEXT_RUN, "the run that held the worker", () -> first.get());
        List<String> out = new ArrayList<>();
        for (int n = 1; n <= submitted + waited; n++) {
          CompletableFuture<Result> run = runs.get(n);
          Result r = within(NEXT_RUN, "run " + n + " of " + (submitted + waited),
              () -> run.get());
          Object last = r.value("LAST");
          if (!r.ok() || !Integer.valueOf(n - 1).equals(last)) {
            out.add("run " + n + " came after run " + last + (r.ok() ? "" : " (" + r + ")"));
          }
        }
        check("runs asked for from many threads start in that order", out.isEmpty(),
            () -> out.size() + " out of order, such as " + out.subList(0, Math.min(5, out.size())));
      } finally {
        close(pool);
      }
    });
  }

  // ---- no thread per submit ----

  private static void submitsStartNoThreads() throws Exception {
    int workers = 4;
    int count = 100_000;
    Duration all = Duration.ofSeconds(240);
    ThreadMXBean threads = ManagementFactory.getThreadMXBean();
    TaskPool pool = pool(workers, false, "WORK");
    try {
      good(pool, "before " + count + " submits");
      int before = threads.getThreadCount();
      threads.resetPeakThreadCount();
      long started = System.nanoTime();
      List<CompletableFuture<Result>> runs = new ArrayList<>(count);
      for (int i = 0; i < count; i++) runs.add(pool.submit(Map.of("N", i % 1000), null, null));
      int bad = 0;
      String firstBad = null;
      for (int i = 0; i < count; i++) {
        CompletableFuture<Result> run = runs.get(i);
        Result r = within(remaining(started, all), "submitted run " + i + " of " + count,
            () -> run.get());
        if (!r.ok() || !Integer.valueOf(2 * (i % 1000)).equals(r.value("TWICE"))) {
          if (bad++ == 0) firstBad = "run " + i + ": " + r;
        }
        runs.set(i, null);
      }
      int peak = threads.getPeakThreadCount();
      String firstWrong = firstBad;
      int wrong = bad;
      check(count + " submitted runs end well", wrong == 0,
          () -> wrong + " did not, the first " + firstWrong);
      check(count + " submits on " + workers + " workers keep this process's threads below"
          + " the workers plus 32", peak < before + workers + 32,
          () -> "at most " + peak + " threads, " + before + " before the submits");
    } catch (Gave e) {
      failures.add(e.getMessage());
    } finally {
      close(pool);
    }
  }

  // ---- a timeout is a deadline from the call ----

  private static void aTimeoutCountsTheWait() throws Exception {
    withGate(gate -> {
      Path never = gate.resolveSibling("never");
      TaskPool pool = pool(1, false, "WORK");
      try {
        // Timeouts of zero or less are refused, by run and submit, and run nothing.
        for (Duration bad : List.of(Duration.ZERO, Duration.ofMillis(-1), Duration.ofSeconds(-5))) {
          Map<String, Runnable> calls = new LinkedHashMap<>();
          calls.put("run", () -> pool.run(Map.of("N", 1), bad));
          calls.put("submit", () -> pool.submit(Map.of("N", 1), bad, null));
          for (Map.Entry<String, Runnable> call : calls.entrySet()) {
            String what = call.getKey() + " with a timeout of " + bad;
            try {
              call.getValue().run();
              failures.add(what + " was taken");
            } catch (IllegalArgumentException expected) {
              check(what + ": the refusal names the timeout",
                  String.valueOf(expected.getMessage()).contains(bad.toString()),
                  expected::getMessage);
            }
          }
        }
        Result r0 = within(WORKERS_START, "a run after the refused timeouts",
            () -> pool.run(Map.of("N", 21)));
        check("no run with a refused timeout ran", Integer.valueOf(1).equals(r0.value("RUNS")),
            r0::toString);

        // A run that waits past its deadline for a worker never begins.
        Duration timeout = Duration.ofSeconds(2);
        CompletableFuture<Result> holding = pool.submit(
            Map.of("MODE", 8, "GATE", gate.toString()), null, null);
        Thread.sleep(1000);
        Map<String, Supplier<Result>> waits = new LinkedHashMap<>();
        waits.put("run", () -> pool.run(Map.of("N", 2), timeout));
        CompletableFuture<Result> submitted = pool.submit(Map.of("N", 3), timeout, null);
        waits.put("submit", () -> submitted.join());
        for (Map.Entry<String, Supplier<Result>> wait : waits.entrySet()) {
          String what = "a " + wait.getKey() + " that waits for a busy worker past its "
              + timeout.toSeconds() + " s timeout";
          Result r = within(timeout.plus(PAST_DEADLINE), what, () -> wait.getValue().get());
          check(what + " is timed out, with no lines", r.timedOut() && r.lines().isEmpty(),
              r::toString);
        }
        // A run that waits, then runs: its deadline is from its call. The gate
        // opens (seen within a second) after a second of a 3 s timeout.
        Duration longer = Duration.ofSeconds(3);
        long called = System.nanoTime();
        CompletableFuture<Result> late = pool.submit(
            Map.of("MODE", 8, "GATE", never.toString()), longer, null);
        Thread.sleep(1000);
        Files.createFile(gate);
        Result held = within(NEXT_RUN, "the run that held the worker", () -> holding.get());
        check("the run that held the worker ends well", held.ok(), held::toString);
        Result r = within(longer.plus(PAST_DEADLINE), "a run that waited, then hung",
            () -> late.get());
        long took = System.nanoTime() - called;
        check("a run that waited, then hung, is timed out", r.timedOut(), r::toString);
        // Counted from its begin, it would have ended 1 to 2 s later.
        check("a run that waited, then hung, ends by its deadline from its call",
            took < longer.plusMillis(800).toNanos(),
            () -> "ended " + took / 1_000_000 + " ms after its call, its timeout " + longer);
        good(pool, "after the timed-out runs");
      } finally {
        close(pool);
      }
    });
  }

  // ---- a bound on waiting runs ----

  private static void waitingRunsAreBounded() throws Exception {
    withGate(gate -> {
      TaskPool pool = within(WORKERS_START, "the start of a pool with a bound of 2 waiting runs",
          () -> TaskPool.start(work, "WORK", TaskPool.Options.defaults().launcher(launcher)
              .waiting(2)));
      try {
        CompletableFuture<Result> holding = pool.submit(
            Map.of("MODE", 8, "GATE", gate.toString()), null, null);
        Thread.sleep(1500);
        List<CompletableFuture<Result>> waiting = new ArrayList<>();
        for (int i = 0; i < 2; i++) waiting.add(pool.submit(Map.of("N", i), null, null));
        Map<String, Runnable> refused = new LinkedHashMap<>();
        refused.put("a submit", () -> pool.submit(Map.of("N", 5)));
        refused.put("a run", () -> pool.run(Map.of("N", 5)));
        for (Map.Entry<String, Runnable> call : refused.entrySet()) {
          String what = call.getKey() + " past the bound of 2 waiting runs";
          Object got = within(WORKER_GOES, what, () -> {
            try {
              call.getValue().run();
              return "taken";
            } catch (RejectedExecutionException e) {
              return e;
            }
          });
          check(what + " is refused at once", got instanceof RejectedExecutionException,
              () -> String.valueOf(got));
        }
        // A waiting run dropped makes room.
        waiting.get(0).cancel(false);
        CompletableFuture<Result> again = pool.submit(Map.of("N", 7));
        Files.createFile(gate);
        within(NEXT_RUN, "the run that held the worker", () -> holding.get());
        Result r = within(NEXT_RUN, "the run taken once there was room", () -> again.get());
        check("the run taken once there was room ends well",
            r.ok() && Integer.valueOf(14).equals(r.value("TWICE")), r::toString);
        Result kept = within(NEXT_RUN, "a waiting run within the bound",
            () -> waiting.get(1).get());
        check("a waiting run within the bound ends well", kept.ok(), kept::toString);
      } finally {
        close(pool);
      }
    });
  }

  // ---- what a service watches: metrics, notices, threads ----

  // A known mix of runs on a pool of 2 workers: the snapshot counts each
  // run as its caller saw it end, at once, and tells the workers busy and
  // the runs waiting while they are.
  private static void metricsCountWhatRan() throws Exception {
    record Mix(String what, Map<String, Object> values, Duration timeout,
        Result.Outcome outcome) {}
    List<Mix> mix = List.of(
        new Mix("a good run", Map.of("N", 21), null, Result.Outcome.OK),
        new Mix("a run that fails with status 1", Map.of("MODE", 6), null, Result.Outcome.FAILED),
        new Mix("a run that crashes", Map.of("MODE", 1), null, Result.Outcome.CRASHED),
        new Mix("a run that stops", Map.of("MODE", 2), null, Result.Outcome.STOPPED),
        new Mix("a run that hangs past its 2 s timeout", Map.of("MODE", 3),
            Duration.ofSeconds(2), Result.Outcome.TIMED_OUT));
    // Workers that the mix ends: the crash's, the STOP's, the timeout's, the cancel's.
    int replaced = 4;
    withGate(gate -> {
      TaskPool pool = pool(2, false, "WORK");
      try {
        TaskPool.Metrics first = metricsWithin(pool, m -> m.idle() == 2, "2 idle workers");
        check("a new pool's metrics: 2 workers, idle, nothing counted", first.workers() == 2
            && first.busy() == 0 && first.waiting() == 0 && first.workersStarted() == 2
            && first.workersReplaced() == 0 && first.cancelled() == 0
            && first.waits() == 0 && first.byOutcome().values().stream().allMatch(n -> n == 0),
            first::toString);
        Map<Result.Outcome, Long> ended = new EnumMap<>(Result.Outcome.class);
        for (Result.Outcome outcome : Result.Outcome.values()) ended.put(outcome, 0L);
        for (Mix run : mix) {
          Result r = within(WORKERS_START, run.what(), () -> pool.run(run.values(), run.timeout()));
          check(run.what() + " ends " + run.outcome(), r.outcome() == run.outcome(), r::toString);
          ended.merge(run.outcome(), 1L, Long::sum);
          // Counted before its caller has its result.
          TaskPool.Metrics now = pool.metrics();
          check("after " + run.what() + ", the runs are counted by how they ended",
              now.byOutcome().equals(ended), now::toString);
        }
        // A run cancelled under way.
        CompletableFuture<Result> hung = pool.submit(Map.of("MODE", 3));
        metricsWithin(pool, m -> m.busy() == 1, "the hung run under way");
        hung.cancel(true);
        check("a run cancelled under way is counted at once", pool.metrics().cancelled() == 1,
            () -> pool.metrics().toString());

        // Both workers held at a gate, three runs waiting, one of them dropped.
        metricsWithin(pool, m -> m.idle() == 2, "2 idle workers after the mix");
        List<CompletableFuture<Result>> runs = new ArrayList<>();
        for (int i = 0; i < 2; i++) {
          runs.add(pool.submit(Map.of("MODE", 8, "GATE", gate.toString()), null, null));
        }
        TaskPool.Metrics held = metricsWithin(pool, m -> m.busy() == 2, "2 busy workers");
        check("workers held by runs are busy, not idle", held.idle() == 0 && held.workers() == 2,
            held::toString);
        CompletableFuture<Result> dropped = pool.submit(Map.of("N", 1), null, null);
        for (int i = 2; i < 4; i++) runs.add(pool.submit(Map.of("N", i), null, null));
        TaskPool.Metrics waiting = pool.metrics();
        check("3 runs wait while both workers are busy", waiting.waiting() == 3
            && waiting.busy() == 2, waiting::toString);
        dropped.cancel(false);
        TaskPool.Metrics left = pool.metrics();
        check("a waiting run dropped leaves the line, and is counted cancelled",
            left.waiting() == 2 && left.cancelled() == 2, left::toString);
        // Long enough a wait to be seen in the longest.
        Thread.sleep(1000);
        Files.createFile(gate);
        for (CompletableFuture<Result> run : runs) {
          Result r = within(NEXT_RUN, "a run of the gate's", () -> run.get());
          check("a run of the gate's ends well", r.ok(), r::toString);
        }
        ended.merge(Result.Outcome.OK, 4L, Long::sum);
        TaskPool.Metrics end = metricsWithin(pool, m -> m.idle() == 2, "2 idle workers at the end");
        long asked = mix.size() + 1 + 3 + 2;
        List<String> wrong = new ArrayList<>();
        if (!end.byOutcome().equals(ended)) {
          wrong.add("by outcome " + end.byOutcome() + ", not " + ended);
        }
        if (end.ended(Result.Outcome.OK) != 5 || end.ended(Result.Outcome.FAILED) != 1) {
          wrong.add(end.ended(Result.Outcome.OK) + " ok, " + end.ended(Result.Outcome.FAILED)
              + " failed; not 5 and 1");
        }
        if (end.cancelled() != 2) wrong.add(end.cancelled() + " cancelled, not 2");
        if (end.workersReplaced() != replaced || end.workersStarted() != 2 + replaced) {
          wrong.add(end.workersStarted() + " workers started, " + end.workersReplaced()
              + " replaced; not " + (2 + replaced) + " and " + replaced);
        }
        if (end.waits() != asked) wrong.add(end.waits() + " waits ended, not " + asked);
        if (end.longestWait().compareTo(Duration.ofMillis(900)) < 0
            || end.waited().compareTo(end.longestWait()) < 0) {
          wrong.add("waited " + end.waited() + ", the longest " + end.longestWait()
              + " (runs waited a second at the gate)");
        }
        if (end.longestRun().compareTo(Duration.ofMillis(900)) < 0
            || end.ran().compareTo(end.longestRun()) < 0) {
          wrong.add("ran " + end.ran() + ", the longest " + end.longestRun()
              + " (runs were held a second at the gate)");
        }
        if (end.waiting() != 0 || end.busy() != 0 || end.workers() != 2) {
          wrong.add(end.workers() + " workers, " + end.busy() + " busy, " + end.waiting()
              + " waiting");
        }
        check("the metrics after the mix count each run once, as it ended", wrong.isEmpty(),
            () -> String.join("; ", wrong));
        try {
          end.byOutcome().put(Result.Outcome.CRASHED, 0L);
          failures.add("a snapshot's counts can be changed");
        } catch (UnsupportedOperationException expected) {
          // Immutable.
        }
      } finally {
        close(pool);
      }
    });
  }

  // A case given a gate of its own, which a run of MODE 8 waits for: the
  // gate's folder is removed after the case, its file too once the case made it.
  private interface Gated {
    void run(Path gate) throws Exception;
  }

  private static void withGate(Gated body) throws Exception {
    Path folder = Files.createTempDirectory("pool-pins");
    Path gate = folder.resolve("gate");
    try {
      body.run(gate);
    } catch (Gave e) {
      failures.add(e.getMessage());
    } finally {
      Files.deleteIfExists(gate);
      Files.delete(folder);
    }
  }

  // The pool's metrics once they are as wanted, looked at every 50 ms for a while.
  private static TaskPool.Metrics metricsWithin(TaskPool pool,
      java.util.function.Predicate<TaskPool.Metrics> wanted, String what) throws Exception {
    long deadline = System.nanoTime() + WORKERS_START.toNanos();
    TaskPool.Metrics now = pool.metrics();
    while (!wanted.test(now)) {
      if (System.nanoTime() > deadline) {
        throw new Gave("the pool's metrics did not show " + what + " within "
            + WORKERS_START.toSeconds() + " s: " + now);
      }
      Thread.sleep(50);
      now = pool.metrics();
    }
    return now;
  }

  // The pool's notices reach its System.Logger (java.util.logging here), at
  // their levels, and nothing reaches standard error: a worker's start, a
  // crash's worker and its replacement, a run given again when its worker
  // was killed from outside before it began, and a worker's own line
  // outside any run (unless a sink takes it).
  private static void noticesGoToTheLogger() throws Exception {
    java.util.logging.Logger logger = java.util.logging.Logger.getLogger("org.morv.pool");
    List<java.util.logging.LogRecord> records = Collections.synchronizedList(new ArrayList<>());
    java.util.logging.Handler handler = new java.util.logging.Handler() {
      @Override
      public void publish(java.util.logging.LogRecord record) {
        records.add(record);
      }

      @Override
      public void flush() {}

      @Override
      public void close() {}
    };
    handler.setLevel(java.util.logging.Level.ALL);
    logger.setLevel(java.util.logging.Level.ALL);
    logger.setUseParentHandlers(false);
    logger.addHandler(handler);
    java.io.PrintStream err = System.err;
    java.io.ByteArrayOutputStream errors = new java.io.ByteArrayOutputStream();
    System.setErr(new java.io.PrintStream(errors, true, StandardCharsets.UTF_8));
    try {
      TaskPool pool = pool(1, false, "WORK");
      try {
        long first = onlyWorker("the first worker");
        noticeWithin(records, java.util.logging.Level.FINE,
            "worker process " + first + " is ready", "the first worker's start");
        Result crashed = within(WORKERS_START, "a run that crashes",
            () -> pool.run(Map.of("MODE", 1)));
        check("a run that crashes is told", crashed.crashed(), crashed::toString);
        noticeWithin(records, java.util.logging.Level.FINE,
            "worker process " + first + " ended (", "the crashed worker's end");
        long second = onlyWorker("the worker after the crash");
        noticeWithin(records, java.util.logging.Level.FINE, "worker process " + second
            + " started, in the place of worker process " + first, "the crashed worker's place");
        good(pool, "after a crash");

        // Stopped, the worker takes the run without beginning it; killed, it leaves it
        // to be given again.
        signal("STOP", second);
        CompletableFuture<Result> lost = pool.submit(Map.of("N", 5));
        metricsWithin(pool, m -> m.busy() == 1, "the stopped worker taking a run");
        signal("KILL", second);
        Result again = within(NEXT_RUN, "the run its killed worker never began",
            () -> lost.get());
        check("a run whose worker was killed before it began is run again, and ends well",
            again.ok() && Integer.valueOf(10).equals(again.value("TWICE")), again::toString);
        noticeWithin(records, java.util.logging.Level.WARNING, "worker process " + second
            + " ended (killed by signal 9) of itself", "the killed worker's end");
        noticeWithin(records, java.util.logging.Level.INFO, " is given again, to worker process",
            "the run given again");
      } finally {
        close(pool);
      }

      // A worker's own line outside a run: the heap the Java VM shows as a
      // fresh worker ends after its run; to a sink when one is given.
      for (boolean sunk : new boolean[] {false, true}) {
        List<String> sink = Collections.synchronizedList(new ArrayList<>());
        String what = "a worker's own line" + (sunk ? " with a sink" : " without a sink");
        TaskPool.Options options = TaskPool.Options.defaults().fresh(true).launcher(launcher)
            .javaOptions(List.of("-Xcheck:jni", "-Xlog:gc+heap+exit"));
        if (sunk) options = options.workerOutput(sink::add);
        TaskPool.Options chosen = options;
        TaskPool fresh = within(WORKERS_START, "the start of a fresh pool, for " + what,
            () -> TaskPool.start(work, "WORK", chosen));
        try {
          records.clear();
          good(fresh, "on a fresh worker, for " + what);
          if (sunk) {
            linesWithin(sink, "Heap", what);
            List<String> logged = messages(records);
            check(what + ": the sink's lines are not notices too",
                logged.stream().noneMatch(m -> m.contains("[gc,heap,exit]")), logged::toString);
          } else {
            noticeWithin(records, java.util.logging.Level.WARNING, "[gc,heap,exit]", what);
          }
        } finally {
          close(fresh);
        }
      }
    } catch (Gave e) {
      failures.add(e.getMessage());
    } finally {
      System.setErr(err);
      logger.removeHandler(handler);
    }
    String written = errors.toString(StandardCharsets.UTF_8);
    check("nothing of the pool's reaches standard error", written.isEmpty(), () -> written);
  }

  // A notice at level whose message holds text, waited for a while.
  private static void noticeWithin(List<java.util.logging.LogRecord> records,
      java.util.logging.Level level, String text, String what) throws Exception {
    long deadline = System.nanoTime() + WORKERS_START.toNanos();
    while (true) {
      synchronized (records) {
        for (java.util.logging.LogRecord record : records) {
          if (record.getMessage().contains(text)) {
            check(what + ": its notice is at " + level, record.getLevel().equals(level),
                () -> record.getLevel() + ": " + record.getMessage());
            return;
          }
        }
      }
      if (System.nanoTime() > deadline) {
        throw new Gave(what + ": no notice holding \"" + text + "\" within "
            + WORKERS_START.toSeconds() + " s; the notices: " + messages(records));
      }
      Thread.sleep(50);
    }
  }

  private static List<String> messages(List<java.util.logging.LogRecord> records) {
    synchronized (records) {
      return records.stream().map(r -> r.getLevel() + " " + r.getMessage())
          .collect(Collectors.toList());
    }
  }

  private static void linesWithin(List<String> lines, String text, String what)
      throws Exception {
    long deadline = System.nanoTime() + WORKERS_START.toNanos();
    while (true) {
      synchronized (lines) {
        if (lines.stream().anyMatch(line -> line.contains(text))) return;
      }
      if (System.nanoTime() > deadline) {
        throw new Gave(what + ": no line holding \"" + text + "\" within "
            + WORKERS_START.toSeconds() + " s: " + lines);
      }
      Thread.sleep(50);
    }
  }

  // kill -NAME pid.
  private static void signal(String name, long pid) throws Exception {
    Process kill = new ProcessBuilder("kill", "-" + name, Long.toString(pid)).inheritIO().start();
    if (!kill.waitFor(WORKER_GOES.toSeconds(), TimeUnit.SECONDS) || kill.exitValue() != 0) {
      throw new Gave("kill -" + name + " " + pid + " failed");
    }
  }

  // No thread of the pool's wakes on a timer while it is idle: none polls,
  // and a deadline that did not come leaves nothing waiting for it. A
  // thread of an executor waiting to end when idle (its keep-alive) ends
  // then: no poll.
  private static void noThreadPolls() throws Exception {
    TaskPool pool = pool(2, false, "WORK");
    try {
      // Runs with deadlines far off, ended long before them.
      Duration far = Duration.ofMinutes(10);
      for (int i = 0; i < 3; i++) {
        int n = i;
        Result r = within(WORKERS_START, "a run with a timeout of 10 minutes",
            () -> pool.run(Map.of("N", n), far));
        check("a run with a far timeout ends well", r.ok(), r::toString);
        Result s = within(WORKERS_START, "a submitted run with a timeout of 10 minutes",
            () -> pool.submit(Map.of("N", n), far, null).get());
        check("a submitted run with a far timeout ends well", s.ok(), s::toString);
      }
      metricsWithin(pool, m -> m.idle() == 2, "2 idle workers");
      // A thread just woken shows as waiting until it runs: a few looks, a
      // while apart, and one without a timer's wait is the pool at rest.
      List<String> polling = timedWaits();
      for (int look = 1; look < 20 && !polling.isEmpty(); look++) {
        Thread.sleep(250);
        polling = timedWaits();
      }
      List<String> seen = polling;
      check("no thread of an idle pool wakes on a timer", seen.isEmpty(),
          () -> String.join("; ", seen));
    } catch (Gave e) {
      failures.add(e.getMessage());
    } finally {
      close(pool);
    }
  }

  // The pool's threads that wait on a timer, but for an executor's idle
  // thread waiting to end; and one that polls for interrupts, by its name.
  private static List<String> timedWaits() {
    List<String> polling = new ArrayList<>();
    for (java.lang.management.ThreadInfo thread
        : ManagementFactory.getThreadMXBean().dumpAllThreads(false, false)) {
      String name = thread.getThreadName();
      if (!name.startsWith("morv-")) continue;
      if (name.equals("morv-pool-interrupts")) polling.add(name + " (polls for interrupts)");
      if (thread.getThreadState() != Thread.State.TIMED_WAITING) continue;
      StackTraceElement[] stack = thread.getStackTrace();
      boolean keepAlive = false;
      for (int i = 1; i < stack.length; i++) {
        keepAlive |= stack[i].getMethodName().equals("getTask")
            && stack[i - 1].getMethodName().equals("poll");
      }
      if (!keepAlive) {
        polling.add(name + " waits on a timer in "
            + java.util.Arrays.asList(stack).subList(0, Math.min(6, stack.length)));
      }
    }
    return polling;
  }

  // ---- the pool's workers, by process id ----

  private static TaskPool pool(int workers, boolean fresh, String entry) throws Exception {
    return within(WORKERS_START, "the start of a pool of " + workers + " workers",
        () -> TaskPool.start(work, entry, TaskPool.Options.defaults().workers(workers)
            .fresh(fresh).launcher(launcher)));
  }

  // The live Java VMs this process started: the pools' workers.
  private static Set<Long> workers() {
    return ProcessHandle.current().descendants()
        .filter(p -> p.info().command().orElse("").endsWith("java"))
        .map(ProcessHandle::pid).filter(PoolPins::alive)
        .collect(Collectors.toCollection(TreeSet::new));
  }

  private static Set<Long> workersWithin(int count, Duration bound, String what)
      throws InterruptedException {
    long deadline = System.nanoTime() + bound.toNanos();
    Set<Long> seen = workers();
    while (seen.size() < count && System.nanoTime() < deadline) {
      Thread.sleep(50);
      seen = workers();
    }
    if (seen.size() != count) {
      throw new Gave(what + ": " + seen.size() + " worker processes after "
          + bound.toSeconds() + " s " + seen + ", expected " + count);
    }
    return seen;
  }

  private static long onlyWorker(String what) throws InterruptedException {
    return workersWithin(1, WORKERS_START, what).iterator().next();
  }

  // A process that is there and not a zombie.
  private static boolean alive(long pid) {
    try {
      String stat = Files.readString(Path.of("/proc/" + pid + "/stat"), StandardCharsets.UTF_8);
      String state = stat.substring(stat.lastIndexOf(')') + 1).trim();
      return !state.startsWith("Z");
    } catch (IOException | RuntimeException e) {
      return false;
    }
  }

  private static void goneWithin(Collection<Long> pids, Duration bound, String what)
      throws InterruptedException {
    long deadline = System.nanoTime() + bound.toNanos();
    List<Long> left = new ArrayList<>(pids);
    while (true) {
      left.removeIf(pid -> !alive(pid));
      if (left.isEmpty()) return;
      if (System.nanoTime() >= deadline) break;
      Thread.sleep(20);
    }
    for (long pid : left) ProcessHandle.of(pid).ifPresent(ProcessHandle::destroyForcibly);
    throw new Gave(what + ": process " + left + " still running "
        + String.format("%.1f", bound.toMillis() / 1000.0) + " s later");
  }

  // ---- bounds and checks ----

  /** A wait that gave up, or a check that the rest of a case depends on. */
  private static final class Gave extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Gave(String message) {
      super(message);
    }
  }

  private interface Call<T> {
    T call() throws Exception;
  }

  // The call on a thread of its own, waited for at most bound.
  private static <T> T within(Duration bound, String what, Call<T> call) throws Exception {
    CompletableFuture<T> result = new CompletableFuture<>();
    Thread thread = new Thread(() -> {
      try {
        result.complete(call.call());
      } catch (Throwable e) {
        result.completeExceptionally(e);
      }
    }, "bounded");
    thread.setDaemon(true);
    thread.start();
    try {
      return result.get(bound.toNanos(), TimeUnit.NANOSECONDS);
    } catch (TimeoutException e) {
      throw new Gave(what + " had not ended " + String.format("%.1f", bound.toMillis() / 1000.0)
          + " s later");
    } catch (ExecutionException e) {
      throw new Gave(what + " failed: " + e.getCause());
    }
  }

  private static Duration remaining(long since, Duration bound) {
    return Duration.ofNanos(Math.max(1, bound.toNanos() - (System.nanoTime() - since)));
  }

  private static void good(TaskPool pool, String when) throws Exception {
    Result r = within(WORKERS_START, "a good run " + when, () -> pool.run(Map.of("N", 21)));
    check("a good run " + when, r.ok() && Integer.valueOf(42).equals(r.value("TWICE")),
        r::toString);
    show(r);
  }

  // A pool closed, without waiting for ever for a close that hangs.
  private static void close(TaskPool pool) throws Exception {
    within(WORKER_GOES, "close() of a pool", () -> {
      pool.close();
      return null;
    });
  }

  // A run's lines on this program's output, where a JNI warning of its
  // worker fails the test.
  private static void show(Result r) {
    for (String line : r.lines()) System.out.println("  | " + line);
  }

  private static void check(String what, boolean ok, Supplier<String> detail) {
    if (!ok) failures.add(what + ": " + detail.get());
  }
}
